#pragma once

#include <gtk/gtk.h>

G_BEGIN_DECLS

// The program's GTK application: it owns the process's single window, in which the engine runs
// the application library.
G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// A new application object (a new reference owned by the caller).
MyApplication* my_application_new(void);

// Whether the window gets a header bar (TRUE) or the window manager's classic title bar (FALSE):
// only an X11 screen whose window manager is not "GNOME Shell" (or has no name) gets the latter.
gboolean my_application_use_header_bar(gboolean is_x11, const gchar* window_manager_name);

G_END_DECLS
