#pragma once
// The engine's side for the runner and the native plug-ins: a project naming the application
// library and its entry-point arguments, a view widget that loads the library and hosts what it
// draws, and a plug-in registry whose registrars connect plug-ins to the library's services.
// Everything runs on the GTK main thread.

#include <gtk/gtk.h>

G_BEGIN_DECLS

// The application library to run and the arguments for its entry.
G_DECLARE_FINAL_TYPE(EngineProject, engine_project, ENGINE, PROJECT, GObject)

// Creates a project for the application library in lib/ beside the running executable (or, for
// an installed program, in bin/../lib/brimsolet/).
EngineProject* engine_project_new(void);

// The full path of the application library the project runs.
const char* engine_project_get_library_path(EngineProject* project);

// Sets the entry-point arguments: a NULL-terminated vector, or NULL for none. The vector is
// borrowed: its owner keeps it unchanged for as long as any view of the project lives.
void engine_project_set_entrypoint_arguments(EngineProject* project, char** arguments);

// One call of a plug-in method, answered once with engine_method_call_respond or
// engine_method_call_respond_error. A call dropped without an answer answers with an error.
G_DECLARE_FINAL_TYPE(EngineMethodCall, engine_method_call, ENGINE, METHOD_CALL, GObject)

const char* engine_method_call_get_name(EngineMethodCall* call);

// The call's arguments, or NULL when it has none. Owned by the call.
GVariant* engine_method_call_get_args(EngineMethodCall* call);

// Answers with a value (NULL for none); a floating value is taken over.
void engine_method_call_respond(EngineMethodCall* call, GVariant* result);

void engine_method_call_respond_error(EngineMethodCall* call, const char* message);

typedef void (*EngineMethodHandler)(EngineMethodCall* call, gpointer user_data);

// A plug-in's connection to one view: it receives the plug-in's method calls and carries its
// events to the application library.
G_DECLARE_FINAL_TYPE(EnginePluginRegistrar, engine_plugin_registrar, ENGINE, PLUGIN_REGISTRAR,
                     GObject)

// The view the plug-in serves, or NULL once the view is gone.
GtkWidget* engine_plugin_registrar_get_view(EnginePluginRegistrar* registrar);

// Sets the function that receives the plug-in's method calls; `destroy` frees user_data when the
// handler is replaced or the view's registry goes away.
void engine_plugin_registrar_set_method_handler(EnginePluginRegistrar* registrar,
                                                EngineMethodHandler handler, gpointer user_data,
                                                GDestroyNotify destroy);

// Sends an event with an optional payload (a floating value is taken over) to the library.
void engine_plugin_registrar_send_event(EnginePluginRegistrar* registrar, const char* event,
                                        GVariant* payload);

// The plug-ins of one view, by registration name.
G_DECLARE_FINAL_TYPE(EnginePluginRegistry, engine_plugin_registry, ENGINE, PLUGIN_REGISTRY, GObject)

// A new registrar for the plug-in registered under `name` (a new reference).
EnginePluginRegistrar* engine_plugin_registry_get_registrar_for_plugin(
    EnginePluginRegistry* registry, const char* name);

// The widget that runs the application library and hosts what it draws. The library is loaded
// and started from the main loop once the code that created the view has returned, so plug-ins
// registered right after creation are in place before the library's first call.
G_DECLARE_FINAL_TYPE(EngineView, engine_view, ENGINE, VIEW, GtkBin)

EngineView* engine_view_new(EngineProject* project);

// The view's plug-in registry (owned by the view).
EnginePluginRegistry* engine_view_get_registry(EngineView* view);

G_END_DECLS
