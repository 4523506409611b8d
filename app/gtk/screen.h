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
    // The window is asked to close: true lets it close now; false keeps it (the screen then
    // closes it itself when it is ready, through the navigator).
    virtual bool closeRequested() { return true; }
};
