#include "gtk/dialog_layer.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <glibmm/main.h>
#include <glibmm/markup.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/box.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include "gtk/look_gtk.h"
#include "translated.h"

namespace {

// The description of a dialog whose text is `text`: the text, or when the dialog is named by the
// text's first line, what follows that line; nothing for a text of one line that is its name,
// which screen readers would otherwise say twice (name, then description).
std::string descriptionAfterName(const std::string& text, const std::string& name) {
    if (name.empty()) return text;
    if (text == name) return {};
    if (!text.starts_with(name + "\n")) return text;
    const std::size_t rest = text.find_first_not_of('\n', name.size());
    return rest == std::string::npos ? std::string() : text.substr(rest);
}

// A body longer than this (the report of a batch of thousands of files) is shown in a text view,
// which lays out only the lines in sight; a label lays out all of its text again for each width
// the layout asks about, which held the window for minutes with ten thousand lines.
constexpr std::size_t kLongBodyBytes = 16 * 1024;
constexpr std::size_t kLongBodyLines = 200;

bool isLongBody(const std::string& text) {
    return text.size() > kLongBodyBytes ||
           static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) > kLongBodyLines;
}

// A long body: read-only, wrapped as the label wraps, in the body's colours and face, and no stop
// of the keyboard's own (the layer's reading keys scroll it).
Gtk::TextView* longBodyView(const look::StyledText& text) {
    auto* view = Gtk::manage(new Gtk::TextView());
    view->set_editable(false);
    view->set_cursor_visible(false);
    view->set_can_focus(false);
    view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    view->get_buffer()->set_text(text.joined());
    look_gtk::addCss(*view, "textview, textview text { background-color: transparent; " +
                                look_gtk::textCss(text.style) + " }");
    return view;
}

Gtk::Box* gap(int height) {
    auto* box = Gtk::manage(new Gtk::Box());
    box->set_size_request(-1, height);
    return box;
}

// The wait overlay's circular progress indicator: the theme's spinner, turned a twelfth of a
// turn at a time by a timer instead of by its CSS animation, which redraws at the display's frame
// rate and so took a noticeable share of a processor from the batch it waits for. One turn a
// second either way; still where the desktop asks for no animations.
class SteppedSpinner : public Gtk::Spinner {
public:
    static constexpr int kSteps = 12;

    SteppedSpinner() {
        look_gtk::addCss(*this,
                         "spinner { color: #ffffff; }\nspinner:checked { animation: none; }");
        start();
    }
    ~SteppedSpinner() override { timer_.disconnect(); }

protected:
    void on_map() override {
        Gtk::Spinner::on_map();
        if (animationsEnabled()) {
            timer_ = Glib::signal_timeout().connect(
                [this] {
                    step_ = (step_ + 1) % kSteps;
                    queue_draw();
                    return true;
                },
                1000 / kSteps);
        }
    }
    void on_unmap() override {
        timer_.disconnect();
        Gtk::Spinner::on_unmap();
    }
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
        const double x = get_allocated_width() / 2.0, y = get_allocated_height() / 2.0;
        cr->translate(x, y);
        cr->rotate(2 * G_PI * step_ / kSteps);
        cr->translate(-x, -y);
        return Gtk::Spinner::on_draw(cr);
    }

private:
    bool animationsEnabled() {
        gboolean enabled = TRUE;
        g_object_get(gtk_widget_get_settings(GTK_WIDGET(gobj())), "gtk-enable-animations", &enabled,
                     nullptr);
        return enabled;
    }

    sigc::connection timer_;
    int step_ = 0;
};

}  // namespace

void DialogLayer::loadSpinnerImageCode() {
    static std::once_flag loaded;
    std::call_once(loaded, [] {
        // A small SVG image loaded once: the image library loads its SVG module then, and keeps
        // it for the process.
        static constexpr char kImage[] =
            "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>"
            "<circle cx='8' cy='8' r='6' fill='#ffffff'/></svg>";
        const std::unique_ptr<GdkPixbufLoader, decltype(&g_object_unref)> loader(
            gdk_pixbuf_loader_new_with_type("svg", nullptr), &g_object_unref);
        if (!loader) return;
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(kImage),
                                sizeof kImage - 1, nullptr);
        gdk_pixbuf_loader_close(loader.get(), nullptr);
    });
}

