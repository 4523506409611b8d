/*
 * Turns typed window requests into named calls on the plug-in channel, and passes the plug-in's
 * events on to the listeners. Requests all go through call(), which keeps only the reply's ok
 * flag; its value and error text go no further. Events come in through the one handler the
 * constructor registers, which captures this, so the service must live as long as events can
 * arrive.
 */
#include "gtk/window_manager.h"

namespace {

// The native plug-in's registration name.
constexpr const char* kPlugin = "window_manager";

Glib::VariantBase sizeArgs(LogicalSize size) {
    return Glib::VariantBase(g_variant_new("(ii)", size.width, size.height));
}

}  // namespace

WindowManager::WindowManager(PluginChannel& channel) : channel_(channel) {
    channel_.listen(kPlugin, [this](const std::string& eventName) { dispatch(eventName); });
}

void WindowManager::call(const char* method, const Glib::VariantBase& args, Done done) {
    // The callback is run without a test, so it must hold a function: an empty std::function would
    // throw std::bad_function_call.
    channel_.invoke(kPlugin, method, args,
                    [done = std::move(done)](const PluginReply& reply) { done(reply.ok); });
}

void WindowManager::ensureInitialized(Done done) {
    call("ensureInitialized", {}, std::move(done));
}

void WindowManager::waitUntilReadyToShow(const WindowOptions& options,
                                         std::function<void()> ready) {
    GVariantDict dict;
    g_variant_dict_init(&dict, nullptr);
    g_variant_dict_insert(&dict, "center", "b", options.center ? TRUE : FALSE);
    // An unset size leaves the key out altogether instead of sending 0 by 0.
    if (options.minimumSize) {
        g_variant_dict_insert(&dict, "minimumSize", "(ii)", options.minimumSize->width,
                              options.minimumSize->height);
    }
    call("waitUntilReadyToShow", Glib::VariantBase(g_variant_dict_end(&dict)),
         [ready = std::move(ready)](bool ok) {
             if (ok) ready();
         });
}

void WindowManager::show(Done done) {
    call("show", {}, std::move(done));
}

void WindowManager::maximize(Done done) {
    call("maximize", {}, std::move(done));
}

void WindowManager::focus(Done done) {
    call("focus", {}, std::move(done));
}

void WindowManager::setMinimumSize(LogicalSize size, Done done) {
    call("setMinimumSize", sizeArgs(size), std::move(done));
}

void WindowManager::addListener(std::shared_ptr<WindowListener> listener) {
    listeners_.push_back(std::move(listener));
}

void WindowManager::dispatch(const std::string& eventName) {
    // A listener may add another one while it runs; that one hears the next event.
    auto listeners = listeners_;
    // Walks the copy in the order of addListener(); a push_back during the loop could reallocate
    // listeners_ and invalidate its iterators.
    for (auto& listener : listeners) listener->onWindowEvent(eventName);
}
