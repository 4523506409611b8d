// Plug-in registry, registrars and method calls: the channel between the native plug-ins and the
// application library's services.

#include "internal.h"

#include <map>
#include <string>

// --- Method calls ---------------------------------------------------------------------------

struct _EngineMethodCall {
    // Instance memory comes zeroed from g_object_new, so a new call starts with answered FALSE and
    // null pointers.
    GObject parent_instance;
    gchar* name;
    GVariant* args;
    BrimsoletReplyFunc reply;
    gpointer user_data;
    // Set by the first answer. The public respond functions and the finalizer check it, so one
    // call yields at most one reply.
    gboolean answered;
};

G_DEFINE_TYPE(EngineMethodCall, engine_method_call, G_TYPE_OBJECT)

namespace {

// An answer on its way to the caller; it is delivered from the main loop.
struct PendingReply {
    BrimsoletReplyFunc reply;
    gpointer user_data;
    gboolean ok;
    GVariant* result;
    gchar* error;
};

// Runs once: G_SOURCE_REMOVE drops the source, and GLib then runs free_reply. The result and error
// text are therefore only lent to the callback, which must take its own reference or copy to keep
// them.
gboolean deliver_reply(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    pending->reply(pending->ok, pending->result, pending->error, pending->user_data);
    return G_SOURCE_REMOVE;
}

void free_reply(gpointer data) {
    auto* pending = static_cast<PendingReply*>(data);
    g_clear_pointer(&pending->result, g_variant_unref);
    g_free(pending->error);
    g_free(pending);
}

// Queues the reply instead of calling it, so a handler that answers at once does not re-enter the
// caller from inside its own invoke. It copies what it needs and takes no reference to the call,
// because the finalizer also comes through here when the object can no longer be kept alive.
void answer(EngineMethodCall* call, gboolean ok, GVariant* result, const char* error) {
    call->answered = TRUE;
    auto* pending = g_new0(PendingReply, 1);
    pending->reply = call->reply;
    pending->user_data = call->user_data;
    pending->ok = ok;
    // Sinking takes over a floating value, such as one fresh from g_variant_new, and adds a
    // reference to an ordinary one. Either way free_reply has exactly one reference to release.
    pending->result = result != nullptr ? g_variant_ref_sink(result) : nullptr;
    // Callers pass messages they free on return, so the text is copied; g_strdup turns null into
    // null for successful answers.
    pending->error = g_strdup(error);
    // The default priority is higher than the usual idle priority, so pending redraws do not hold
    // replies back.
    g_idle_add_full(G_PRIORITY_DEFAULT, deliver_reply, pending, free_reply);
}

}  // namespace

static void engine_method_call_finalize(GObject* object) {
    EngineMethodCall* self = ENGINE_METHOD_CALL(object);
    // The last reference went without an answer, so the caller gets an error instead of waiting
    // forever; a dropped "show" call reports "show was not answered". This has to come before the
    // name is freed.
    if (!self->answered) {
        g_autofree gchar* message = g_strdup_printf("%s was not answered", self->name);
        answer(self, FALSE, nullptr, message);
    }
    g_free(self->name);
    g_clear_pointer(&self->args, g_variant_unref);
    G_OBJECT_CLASS(engine_method_call_parent_class)->finalize(object);
}

static void engine_method_call_class_init(EngineMethodCallClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = engine_method_call_finalize;
}

static void engine_method_call_init(EngineMethodCall*) {}

static EngineMethodCall* engine_method_call_new(const char* name, GVariant* args,
                                                BrimsoletReplyFunc reply, gpointer user_data) {
    auto* self = ENGINE_METHOD_CALL(g_object_new(engine_method_call_get_type(), nullptr));
    self->name = g_strdup(name);
    self->args = args != nullptr ? g_variant_ref(args) : nullptr;
    self->reply = reply;
    self->user_data = user_data;
    return self;
}

const char* engine_method_call_get_name(EngineMethodCall* call) {
    g_return_val_if_fail(ENGINE_IS_METHOD_CALL(call), nullptr);
    return call->name;
}

GVariant* engine_method_call_get_args(EngineMethodCall* call) {
    g_return_val_if_fail(ENGINE_IS_METHOD_CALL(call), nullptr);
    return call->args;
}

