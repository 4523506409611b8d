#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/togglebutton.h>

#include "gtk/field_binding.h"
#include "gtk/passphrase_dialog.h"
#include "gtk/strength_view.h"
#include "screen_head.h"

// Runs a screen's `build` from the main loop after every change of the screen's size (outside
// the size allocation), so that its layout flag follows the window.
class ResizeWatcher : public sigc::trackable {
public:
    ResizeWatcher(Gtk::Widget& screen, std::function<void()> build);
    ~ResizeWatcher();
    ResizeWatcher(const ResizeWatcher&) = delete;
    ResizeWatcher& operator=(const ResizeWatcher&) = delete;

private:
    bool buildOnce();

    std::function<void()> build_;
    sigc::connection resized_, pending_;
};

// Draws a screen's head from its ScreenHead: the navigation bar, a divider, the password panel,
// a gap of 4 and the password note. Forwards the presses to the head and redraws when it changes.
class HeadView : public Gtk::Box {
public:
    explicit HeadView(ScreenHead& head);
    ~HeadView() override;

    Gtk::Entry& passwordEntry() { return password_; }
    Gtk::Entry& checkEntry() { return check_; }
    StrengthView& strengthView() { return *strength_; }
    // The passphrase dialog while it is open; null otherwise.
    PassphraseDialog* passphraseDialog() { return passphraseDialog_.get(); }

private:
    void myNavBar();
    Gtk::Widget& passwordColumn();
    Gtk::Widget& passwordRow1();
    Gtk::Widget& passwordRow2();
    Gtk::Widget& toggleColumn();
    // An eye button turned: a press when it disagrees with the head's setting.
    void eyeToggled(Gtk::ToggleButton& eye);
    Gtk::Button& suggestButton();
    void openPassphraseDialog();
    void redraw();

    ScreenHead& head_;
    Gtk::Box navBar_{Gtk::ORIENTATION_HORIZONTAL, 32};
    std::vector<std::pair<ScreenHead::NavAction, Gtk::Button*>> navButtons_;
    Gtk::Label* howToText_ = nullptr;
    Gtk::Entry password_, check_;
    // Toggles, on while the fields show their characters; both follow the one setting.
    Gtk::ToggleButton passwordEye_, checkEye_;
    Gtk::Label toggleStatus_;
    Gtk::Button* changeThis_ = nullptr;
    std::unique_ptr<EntryBinding> passwordBinding_, checkBinding_;
    StrengthView* strength_ = nullptr;
    Gtk::Button suggest_;
    std::unique_ptr<PassphraseDialog> passphraseDialog_;
    sigc::connection passphraseDialogGone_;
    bool lastShortHeight_ = false;
    Notifier::Subscription subscription_;
    sigc::connection firstMap_;
};
