#pragma once
// What the engine hands to the application library it loads: a single C entry receives a host
// description with the entry-point arguments, the container to draw into, and a channel to the
// native plug-ins. Everything here is used on the GTK main thread only.

#include <gtk/gtk.h>

G_BEGIN_DECLS

// Name under which the application library exports its entry (extern "C").
#define BRIMSOLET_APP_ENTRY_NAME "brimsolet_app_main"

// File name of the application library, looked up in lib/ beside the executable, or in the
// installed layout's bin/../lib/brimsolet/.
#define BRIMSOLET_APP_LIBRARY_NAME "libbrimsolet_app.so"

// The answer to one plug-in method call. On success ok is TRUE and result holds the method's
// value (NULL when it has none); on failure ok is FALSE and error says why. result and error are
// lent for the duration of the call only.
typedef void (*BrimsoletReplyFunc)(gboolean ok, GVariant* result, const char* error,
                                   gpointer user_data);

// One event of a plug-in: its name and an optional payload, lent for the duration of the call.
typedef void (*BrimsoletEventFunc)(const char* event, GVariant* payload, gpointer user_data);

typedef struct {
    // The entry-point arguments (the program name is not among them): argc strings, then NULL.
    // With no arguments argc is 0 and argv holds only the NULL.
    int argc;
    const char* const* argv;

    // The container the library puts its widgets into. It takes one child, which fills it.
    GtkContainer* surface;

    // Engine state to pass back to the two functions below; valid while the process runs.
    gpointer context;

    // Calls `method` of the plug-in registered under `plugin` with `args` (may be NULL; the
    // engine takes its own reference, so a floating value is not accepted). `reply` is called
    // exactly once, always later from the main loop, never from inside invoke.
    void (*invoke)(gpointer context, const char* plugin, const char* method, GVariant* args,
                   BrimsoletReplyFunc reply, gpointer user_data);

    // Makes `on_event` the receiver of every event the plug-in sends (it replaces an earlier one).
    void (*listen)(gpointer context, const char* plugin, BrimsoletEventFunc on_event,
                   gpointer user_data);
} BrimsoletHost;

// The entry's type. It returns 0 when the library has started.
typedef int (*BrimsoletAppEntry)(const BrimsoletHost* host);

G_END_DECLS
