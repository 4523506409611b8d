#pragma once

#include "brimsolet_engine/engine.h"

G_BEGIN_DECLS

// Registers the native plug-ins with one view's plug-in registry.
void fl_register_plugins(EnginePluginRegistry* registry);

G_END_DECLS
