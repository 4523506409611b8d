#include "my_application.h"
#include "process_guard.h"

#include <pelvar/i18n.h>

int main(int argc, char** argv) {
    // The user's language, before the first text (the guard's warning, the help, an error) is
    // printed.
    pelvar::i18n::setUp();
    // Before the window and any secret exist.
    process_guard::guardProcess("brimsolet");
    MyApplication* app = my_application_new();
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
