// The widget that loads the application library, starts it, and hosts what it draws.

#include <dlfcn.h>

#include "registry.h"

struct _EngineView {
    GtkBin parent_instance;
    EngineProject* project;
    EnginePluginRegistry* registry;
    guint start_source;
};

G_DEFINE_TYPE(EngineView, engine_view, GTK_TYPE_BIN)

namespace {

void host_invoke(gpointer context, const char* plugin, const char* method, GVariant* args,
                 BrimsoletReplyFunc reply, gpointer user_data) {
    engine_plugin_registry_invoke(ENGINE_PLUGIN_REGISTRY(context), plugin, method, args, reply,
                                  user_data);
}

void host_listen(gpointer context, const char* plugin, BrimsoletEventFunc on_event,
                 gpointer user_data) {
    engine_plugin_registry_listen(ENGINE_PLUGIN_REGISTRY(context), plugin, on_event, user_data);
}

// The host description for the library. The library is never unloaded and may keep the host
// and call through it for as long as the process runs, so the host and the registry reference
// it holds are kept for that long too.
const BrimsoletHost* new_host(EngineView* view) {
    static const char* const no_arguments[] = {nullptr};
    auto* host = g_new0(BrimsoletHost, 1);
    char** arguments = engine_project_get_entrypoint_arguments(view->project);
    host->argv = arguments != nullptr ? arguments : no_arguments;
    host->argc = static_cast<int>(g_strv_length(const_cast<char**>(host->argv)));
    host->surface = GTK_CONTAINER(view);
    host->context = g_object_ref(view->registry);
    host->invoke = host_invoke;
    host->listen = host_listen;
    return host;
}

gboolean start_library(gpointer data) {
    EngineView* view = ENGINE_VIEW(data);
    view->start_source = 0;
    const char* path = engine_project_get_library_path(view->project);
    // RTLD_NODELETE: the library's objects and registered types live until the process ends.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (library == nullptr) {
        g_warning("cannot load the application library: %s", dlerror());
        return G_SOURCE_REMOVE;
    }
    auto entry = reinterpret_cast<BrimsoletAppEntry>(dlsym(library, BRIMSOLET_APP_ENTRY_NAME));
    if (entry == nullptr) {
        g_warning("%s has no entry %s", path, BRIMSOLET_APP_ENTRY_NAME);
        return G_SOURCE_REMOVE;
    }
    g_object_ref(view);  // the library may destroy the window from its entry
    entry(new_host(view));
    g_object_unref(view);
    return G_SOURCE_REMOVE;
}

}  // namespace

static void engine_view_dispose(GObject* object) {
    EngineView* self = ENGINE_VIEW(object);
    if (self->start_source != 0) {
        g_source_remove(self->start_source);
        self->start_source = 0;
    }
    if (self->registry != nullptr) {
        engine_plugin_registry_close(self->registry);
        g_clear_object(&self->registry);
    }
    g_clear_object(&self->project);
    G_OBJECT_CLASS(engine_view_parent_class)->dispose(object);
}

static void engine_view_class_init(EngineViewClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = engine_view_dispose;
}

static void engine_view_init(EngineView* self) {
    gtk_widget_set_can_focus(GTK_WIDGET(self), TRUE);
    self->registry = engine_plugin_registry_new(GTK_WIDGET(self));
}

EngineView* engine_view_new(EngineProject* project) {
    g_return_val_if_fail(ENGINE_IS_PROJECT(project), nullptr);
    auto* self = ENGINE_VIEW(g_object_new(engine_view_get_type(), nullptr));
    self->project = ENGINE_PROJECT(g_object_ref(project));
    self->start_source = g_idle_add(start_library, self);
    return self;
}

EnginePluginRegistry* engine_view_get_registry(EngineView* view) {
    g_return_val_if_fail(ENGINE_IS_VIEW(view), nullptr);
    return view->registry;
}
