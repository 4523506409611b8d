#pragma once

#include <memory>

#include <gtkmm/dialog.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include "gtk/field_binding.h"
#include "passphrase_offer.h"

// "Suggest a passphrase": a dialog over the window showing the passphrase on offer in large,
// selectable letters, its strength and a word of advice, with "Another", "Cancel" and "Use it".
// The passphrase stands in a read-only entry whose buffer is on the secure heap; read-only, it
// selects nothing when it takes the focus (a selection would offer the passphrase to every
// program as the PRIMARY selection). Closing the dialog in any way drops the passphrase on offer.
class PassphraseDialog : public Gtk::Dialog {
public:
    PassphraseDialog(Gtk::Window& parent, PassphraseOffer& offer);
    ~PassphraseDialog() override;

    Gtk::Entry& passphraseEntry() { return passphrase_; }
    Gtk::Label& strengthLabel() { return strength_; }

private:
    void drawAgain();
    void answered(int response);

    PassphraseOffer& offer_;
    Gtk::Entry passphrase_;
    Gtk::Label strength_, advice_;
    std::unique_ptr<EntryBinding> binding_;
};