void engine_method_call_respond(EngineMethodCall* call, GVariant* result) {
    g_return_if_fail(ENGINE_IS_METHOD_CALL(call));
    g_return_if_fail(!call->answered);
    answer(call, TRUE, result, nullptr);
}

void engine_method_call_respond_error(EngineMethodCall* call, const char* message) {
    g_return_if_fail(ENGINE_IS_METHOD_CALL(call));
    g_return_if_fail(!call->answered);
    answer(call, FALSE, nullptr, message);
}

// --- Registry -------------------------------------------------------------------------------

namespace {

// Both ends of one plug-in's channel.
struct Channel {
    // The handler side is filled by the plug-in and the listener side by the library. They come in
    // either order, so one may be set while the other is still null.
    EngineMethodHandler handler = nullptr;
    gpointer handler_data = nullptr;
    GDestroyNotify handler_destroy = nullptr;
    BrimsoletEventFunc listener = nullptr;
    gpointer listener_data = nullptr;

    // Leaves the listener alone, so a plug-in that replaces its handler keeps its event
    // subscriber.
    void dropHandler() {
        if (handler_destroy != nullptr) handler_destroy(handler_data);
        handler = nullptr;
        handler_data = nullptr;
        handler_destroy = nullptr;
    }
};

}  // namespace

struct _EnginePluginRegistry {
    GObject parent_instance;
    // A strong reference would form a cycle, since the view owns the registry.
    GtkWidget* view;  // weak
    // Held by pointer because GObject allocates the instance without running C++ constructors.
    std::map<std::string, Channel>* channels;
    gboolean closed;
};

G_DEFINE_TYPE(EnginePluginRegistry, engine_plugin_registry, G_TYPE_OBJECT)

void engine_plugin_registry_close(EnginePluginRegistry* registry) {
    g_return_if_fail(ENGINE_IS_PLUGIN_REGISTRY(registry));
    // Set before any handler is destroyed, so that a destroy function that registers or listens
    // again cannot refill the map.
    registry->closed = TRUE;
    // Handlers may release objects that call back into the registry: take the map out first.
    std::map<std::string, Channel> channels;
    channels.swap(*registry->channels);
    // Destroying handler data also breaks the reference cycle from registry to handler data to
    // registrar and back. Calls that the data still held are finalized here and answered with an
    // error from the main loop.
    for (auto& [name, channel] : channels) channel.dropHandler();
}

static void engine_plugin_registry_dispose(GObject* object) {
    EnginePluginRegistry* self = ENGINE_PLUGIN_REGISTRY(object);
    // Dispose can run more than once, and the view may have closed the registry earlier; a
    // repeated close finds an empty map and does nothing.
    engine_plugin_registry_close(self);
    if (self->view != nullptr) {
        // GLib holds the address of this field and would write to it after the registry is freed
        // if the view outlived it.
        g_object_remove_weak_pointer(G_OBJECT(self->view),
                                     reinterpret_cast<gpointer*>(&self->view));
        self->view = nullptr;
    }
    G_OBJECT_CLASS(engine_plugin_registry_parent_class)->dispose(object);
}

static void engine_plugin_registry_finalize(GObject* object) {
    // Deleted here and not in dispose, because a closed registry can still be referenced and its
    // methods still look into the map.
    delete ENGINE_PLUGIN_REGISTRY(object)->channels;
    G_OBJECT_CLASS(engine_plugin_registry_parent_class)->finalize(object);
}

static void engine_plugin_registry_class_init(EnginePluginRegistryClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = engine_plugin_registry_dispose;
    G_OBJECT_CLASS(klass)->finalize = engine_plugin_registry_finalize;
}

static void engine_plugin_registry_init(EnginePluginRegistry* self) {
    self->channels = new std::map<std::string, Channel>();
}

EnginePluginRegistry* engine_plugin_registry_new(GtkWidget* view) {
    auto* self = ENGINE_PLUGIN_REGISTRY(g_object_new(engine_plugin_registry_get_type(), nullptr));
    self->view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
    return self;
}

