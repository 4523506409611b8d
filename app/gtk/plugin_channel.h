#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <glibmm/variant.h>

#include "brimsolet_engine/host.h"

// A native plug-in's answer to one method call: a value (possibly empty) or an error text.
struct PluginReply {
    bool ok = false;
    Glib::VariantBase value;
    std::string error;
};

// Calls the native plug-ins' methods and receives their events, on the user-interface thread.
class PluginChannel {
public:
    using ReplyHandler = std::function<void(const PluginReply&)>;
    using EventHandler = std::function<void(const std::string& event)>;

    virtual ~PluginChannel() = default;
    // Calls `method` of `plugin` with `args` (may be empty). `replied` runs exactly once, from the
    // main loop, never inside invoke() itself.
    virtual void invoke(const std::string& plugin, const std::string& method,
                        const Glib::VariantBase& args, ReplyHandler replied) = 0;
    // Makes `onEvent` the receiver of every event `plugin` sends, by name.
    virtual void listen(const std::string& plugin, EventHandler onEvent) = 0;
};

// The channel the engine hands to the library's entry.
class HostChannel : public PluginChannel {
public:
    explicit HostChannel(const BrimsoletHost& host) : host_(host) {}

    void invoke(const std::string& plugin, const std::string& method, const Glib::VariantBase& args,
                ReplyHandler replied) override;
    void listen(const std::string& plugin, EventHandler onEvent) override;

private:
    const BrimsoletHost& host_;
    // One receiver per plug-in; the engine holds their addresses.
    std::map<std::string, std::unique_ptr<EventHandler>> listeners_;
};