void DialogLayer::barrier(bool dim) {
    look_gtk::addCss(*this, dim ? "* { background-color: rgba(0, 0, 0, 0.54); }"
                                : "* { background-color: transparent; }");
    set_hexpand(true);
    set_vexpand(true);
    // The dimmed barrier is no control of its own; the card in it is the dialog.
    if (auto accessible = get_accessible()) accessible->set_role(Atk::ROLE_FILLER);
    signal_key_press_event().connect(sigc::mem_fun(*this, &DialogLayer::onKey), false);
}

Gtk::EventBox& DialogLayer::makeCard(const std::string& css, const std::string& name, bool alert) {
    card_ = Gtk::manage(new Gtk::EventBox());
    look_gtk::addCss(*card_, "* { " + css + " border-radius: 8px; }");
    card_->set_halign(Gtk::ALIGN_CENTER);
    card_->set_valign(Gtk::ALIGN_CENTER);
    card_->set_margin_start(32);
    card_->set_margin_end(32);
    card_->set_margin_top(32);
    card_->set_margin_bottom(32);
    // Clicks inside the card stop there: only the barrier around it counts as outside.
    card_->signal_button_press_event().connect([](GdkEventButton*) { return true; }, false);
    // A screen reader presents an alert as it comes into view, then again as the context of the
    // control inside it that takes the focus, which this card always has: it is told the second
    // way only. Its accessible object hears of the mapping from a handler that runs after the
    // widget's own mapping, which this one ends.
    card_->signal_map().connect([this] { g_signal_stop_emission_by_name(card_->gobj(), "map"); },
                                false);
    if (auto accessible = card_->get_accessible()) {
        accessible->set_role(alert ? Atk::ROLE_ALERT : Atk::ROLE_DIALOG);
        accessible->set_name(name);
    }
    add(*card_);
    return *card_;
}

DialogLayer::DialogLayer(const toolkit::MessageDialog& dialog, int maxBodyHeight,
                         std::function<void(std::optional<int>)> answer) {
    barrier(!dialog.atTop);
    if (dialog.dismissible) {
        signal_button_press_event().connect([answer](GdkEventButton* event) {
            if (event->type == GDK_BUTTON_PRESS) answer(std::nullopt);
            return true;
        });
        escape_ = [answer] { answer(std::nullopt); };
    } else if (dialog.cancelValue) {
        escape_ = [answer, value = *dialog.cancelValue] { answer(value); };
    }
    const std::string name = dialog.name.empty() ? dialog.title : dialog.name;
    auto& frame = makeCard("background-color: @theme_bg_color;", name, dialog.alert);
    if (dialog.atTop) frame.set_valign(Gtk::ALIGN_START);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 16));
    column->set_margin_start(24);
    column->set_margin_end(24);
    column->set_margin_top(24);
    column->set_margin_bottom(16);
    frame.add(*column);

    if (!dialog.title.empty()) {
        auto* title = look_gtk::styledLabel(
            {{dialog.title}, {.bold = true, .colour = std::nullopt, .size = 20}});
        column->pack_start(*title, Gtk::PACK_SHRINK);
    }
    const std::string bodyText = dialog.body.joined();
    const bool longBody = isLongBody(bodyText);
    Gtk::Widget* body = nullptr;
    if (longBody) {
        body = longBodyView(dialog.body);
    } else {
        auto* label = look_gtk::styledLabel(dialog.body);
        label->set_max_width_chars(72);
        label->set_valign(Gtk::ALIGN_START);
        body = label;
    }
    body_ = Gtk::manage(new Gtk::ScrolledWindow());
    body_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    if (longBody) {
        // As wide as a label of 72 characters, and as high as the layer lets it be.
        body_->set_min_content_width(72 * 8);
        body_->set_min_content_height(std::max(maxBodyHeight, 80));
    } else {
        body_->set_propagate_natural_width(true);
        body_->set_propagate_natural_height(true);
    }
    body_->set_max_content_height(std::max(maxBodyHeight, 80));
    // The reading keys scroll it from anywhere in the layer (onKey); as a stop of its own it
    // would be an unnamed one.
    body_->set_can_focus(false);
    body_->add(*body);
    // Screen readers get the text as the dialog's description too: its lines are read out with
    // the dialog, not only its name. A dialog named by the text's first line is described by the
    // rest, so that the reader goes on from its name instead of saying that line twice.
    if (auto accessible = frame.get_accessible()) {
        accessible->set_description(descriptionAfterName(bodyText, name));
    }
    column->pack_start(*body_, Gtk::PACK_EXPAND_WIDGET);

    auto* buttons = Gtk::manage(new Gtk::ButtonBox(Gtk::ORIENTATION_HORIZONTAL));
    buttons->set_layout(Gtk::BUTTONBOX_END);
    buttons->set_spacing(8);
    for (const auto& button : dialog.buttons) {
        auto* widget = Gtk::manage(new Gtk::Button(button.label));
        look_gtk::setAccessibleName(*widget, button.label);
        widget->signal_clicked().connect([answer, value = button.value] { answer(value); });
        buttons->add(*widget);
        if (!firstButton_) firstButton_ = widget;
    }
    column->pack_start(*buttons, Gtk::PACK_SHRINK);
    show_all();
}

