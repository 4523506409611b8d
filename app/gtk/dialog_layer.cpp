#include "gtk/dialog_layer.h"

#include <glibmm/markup.h>
#include <gtkmm/box.h>
#include <gtkmm/buttonbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "gtk/look_gtk.h"

namespace {

Gtk::Box* gap(int height) {
    auto* box = Gtk::manage(new Gtk::Box());
    box->set_size_request(-1, height);
    return box;
}

}  // namespace

void DialogLayer::barrier() {
    look_gtk::addCss(*this, "* { background-color: rgba(0, 0, 0, 0.54); }");
    set_hexpand(true);
    set_vexpand(true);
}

Gtk::EventBox& DialogLayer::card(const std::string& css) {
    auto* card = Gtk::manage(new Gtk::EventBox());
    look_gtk::addCss(*card, "* { " + css + " border-radius: 8px; }");
    card->set_halign(Gtk::ALIGN_CENTER);
    card->set_valign(Gtk::ALIGN_CENTER);
    card->set_margin_start(32);
    card->set_margin_end(32);
    card->set_margin_top(32);
    card->set_margin_bottom(32);
    // Clicks inside the card stop there: only the barrier around it counts as outside.
    card->signal_button_press_event().connect([](GdkEventButton*) { return true; }, false);
    add(*card);
    return *card;
}

DialogLayer::DialogLayer(const toolkit::MessageDialog& dialog, int maxBodyHeight,
                         std::function<void(std::optional<int>)> answer) {
    barrier();
    if (dialog.dismissible) {
        signal_button_press_event().connect([answer](GdkEventButton* event) {
            if (event->type == GDK_BUTTON_PRESS) answer(std::nullopt);
            return true;
        });
    }
    auto& frame = card("background-color: @theme_bg_color;");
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
    auto* body = look_gtk::styledLabel(dialog.body);
    body->set_max_width_chars(72);
    body->set_valign(Gtk::ALIGN_START);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_propagate_natural_width(true);
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(std::max(maxBodyHeight, 80));
    scroller->add(*body);
    column->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);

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

DialogLayer::DialogLayer(const toolkit::WaitOverlay& overlay) {
    barrier();
    // Clicks on the barrier do nothing: the overlay only goes when its work is done.
    signal_button_press_event().connect([](GdkEventButton*) { return true; });
    auto& frame = card("background-color: #000000;");
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    column->set_margin_start(8);
    column->set_margin_end(8);
    column->set_margin_top(8);
    column->set_margin_bottom(8);
    frame.add(*column);

    column->pack_start(*gap(16), Gtk::PACK_SHRINK);
    auto* spinner = Gtk::manage(new Gtk::Spinner());
    spinner->set_size_request(40, 40);
    spinner->start();
    look_gtk::setAccessibleName(*spinner, "Busy");
    column->pack_start(*spinner, Gtk::PACK_SHRINK);
    column->pack_start(*gap(16), Gtk::PACK_SHRINK);
    auto* sentence = look_gtk::styledLabel(
        {{overlay.sentence}, {.colour = look::colours::white, .align = look::Align::Centre}});
    sentence->set_line_wrap(false);
    column->pack_start(*sentence, Gtk::PACK_SHRINK);
    column->pack_start(*gap(16), Gtk::PACK_SHRINK);

    std::string markup;
    std::string plain;
    for (const auto& letter : overlay.name) {
        markup += "<span foreground=\"" + letter.colour.hex() + "\">" +
                  Glib::Markup::escape_text(letter.letter).raw() + "</span>";
        plain += letter.letter;
    }
    auto* name = Gtk::manage(new Gtk::Label());
    name->set_markup(markup);
    look_gtk::addCss(*name, "label { font-weight: bold; font-size: " +
                                std::to_string(static_cast<int>(overlay.nameSize)) + "px; }");
    look_gtk::setAccessibleName(*name, plain);
    column->pack_start(*name, Gtk::PACK_SHRINK);
    show_all();
}

void DialogLayer::focusFirstButton() {
    if (firstButton_) firstButton_->grab_focus();
}
