#pragma once

#include <functional>
#include <optional>

#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>

#include "toolkit.h"

// One modal layer at the root of the window: a dimmed barrier over everything beneath, with a
// card in its middle that holds a message dialog or the wait overlay. A click on the barrier
// (outside the card) reaches the answer of a dismissible dialog only.
class DialogLayer : public Gtk::EventBox {
public:
    // A message card: optional title, the body in a scrolled area at most `maxBodyHeight` high,
    // and the buttons. `answer` gets a button's value, or none for a click outside.
    DialogLayer(const toolkit::MessageDialog& dialog, int maxBodyHeight,
                std::function<void(std::optional<int>)> answer);
    // The wait overlay: spinner, sentence and the coloured name on black; no buttons.
    explicit DialogLayer(const toolkit::WaitOverlay& overlay);

    // Gives the keyboard focus to the card's first button, if it has one.
    void focusFirstButton();

private:
    void barrier();
    Gtk::EventBox& card(const std::string& css);

    Gtk::Button* firstButton_ = nullptr;
};
