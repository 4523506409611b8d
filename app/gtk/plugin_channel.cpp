/*
 * Bridges C++ handlers and the engine's C callbacks by passing each handler's address as the
 * callback's untyped data. A reply handler is allocated for one call and freed by onReply(); an
 * event handler stays in listeners_.
 */
#include "gtk/plugin_channel.h"

namespace {

void onReply(gboolean ok, GVariant* result, const char* error, gpointer data) {
    // Takes back the ownership that invoke() released, so the handler is freed even if it throws.
    std::unique_ptr<PluginChannel::ReplyHandler> replied(
        static_cast<PluginChannel::ReplyHandler*>(data));
    // The true takes a reference of its own, so the reply's value does not use up the engine's.
    PluginReply reply{ok != FALSE, Glib::VariantBase(result, true), error != nullptr ? error : ""};
    (*replied)(reply);
}

void onEvent(const char* event, GVariant*, gpointer data) {
    (*static_cast<PluginChannel::EventHandler*>(data))(event);
}

}  // namespace

void HostChannel::invoke(const std::string& plugin, const std::string& method,
                         const Glib::VariantBase& args, ReplyHandler replied) {
    host_.invoke(host_.context, plugin.c_str(), method.c_str(), const_cast<GVariant*>(args.gobj()),
                 onReply, new ReplyHandler(std::move(replied)));
}

void HostChannel::listen(const std::string& plugin, EventHandler handler) {
    auto& slot = listeners_[plugin];
    slot = std::make_unique<EventHandler>(std::move(handler));
    host_.listen(host_.context, plugin.c_str(), onEvent, slot.get());
}
