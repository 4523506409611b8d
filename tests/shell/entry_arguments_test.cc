// The runner hands the command-line arguments after the program name to the application
// library's entry, and registers the native plug-ins before the library's first call. A stand-in
// library in lib/ beside this test program plays the application library.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brimsolet_engine/engine.h"
#include "display_required.h"
#include "my_application.h"
#include "probe_record.h"

namespace {

constexpr guint kWatchdogSeconds = 20;

class EntryArguments : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(gtk_init_check(nullptr, nullptr)); }

    // Runs the application with `arguments` after the program name until its window closes,
    // and returns what the stand-in library recorded.
    const ProbeRecord& run(std::vector<std::string> arguments) {
        std::vector<char*> argv = {const_cast<char*>("brimsolet")};
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        MyApplication* app = my_application_new();
        bool timedOut = false;
        struct Watch {
            MyApplication* app;
            bool* timedOut;
        } watch{app, &timedOut};
        guint watchdog = g_timeout_add_seconds(
            kWatchdogSeconds,
            [](gpointer data) -> gboolean {
                auto* w = static_cast<Watch*>(data);
                *w->timedOut = true;
                for (GList* l = gtk_application_get_windows(GTK_APPLICATION(w->app)); l;
                     l = gtk_application_get_windows(GTK_APPLICATION(w->app))) {
                    gtk_widget_destroy(GTK_WIDGET(l->data));
                }
                return G_SOURCE_REMOVE;
            },
            &watch);
        int status =
            g_application_run(G_APPLICATION(app), static_cast<int>(argv.size()) - 1, argv.data());
        if (!timedOut) g_source_remove(watchdog);
        g_object_unref(app);
        EXPECT_FALSE(timedOut) << "the window was not closed by the library";
        EXPECT_EQ(status, 0);

        EngineProject* project = engine_project_new();
        void* library = dlopen(engine_project_get_library_path(project), RTLD_NOW | RTLD_NOLOAD);
        g_object_unref(project);
        if (library == nullptr) {
            ADD_FAILURE() << "the application library was not loaded";
            static const ProbeRecord none;
            return none;
        }
        auto record = reinterpret_cast<ProbeRecordFunc>(dlsym(library, probeRecordSymbol));
        return *record();
    }
};

TEST_F(EntryArguments, TwoArgumentsArriveInTheirOrder) {
    const ProbeRecord& record = run({"second one", "--first"});
    EXPECT_TRUE(record.entered);
    EXPECT_TRUE(record.argumentsTerminated);
    EXPECT_EQ(record.arguments, (std::vector<std::string>{"second one", "--first"}));
}

TEST_F(EntryArguments, NoArgumentsGiveAnEmptyList) {
    const ProbeRecord& record = run({});
    EXPECT_TRUE(record.entered);
    EXPECT_TRUE(record.argumentsTerminated);
    EXPECT_TRUE(record.arguments.empty());
}

TEST_F(EntryArguments, PluginsAnswerTheLibrarysFirstCalls) {
    const ProbeRecord& record = run({});
    EXPECT_EQ(record.answers, (std::vector<std::string>{"window_manager.ensureInitialized: ok",
                                                        "screen_info.getScreenInfo: ok"}));
}

}  // namespace