namespace {

// A line of the wait overlay's progress: white, centred, shortened in its middle when too long.
Gtk::Label* progressLine() {
    auto* label = Gtk::manage(new Gtk::Label());
    look_gtk::addCss(*label, "label { color: #ffffff; }");
    label->set_justify(Gtk::JUSTIFY_CENTER);
    label->set_ellipsize(Pango::ELLIPSIZE_MIDDLE);
    label->set_max_width_chars(60);
    return label;
}

// Shows a line's text; a line without text keeps its room, so that the card does not jump. An
// unchanged text is not set again, so that a screen reader does not hear it again.
void showLine(Gtk::Label& label, const std::string& text) {
    if (label.get_text() != text) label.set_text(text);
}

}  // namespace

DialogLayer::DialogLayer(const toolkit::WaitOverlay& overlay, std::function<void()> cancel) {
    barrier(true);
    // Clicks on the barrier do nothing, nor does Escape: the overlay only goes when its work is
    // done (or stopped, by its "Cancel").
    signal_button_press_event().connect([](GdkEventButton*) { return true; });
    auto& frame = makeCard("background-color: #000000;", overlay.sentence, true);
    // Without a button, the card itself takes the keyboard focus, so that a screen reader
    // announces it; with one, the button takes it.
    frame.set_can_focus(!cancel);
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    column->set_margin_start(8);
    column->set_margin_end(8);
    column->set_margin_top(8);
    column->set_margin_bottom(8);
    frame.add(*column);

    column->pack_start(*gap(16), Gtk::PACK_SHRINK);
    auto* spinner = Gtk::manage(new SteppedSpinner());
    spinner->set_size_request(40, 40);
    // TRANSLATORS: what screen readers call the wait overlay's turning wheel.
    look_gtk::setAccessibleName(*spinner, tr("Busy"));
    column->pack_start(*spinner, Gtk::PACK_SHRINK);
    column->pack_start(*gap(16), Gtk::PACK_SHRINK);
    auto* sentence = look_gtk::styledLabel(
        {{overlay.sentence}, {.colour = look::colours::white, .align = look::Align::Centre}});
    sentence->set_line_wrap(false);
    column->pack_start(*sentence, Gtk::PACK_SHRINK);
    column->pack_start(*gap(16), Gtk::PACK_SHRINK);

    if (overlay.progress) {
        auto* progress = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
        item_ = progressLine();
        bar_ = Gtk::manage(new Gtk::ProgressBar());
        bar_->set_size_request(320, -1);
        // On the black card in every theme: a grey trough, filled in light blue.
        look_gtk::addCss(*bar_,
                         "trough { background-color: #616161; border-color: #9e9e9e;"
                         " min-height: 8px; }\n"
                         "progress { background-color: " +
                             look::colours::lightBlueAccent.hex() + "; border-color: " +
                             look::colours::lightBlueAccent.hex() + "; min-height: 8px; }");
        // TRANSLATORS: what screen readers call the bar showing a file batch's progress.
        look_gtk::setAccessibleName(*bar_, tr("Progress"));
        amount_ = progressLine();
        timeLeft_ = progressLine();
        progress->pack_start(*item_, Gtk::PACK_SHRINK);
        progress->pack_start(*bar_, Gtk::PACK_SHRINK);
        progress->pack_start(*amount_, Gtk::PACK_SHRINK);
        progress->pack_start(*timeLeft_, Gtk::PACK_SHRINK);
        column->pack_start(*progress, Gtk::PACK_SHRINK);
        column->pack_start(*gap(16), Gtk::PACK_SHRINK);
        updateProgress(*overlay.progress);
    }

    std::string markup;
    for (const auto& letter : overlay.name) {
        markup += "<span foreground=\"" + letter.colour.hex() + "\">" +
                  Glib::Markup::escape_text(letter.letter).raw() + "</span>";
    }
    auto* name = Gtk::manage(new Gtk::Label());
    name->set_markup(markup);
    look_gtk::addCss(*name, "label { font-weight: bold; font-size: " +
                                std::to_string(static_cast<int>(overlay.nameSize)) + "px; }");
    // The logo is drawn, not read: screen readers read the overlay's sentence (and progress)
    // without the program's name after it.
    if (auto accessible = name->get_accessible()) {
        accessible->set_role(Atk::ROLE_FILLER);
        accessible->set_name("");
    }
    column->pack_start(*name, Gtk::PACK_SHRINK);

    if (cancel) {
        column->pack_start(*gap(16), Gtk::PACK_SHRINK);
        auto* button = Gtk::manage(new Gtk::Button(tr("Cancel")));
        look_gtk::setAccessibleName(*button, tr("Cancel"));
        button->set_halign(Gtk::ALIGN_CENTER);
        button->signal_clicked().connect(std::move(cancel));
        column->pack_start(*button, Gtk::PACK_SHRINK);
        // The keyboard focus goes to it, inside the overlay, so that Enter or Space presses it.
        firstButton_ = button;
    }
    show_all();
}

