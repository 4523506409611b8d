// The screen-information plug-in: answers "getScreenInfo" with (width, height, scale), the
// logical size of the monitor that shows the view (the first monitor before the view is shown)
// and its scale factor.

#include "screen_info/screen_info_plugin.h"

namespace {

GdkMonitor* monitor_of(GtkWidget* view) {
    GdkDisplay* display =
        view != nullptr ? gtk_widget_get_display(view) : gdk_display_get_default();
    if (display == nullptr) return nullptr;
    GdkWindow* window = view != nullptr ? gtk_widget_get_window(view) : nullptr;
    if (window != nullptr) return gdk_display_get_monitor_at_window(display, window);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    return primary != nullptr ? primary : gdk_display_get_monitor(display, 0);
}

void handle_call(EngineMethodCall* call, gpointer user_data) {
    auto* registrar = ENGINE_PLUGIN_REGISTRAR(user_data);
    if (g_strcmp0(engine_method_call_get_name(call), "getScreenInfo") != 0) {
        engine_method_call_respond_error(call, "unknown method");
        return;
    }
    GdkMonitor* monitor = monitor_of(engine_plugin_registrar_get_view(registrar));
    if (monitor == nullptr) {
        engine_method_call_respond_error(call, "no screen");
        return;
    }
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    double scale = gdk_monitor_get_scale_factor(monitor);
    engine_method_call_respond(call, g_variant_new("(iid)", area.width, area.height, scale));
}

}  // namespace

void screen_info_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
    engine_plugin_registrar_set_method_handler(registrar, handle_call, g_object_ref(registrar),
                                               g_object_unref);
}
