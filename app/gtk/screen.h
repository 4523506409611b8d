#pragma once

#include <gtkmm/widget.h>

// A screen as the application frame hosts it: a widget tree over a screen state. Exactly one is
// on display at a time; the frame starts it once it is shown and disposes it before it goes.
class Screen {
public:
    virtual ~Screen() = default;
    virtual Gtk::Widget& widget() = 0;
    // The screen's start-up; runs once, right after its widget is put on display.
    virtual void start() = 0;
    // The screen's shut-down; runs once, before its widget is taken off display for good.
    virtual void dispose() = 0;
};
