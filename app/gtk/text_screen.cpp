#include "gtk/text_screen.h"

#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>

#include "gtk/look_gtk.h"
#include "translated.h"

TextScreen::TextScreen(toolkit::Context& context)
    : state_(TextFunctions().createState(context)), view_(*state_) {}

TextScreenView::TextScreenView(TextFunctionsState& state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      state_(state),
      head_(state.head),
      resizes_(*this, [this] { state_.build(); }) {
    pack_start(head_, Gtk::PACK_SHRINK);

    auto* body = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 30));
    body->set_homogeneous(true);
    body->set_margin_top(20);
    body->set_margin_start(8);
    body->set_margin_end(8);
    body->set_margin_bottom(8);
    auto* left = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    left->pack_start(buttonRow(), Gtk::PACK_SHRINK);
    left->pack_start(readCol(), Gtk::PACK_EXPAND_WIDGET);
    body->pack_start(*left, Gtk::PACK_EXPAND_WIDGET);
    body->pack_start(writtenCol(), Gtk::PACK_EXPAND_WIDGET);
    pack_start(*body, Gtk::PACK_EXPAND_WIDGET);

    inputBinding_ = std::make_unique<TextViewBinding>(input_, state_.input);
    outputBinding_ = std::make_unique<TextViewBinding>(output_, state_.output);
    inputChanged_ =
        state_.input.changes.listen([this] { hint_.set_visible(state_.input.empty()); });
    show_all();
    hint_.set_visible(state_.input.empty());
    state_.build();
}

Gtk::Widget& TextScreenView::buttonRow() {
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    row->set_homogeneous(true);
    auto* encrypt = look_gtk::faceButton(TextFunctionsState::encryptFace());
    encrypt->signal_clicked().connect([this] { state_.encryptPress(); });
    auto* decrypt = look_gtk::faceButton(TextFunctionsState::decryptFace());
    decrypt->signal_clicked().connect([this] { state_.decryptPress(); });
    for (auto* button : {encrypt, decrypt}) {
        button->set_halign(Gtk::ALIGN_CENTER);
        // A long translation ("Verschlüsseln" in large letters) breaks where it marks a soft
        // hyphen rather than widening the window past its smallest size; a word without one
        // stays whole.
        if (auto* label = dynamic_cast<Gtk::Label*>(button->get_child())) {
            label->set_line_wrap(true);
            label->set_justify(Gtk::JUSTIFY_CENTER);
        }
        row->pack_start(*button, Gtk::PACK_EXPAND_WIDGET);
    }
    return *row;
}

Gtk::Widget& TextScreenView::readCol() {
    hint_.set_text(tr(TextFunctionsState::inputHint));
    hint_.set_xalign(0);
    hint_.set_yalign(0);
    hint_.set_line_wrap(true);
    hint_.set_margin_start(6);
    hint_.set_margin_top(4);
    // Dimmed, except under the high-contrast theme, where it is set apart in italics instead.
    if (look_gtk::highContrast()) {
        look_gtk::addCss(hint_, "label { font-style: italic; }");
    } else {
        hint_.get_style_context()->add_class("dim-label");
    }
    // TRANSLATORS: the upper text field's name; "Clear input" is what screen readers call its
    // button that empties it.
    return section(tr("Input"), tr("Clear input"), input_, &hint_, &TextFunctionsState::clearInput,
                   TextFunctionsState::pasteFace(), &TextFunctionsState::pasteButton);
}

Gtk::Widget& TextScreenView::writtenCol() {
    // TRANSLATORS: the lower text field's name, where the result is written; "Clear output" is
    // what screen readers call its button that empties it.
    return section(tr("Output"), tr("Clear output"), output_, nullptr,
                   &TextFunctionsState::clearOutput, TextFunctionsState::copyFace(),
                   &TextFunctionsState::copyOutputText);
}

Gtk::Widget& TextScreenView::section(const char* name, const char* clearName, Gtk::TextView& text,
                                     Gtk::Widget* hint, void (TextFunctionsState::*clear)(),
                                     const look::ButtonFace& otherFace,
                                     void (TextFunctionsState::*other)()) {
    auto* column = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));

    auto* strip = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL));
    // Label at the start, "Clear" in the middle, the other button at the end.
    strip->set_homogeneous(false);
    auto* label = Gtk::manage(new Gtk::Label(name));
    label->set_halign(Gtk::ALIGN_START);
    label->set_margin_start(4);
    look_gtk::addCss(*label, "label { font-weight: bold; }");
    auto* clearButton = look_gtk::faceButton(TextFunctionsState::clearFace());
    // Both sections have a "Clear"; screen readers tell them apart by name.
    look_gtk::setAccessibleName(*clearButton, clearName);
    clearButton->set_halign(Gtk::ALIGN_CENTER);
    clearButton->signal_clicked().connect([this, clear] { (state_.*clear)(); });
    auto* otherButton = look_gtk::faceButton(otherFace);
    otherButton->set_halign(Gtk::ALIGN_END);
    otherButton->signal_clicked().connect([this, other] { (state_.*other)(); });
    strip->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    strip->pack_start(*clearButton, Gtk::PACK_EXPAND_WIDGET);
    strip->pack_start(*otherButton, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*strip, Gtk::PACK_SHRINK);

    // Between words where it can, anywhere within a word longer than a line (an encrypted text
    // has no spaces; it breaks after its "/" and "+" and, failing those, within its letters).
    text.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    text.set_left_margin(6);
    text.set_right_margin(6);
    // No bottom margin: with one, GTK lays out every paragraph not yet measured at the first
    // drawing after a long text arrives (half a second for a megabyte).
    text.set_top_margin(4);
    text.set_accepts_tab(false);
    look_gtk::setAccessibleName(text, name);
    label->set_mnemonic_widget(text);
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_shadow_type(Gtk::SHADOW_NONE);
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_min_content_height(60);
    scroller->add(text);
    // The field has no border; while it holds the keyboard focus, a ring in the theme's text
    // colour marks it (an unseen one of the same width keeps its place otherwise).
    // Under the high-contrast theme the field always shows its edge, in a grey between the
    // theme's text and base colours, which the ring then covers.
    look_gtk::addCss(*scroller,
                     std::string("scrolledwindow { border: 2px solid ") +
                         (look_gtk::highContrast() ? "mix(@theme_fg_color, @theme_base_color, 0.4)"
                                                   : "transparent") +
                         "; }\nscrolledwindow.focused { border-color: @theme_fg_color; }");
    text.signal_focus_in_event().connect([scroller](GdkEventFocus*) {
        scroller->get_style_context()->add_class("focused");
        return false;
    });
    text.signal_focus_out_event().connect([scroller](GdkEventFocus*) {
        scroller->get_style_context()->remove_class("focused");
        return false;
    });
    if (hint) {
        auto* layered = Gtk::manage(new Gtk::Overlay());
        layered->add(*scroller);
        layered->add_overlay(*hint);
        layered->set_overlay_pass_through(*hint, true);
        column->pack_start(*layered, Gtk::PACK_EXPAND_WIDGET);
    } else {
        column->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    }
    return *column;
}
