// The application library to run and the arguments for its entry.

#include "internal.h"

struct _EngineProject {
    GObject parent_instance;
    gchar* library_path;
    char** arguments;  // borrowed from the project's creator
};

G_DEFINE_TYPE(EngineProject, engine_project, G_TYPE_OBJECT)

static void engine_project_finalize(GObject* object) {
    EngineProject* self = ENGINE_PROJECT(object);
    g_free(self->library_path);
    G_OBJECT_CLASS(engine_project_parent_class)->finalize(object);
}

static void engine_project_class_init(EngineProjectClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = engine_project_finalize;
}

static void engine_project_init(EngineProject*) {}

// The application library beside the running executable: in lib/ (the bundle) or, when that
// holds none, in the installed layout's library folder (bin/../lib/brimsolet). The path of the
// first is kept when neither exists, so that the failure names where the bundle looks.
static gchar* library_beside_executable() {
    g_autofree gchar* executable = g_file_read_link("/proc/self/exe", nullptr);
    g_autofree gchar* folder =
        executable != nullptr ? g_path_get_dirname(executable) : g_get_current_dir();
    g_autofree gchar* in_bundle =
        g_build_filename(folder, "lib", BRIMSOLET_APP_LIBRARY_NAME, nullptr);
    if (g_file_test(in_bundle, G_FILE_TEST_EXISTS)) return g_steal_pointer(&in_bundle);
    g_autofree gchar* installed = g_build_filename(folder, BRIMSOLET_INSTALLED_LIBRARY_DIR,
                                                   BRIMSOLET_APP_LIBRARY_NAME, nullptr);
    return g_file_test(installed, G_FILE_TEST_EXISTS) ? g_steal_pointer(&installed)
                                                      : g_steal_pointer(&in_bundle);
}

EngineProject* engine_project_new(void) {
    EngineProject* self = ENGINE_PROJECT(g_object_new(engine_project_get_type(), nullptr));
    self->library_path = library_beside_executable();
    return self;
}

const char* engine_project_get_library_path(EngineProject* project) {
    g_return_val_if_fail(ENGINE_IS_PROJECT(project), nullptr);
    return project->library_path;
}

void engine_project_set_entrypoint_arguments(EngineProject* project, char** arguments) {
    g_return_if_fail(ENGINE_IS_PROJECT(project));
    project->arguments = arguments;
}

char** engine_project_get_entrypoint_arguments(EngineProject* project) {
    return project->arguments;
}
