// The widget that loads the application library, starts it, and hosts what it draws.

#include <dlfcn.h>

#include "internal.h"

struct _EngineView {
    GtkBin parent_instance;
    EngineProject* project;
    EnginePluginRegistry* registry;
    guint start_source;
    // The keyboard focus was asked for before the library had put anything into the view.
    gboolean focus_wanted;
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

// The library's widgets do not limit the window's size: the window's minimum is the library's
// own window policy. The view asks for no minimum, and its child gets at least the child's own
// minimum and is clipped to the view when the view is smaller.
static GtkSizeRequestMode engine_view_get_request_mode(GtkWidget*) {
    return GTK_SIZE_REQUEST_CONSTANT_SIZE;
}

static GtkWidget* visible_child(GtkWidget* widget) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(widget));
    return child != nullptr && gtk_widget_get_visible(child) ? child : nullptr;
}

static void engine_view_get_preferred_width(GtkWidget* widget, gint* minimum, gint* natural) {
    *minimum = *natural = 0;
    if (GtkWidget* child = visible_child(widget)) {
        gtk_widget_get_preferred_width(child, nullptr, natural);
    }
}

static void engine_view_get_preferred_height(GtkWidget* widget, gint* minimum, gint* natural) {
    *minimum = *natural = 0;
    if (GtkWidget* child = visible_child(widget)) {
        gtk_widget_get_preferred_height(child, nullptr, natural);
    }
}

static void engine_view_size_allocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    if (GtkWidget* child = visible_child(widget)) {
        GtkAllocation inner = *allocation;
        gint min_width = 0, min_height = 0;
        gtk_widget_get_preferred_width(child, &min_width, nullptr);
        inner.width = MAX(inner.width, min_width);
        gtk_widget_get_preferred_height_for_width(child, inner.width, &min_height, nullptr);
        inner.height = MAX(inner.height, min_height);
        gtk_widget_size_allocate(child, &inner);
    }
    gtk_widget_set_clip(widget, allocation);
}

static gboolean engine_view_draw(GtkWidget* widget, cairo_t* cr) {
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(widget),
                    gtk_widget_get_allocated_height(widget));
    cairo_clip(cr);
    return GTK_WIDGET_CLASS(engine_view_parent_class)->draw(widget, cr);
}

// The view itself never holds the keyboard focus: it is a container without a face of its own.
// Asked for the focus, it hands it to the first control of what the library put in it, unless
// the focus is in there already; asked before the library has put anything in, it does so when
// the library's content arrives.
static void focus_content(EngineView* view) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(view));
    if (child == nullptr) {
        view->focus_wanted = TRUE;
        return;
    }
    view->focus_wanted = FALSE;
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    GtkWidget* focus = GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
    if (focus != nullptr && gtk_widget_is_ancestor(focus, GTK_WIDGET(view))) return;
    gtk_widget_child_focus(child, GTK_DIR_TAB_FORWARD);
}

static void engine_view_grab_focus(GtkWidget* widget) {
    focus_content(ENGINE_VIEW(widget));
}

static void engine_view_add(GtkContainer* container, GtkWidget* child) {
    GTK_CONTAINER_CLASS(engine_view_parent_class)->add(container, child);
    EngineView* view = ENGINE_VIEW(container);
    if (view->focus_wanted) focus_content(view);
}

static void engine_view_class_init(EngineViewClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = engine_view_dispose;
    GTK_CONTAINER_CLASS(klass)->add = engine_view_add;
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->grab_focus = engine_view_grab_focus;
    widget_class->get_request_mode = engine_view_get_request_mode;
    widget_class->get_preferred_width = engine_view_get_preferred_width;
    widget_class->get_preferred_height = engine_view_get_preferred_height;
    widget_class->size_allocate = engine_view_size_allocate;
    widget_class->draw = engine_view_draw;
}

static void engine_view_init(EngineView* self) {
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
