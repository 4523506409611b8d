#pragma once
// Engine-internal operations: the view creates and closes its plug-in registry and reads its
// project's arguments; the host interface calls plug-ins and receives their events through the
// registry.

#include "brimsolet_engine/engine.h"
#include "brimsolet_engine/host.h"

G_BEGIN_DECLS

// A registry serving `view` (held weakly).
EnginePluginRegistry* engine_plugin_registry_new(GtkWidget* view);

// Drops every plug-in handler and library listener; later calls are answered with an error.
void engine_plugin_registry_close(EnginePluginRegistry* registry);

void engine_plugin_registry_invoke(EnginePluginRegistry* registry, const char* plugin,
                                   const char* method, GVariant* args, BrimsoletReplyFunc reply,
                                   gpointer user_data);

void engine_plugin_registry_listen(EnginePluginRegistry* registry, const char* plugin,
                                   BrimsoletEventFunc on_event, gpointer user_data);

// The project's borrowed entry-point arguments, or NULL.
char** engine_project_get_entrypoint_arguments(EngineProject* project);

G_END_DECLS
