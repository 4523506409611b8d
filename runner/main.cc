#include "my_application.h"
#include "process_guard.h"

int main(int argc, char** argv) {
    // Before the window and any secret exist.
    process_guard::guardProcess("brimsolet");
    MyApplication* app = my_application_new();
    int status = g_application_run(G_APPLICATION(app), argc, argv);
    g_object_unref(app);
    return status;
}