void DialogLayer::updateProgress(const toolkit::WaitProgress& progress) {
    if (!bar_) return;
    showLine(*item_, progress.item);
    bar_->set_fraction(std::clamp(progress.fraction, 0.0, 1.0));
    showLine(*amount_, progress.amount);
    showLine(*timeLeft_, progress.timeLeft);
}

void DialogLayer::focusInside() {
    if (firstButton_) {
        firstButton_->grab_focus();
    } else if (card_ && card_->get_can_focus()) {
        card_->grab_focus();
    }
}

bool DialogLayer::onKey(GdkEventKey* event) {
    constexpr guint modifiers = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK;
    if ((event->state & modifiers) != 0) return false;
    if (event->keyval == GDK_KEY_Escape) {
        // Taken in any case: Escape never reaches what lies beneath the layer.
        if (escape_) escape_();
        return true;
    }
    return scrollBody(event->keyval);
}

bool DialogLayer::scrollBody(guint key) {
    if (!body_) return false;
    auto adjustment = body_->get_vadjustment();
    const double last = adjustment->get_upper() - adjustment->get_page_size();
    if (last <= adjustment->get_lower()) return false;
    const double page = adjustment->get_page_size() * 0.9;
    const double step = std::max(adjustment->get_step_increment(), 24.0);
    double value = adjustment->get_value();
    switch (key) {
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            value -= step;
            break;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            value += step;
            break;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            value -= page;
            break;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            value += page;
            break;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            value = adjustment->get_lower();
            break;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            value = last;
            break;
        default:
            return false;
    }
    adjustment->set_value(std::clamp(value, adjustment->get_lower(), last));
    return true;
}
