#pragma once
// Screen information for the application library: the size and scale of the screen that shows
// the view.

#include "brimsolet_engine/engine.h"

G_BEGIN_DECLS

// The name under which the plug-in is registered and called.
#define SCREEN_INFO_PLUGIN_NAME "screen_info"

void screen_info_plugin_register_with_registrar(EnginePluginRegistrar* registrar);

G_END_DECLS
