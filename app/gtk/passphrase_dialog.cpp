#include "gtk/passphrase_dialog.h"

#include <string>

#include <gtkmm/box.h>

#include "gtk/look_gtk.h"
#include "translated.h"

namespace {

enum Response { again = 1, use = 2 };

}  // namespace

PassphraseDialog::PassphraseDialog(Gtk::Window& parent, PassphraseOffer& offer)
    : Gtk::Dialog(std::string(tr(PassphraseOffer::title)), parent, true), offer_(offer) {
    set_border_width(12);
    set_resizable(false);
    Gtk::Box* area = get_content_area();
    area->set_spacing(12);

    passphrase_.set_editable(false);
    // Room for the longest six words (59 characters), so that none is scrolled out of sight.
    passphrase_.set_width_chars(60);
    passphrase_.set_activates_default(true);
    passphrase_.set_alignment(0.5);
    // The words are the list's, in Latin letters: they read left to right in any language.
    passphrase_.set_direction(Gtk::TEXT_DIR_LTR);
    // Large enough to copy by hand: a size only, the theme's colours stay.
    look_gtk::addSizeCss(passphrase_, "entry { font-size: 20pt; padding: 8px; }");
    look_gtk::setAccessibleName(passphrase_, std::string(tr(PassphraseOffer::title)));
    area->pack_start(passphrase_, Gtk::PACK_SHRINK);
    binding_ = std::make_unique<EntryBinding>(passphrase_, offer_.shown);

    for (Gtk::Label* label : {&strength_, &advice_}) {
        label->set_xalign(0);
        label->set_line_wrap(true);
        label->set_max_width_chars(60);
        label->set_selectable(label == &strength_);
        area->pack_start(*label, Gtk::PACK_SHRINK);
    }
    advice_.set_text(std::string(tr(PassphraseOffer::advice)));

    add_button(std::string(tr(PassphraseOffer::againLabel)), again);
    add_button(std::string(tr(PassphraseOffer::cancelLabel)), Gtk::RESPONSE_CANCEL);
    add_button(std::string(tr(PassphraseOffer::useLabel)), use);
    set_default_response(use);
    signal_response().connect([this](int response) { answered(response); });
    drawAgain();
    show_all();
}

PassphraseDialog::~PassphraseDialog() {
    // The entry leaves with the dialog; the passphrase on offer is dropped first.
    binding_.reset();
    offer_.drop();
}

void PassphraseDialog::drawAgain() {
    const bool drawn = offer_.draw();
    strength_.set_text(drawn ? offer_.strengthLine()
                             : std::string(tr(PassphraseOffer::failedText)));
    set_response_sensitive(use, drawn);
    passphrase_.grab_focus();
}

void PassphraseDialog::answered(int response) {
    if (response == again) {
        drawAgain();
        return;
    }
    if (response == use) offer_.use();
    offer_.drop();
    hide();
}
