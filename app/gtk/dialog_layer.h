#pragma once

#include <functional>
#include <optional>

#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/scrolledwindow.h>

#include "toolkit.h"

// One modal layer at the root of the window: a dimmed barrier over everything beneath, with a
// card in its middle that holds a message dialog or the wait overlay. A click on the barrier
// (outside the card) reaches the answer of a dismissible dialog only; Escape closes what a click
// outside closes, and answers a dialog that has a cancelling button with that button. Screen
// readers find the card as an alert or a dialog named by its title.
class DialogLayer : public Gtk::EventBox {
public:
    // A message card: optional title, the body in a scrolled area at most `maxBodyHeight` high,
    // and the buttons. `answer` gets a button's value, or none for a click outside.
    DialogLayer(const toolkit::MessageDialog& dialog, int maxBodyHeight,
                std::function<void(std::optional<int>)> answer);
    // The wait overlay: spinner, sentence and the coloured name on black; with progress, the
    // item being worked on, a bar, the amount done and the time left below the sentence; with
    // `cancel`, a "Cancel" button below the name, which calls it. Screen readers hear it as an
    // alert named by its sentence.
    DialogLayer(const toolkit::WaitOverlay& overlay, std::function<void()> cancel);

    // Loads the code that draws the wait overlay's spinner the first time (the theme draws it
    // from an SVG image, the only one among its icons here, whose loader is a large library), so
    // that the overlay's first showing does not hold the main loop for it. Runs on any thread;
    // the work is done once a process.
    static void loadSpinnerImageCode();

    // Shows new progress on a wait overlay that has progress.
    void updateProgress(const toolkit::WaitProgress& progress);

    // Moves the keyboard focus into the card: to its first button, or to the card itself when
    // it has none.
    void focusInside();
    // The card, as screen readers see it.
    Gtk::Widget& card() { return *card_; }

private:
    // The layer itself, over everything beneath: dimmed, or clear (it still takes every click).
    void barrier(bool dim);
    Gtk::EventBox& makeCard(const std::string& css, const std::string& name, bool alert);
    bool onKey(GdkEventKey* event);
    // Scrolls the body for the reading keys; false when the key is not one of them or the body
    // has nothing to scroll.
    bool scrollBody(guint key);

    Gtk::EventBox* card_ = nullptr;
    Gtk::Button* firstButton_ = nullptr;
    Gtk::ScrolledWindow* body_ = nullptr;
    // The wait overlay's progress, when it has one.
    Gtk::Label* item_ = nullptr;
    Gtk::ProgressBar* bar_ = nullptr;
    Gtk::Label* amount_ = nullptr;
    Gtk::Label* timeLeft_ = nullptr;
    // What Escape answers; none: Escape leaves the layer as it is.
    std::function<void()> escape_;
};
