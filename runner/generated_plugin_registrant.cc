/*
 * Fetches a registrar from the given registry under each of two plug-in names and passes it to
 * that plug-in's own register function.
 */
#include "generated_plugin_registrant.h"

#include "screen_info/screen_info_plugin.h"
#include "window_manager/window_manager_plugin.h"

void fl_register_plugins(EnginePluginRegistry* registry) {
    EnginePluginRegistrar* screen_info_registrar =
        engine_plugin_registry_get_registrar_for_plugin(registry, SCREEN_INFO_PLUGIN_NAME);
    screen_info_plugin_register_with_registrar(screen_info_registrar);
    EnginePluginRegistrar* window_manager_registrar =
        engine_plugin_registry_get_registrar_for_plugin(registry, WINDOW_MANAGER_PLUGIN_NAME);
    window_manager_plugin_register_with_registrar(window_manager_registrar);
    // Both registrars are released only once the two plug-ins have registered through them.
    g_object_unref(window_manager_registrar);
    g_object_unref(screen_info_registrar);
}
