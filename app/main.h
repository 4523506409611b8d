#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtkmm/container.h>

#include "gtk/window_manager.h"

// The smallest size the window may be given, in logical pixels.
inline constexpr LogicalSize minimumWindowSize{700, 700};

// Counts every window event as user activity and sets the window's minimum size again.
class MyWindowListener : public WindowListener {
public:
    explicit MyWindowListener(WindowManager& windows) : windows_(windows) {}
    void onWindowEvent(const std::string& eventName) override;

private:
    WindowManager& windows_;
};

// The application root: the frame's settings and its home screen, for the life of the process.
class MyApp {
public:
    static constexpr const char* title = "Brimsolet";

    // Applies the settings and puts the application frame, with its home screen, into `host`.
    // Started with files (`openWith`: paths or URIs, as "brimsolet FILE..." gives them), it
    // opens on the file screen with those files on its selection list instead.
    void start(Gtk::Container& host, const std::vector<std::string>& openWith = {}) const;
};

namespace app {

// The library's start-up, once the toolkit's bindings are ready: it waits for the service to
// initialise, asks for the window to be normalised, centred and given its minimum size and then
// shown, maximised and focused, adds the window listener, and has `startRoot` put the
// application root in place without waiting for the window. Every step runs as the service
// answers; if initialisation fails, nothing after it happens.
void main(WindowManager& windows, const std::function<void()>& startRoot);

}  // namespace app
