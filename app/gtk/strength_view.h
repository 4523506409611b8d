#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/levelbar.h>

#include "password_strength.h"

// Draws a password's strength under its field: a meter of five steps and the verdict beside it,
// both in the theme's own colours; redraws when the estimate changes. Screen readers hear the
// verdict as the program tells them an outcome (AppFrame::announce): as the new description of
// the password's entry, where the keyboard is while the password is typed, set only when the
// verdict's level changes, so that they speak once per change and not on every key; the entry
// keeps it, so that it is heard again whenever the entry takes the focus.
class StrengthView : public Gtk::Box {
public:
    StrengthView(strength::Meter& meter, Gtk::Entry& entry);

    Gtk::LevelBar& bar() { return bar_; }
    Gtk::Label& verdict() { return verdict_; }

private:
    void redraw();
    void describeEntry();

    strength::Meter& meter_;
    Gtk::Entry& entry_;
    Gtk::LevelBar bar_;
    Gtk::Label verdict_;
    Notifier::Subscription subscription_, levelSubscription_;
};
