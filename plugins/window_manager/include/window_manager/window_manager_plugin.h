#pragma once
// Native window management for the application library: it shows, maximises, focuses and sizes
// the view's top-level window on request and reports every window event by name.

#include "brimsolet_engine/engine.h"

G_BEGIN_DECLS

// The name under which the plug-in is registered and called.
#define WINDOW_MANAGER_PLUGIN_NAME "window_manager"

void window_manager_plugin_register_with_registrar(EnginePluginRegistrar* registrar);

G_END_DECLS