void engine_plugin_registry_invoke(EnginePluginRegistry* registry, const char* plugin,
                                   const char* method, GVariant* args, BrimsoletReplyFunc reply,
                                   gpointer user_data) {
    // This reference ends with the function. A handler that answers later must take its own, as
    // the window plug-in does; otherwise the finalizer answers with an error.
    g_autoptr(EngineMethodCall) call = engine_method_call_new(method, args, reply, user_data);
    auto found = registry->channels->find(plugin);
    // A channel without a handler exists when the library listened before the plug-in registered.
    // After a close the map is empty, so calls end here too.
    if (found == registry->channels->end() || found->second.handler == nullptr) {
        g_autofree gchar* message = g_strdup_printf("no plug-in is registered as %s", plugin);
        engine_method_call_respond_error(call, message);
        return;
    }
    found->second.handler(call, found->second.handler_data);
}

void engine_plugin_registry_listen(EnginePluginRegistry* registry, const char* plugin,
                                   BrimsoletEventFunc on_event, gpointer user_data) {
    if (registry->closed) return;
    // Creates the channel if the plug-in has not registered yet. A later call replaces the
    // listener, and a null one stops the events.
    Channel& channel = (*registry->channels)[plugin];
    channel.listener = on_event;
    channel.listener_data = user_data;
}

// --- Registrars -----------------------------------------------------------------------------

struct _EnginePluginRegistrar {
    GObject parent_instance;
    // Strong, so the registrar's methods can use the registry without a null check even after the
    // view is gone.
    EnginePluginRegistry* registry;
    // The map key, which must equal the plug-in name the library passes to invoke and listen.
    gchar* name;
};

G_DEFINE_TYPE(EnginePluginRegistrar, engine_plugin_registrar, G_TYPE_OBJECT)

static void engine_plugin_registrar_finalize(GObject* object) {
    EnginePluginRegistrar* self = ENGINE_PLUGIN_REGISTRAR(object);
    g_clear_object(&self->registry);
    g_free(self->name);
    G_OBJECT_CLASS(engine_plugin_registrar_parent_class)->finalize(object);
}

static void engine_plugin_registrar_class_init(EnginePluginRegistrarClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = engine_plugin_registrar_finalize;
}

static void engine_plugin_registrar_init(EnginePluginRegistrar*) {}

EnginePluginRegistrar* engine_plugin_registry_get_registrar_for_plugin(
    EnginePluginRegistry* registry, const char* name) {
    g_return_val_if_fail(ENGINE_IS_PLUGIN_REGISTRY(registry), nullptr);
    g_return_val_if_fail(name != nullptr, nullptr);
    auto* self = ENGINE_PLUGIN_REGISTRAR(g_object_new(engine_plugin_registrar_get_type(), nullptr));
    self->registry = ENGINE_PLUGIN_REGISTRY(g_object_ref(registry));
    self->name = g_strdup(name);
    return self;
}

GtkWidget* engine_plugin_registrar_get_view(EnginePluginRegistrar* registrar) {
    g_return_val_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar), nullptr);
    // Borrowed, and null once the view is gone, so callers must check it.
    return registrar->registry->view;
}

void engine_plugin_registrar_set_method_handler(EnginePluginRegistrar* registrar,
                                                EngineMethodHandler handler, gpointer user_data,
                                                GDestroyNotify destroy) {
    g_return_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar));
    EnginePluginRegistry* registry = registrar->registry;
    if (registry->closed) {
        // The registry owns user_data from the moment of the call, even when it refuses the
        // handler, so the plug-in has nothing to clean up.
        if (destroy != nullptr) destroy(user_data);
        return;
    }
    Channel& channel = (*registry->channels)[registrar->name];
    // The previous handler's data is destroyed before the new one is stored, so registering twice
    // under one name leaves only the second.
    channel.dropHandler();
    channel.handler = handler;
    channel.handler_data = user_data;
    channel.handler_destroy = destroy;
}

void engine_plugin_registrar_send_event(EnginePluginRegistrar* registrar, const char* event,
                                        GVariant* payload) {
    g_return_if_fail(ENGINE_IS_PLUGIN_REGISTRAR(registrar));
    // Taken before the early return, so a floating payload is released even when nobody listens.
    // The listener must take its own reference to keep it.
    g_autoptr(GVariant) owned = payload != nullptr ? g_variant_ref_sink(payload) : nullptr;
    auto& channels = *registrar->registry->channels;
    auto found = channels.find(registrar->name);
    if (found == channels.end() || found->second.listener == nullptr) return;
    found->second.listener(event, owned, found->second.listener_data);
}
