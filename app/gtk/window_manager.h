#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gtk/plugin_channel.h"

// A size in logical pixels.
struct LogicalSize {
    int width = 0;
    int height = 0;
};

// What the window is to look like before it is first shown.
struct WindowOptions {
    bool center = false;
    std::optional<LogicalSize> minimumSize;
};

// Hears every window event, by name (focus, blur, move, moved, resize, resized, maximize,
// unmaximize, minimize, restore, enter-full-screen, leave-full-screen, close, and any other).
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowEvent(const std::string& eventName) = 0;
};

// The window-management service: has the native window plug-in act on the program's window, and
// passes the window's events on to the listeners. Every request completes asynchronously on the
// user-interface thread, once the plug-in has carried it out.
class WindowManager {
public:
    // Gets whether the request was carried out.
    using Done = std::function<void(bool ok)>;

    explicit WindowManager(PluginChannel& channel);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    void ensureInitialized(Done done);
    // Once the window is ready it leaves full screen, maximised and minimised state, and the
    // options are applied; then `ready` runs. `ready` does not run when the plug-in fails.
    void waitUntilReadyToShow(const WindowOptions& options, std::function<void()> ready);
    void show(Done done);
    void maximize(Done done);
    void focus(Done done);
    void setMinimumSize(LogicalSize size, Done done);
    // The listener hears every event from now on, for the life of the service.
    void addListener(std::shared_ptr<WindowListener> listener);

private:
    void call(const char* method, const Glib::VariantBase& args, Done done);
    void dispatch(const std::string& eventName);

    PluginChannel& channel_;
    std::vector<std::shared_ptr<WindowListener>> listeners_;
};
