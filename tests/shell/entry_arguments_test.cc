// The runner hands the command-line arguments after the program name to the application
// library's entry, and registers the native plug-ins before the library's first call. A stand-in
// library in lib/ beside this test program plays the application library. Help, the version and
// unknown options are answered on the console, without a window.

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

TEST_F(EntryArguments, AfterTheOptionsEveryArgumentArrivesAsAFile) {
    const std::vector<std::vector<std::string>> rows = {
        {"--", "--bogus"},
        {"--encrypt", "--", "--help"},
        {"--decrypt", "--", "-", "-- -"},
        {"report.pdf", "--bogus", "--version", "-h"},
        {"", "-x"},
    };
    for (const auto& arguments : rows) {
        EXPECT_EQ(run(arguments).arguments, arguments) << arguments.back();
    }
}

TEST_F(EntryArguments, PluginsAnswerTheLibrarysFirstCalls) {
    const ProbeRecord& record = run({});
    EXPECT_EQ(record.answers, (std::vector<std::string>{"window_manager.ensureInitialized: ok",
                                                        "screen_info.getScreenInfo: ok"}));
}

// What the program answered on the console to a command line, and whether it started all the
// same (registered with the session, then a window and the library).
struct ConsoleAnswer {
    int status;
    std::string out;
    std::string err;
    bool started;
};

ConsoleAnswer answerOnConsole(std::vector<std::string> arguments) {
    std::vector<char*> argv = {const_cast<char*>("brimsolet")};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    MyApplication* app = my_application_new();
    bool started = false;
    g_signal_connect(app, "startup", G_CALLBACK(+[](GApplication*, gpointer data) {
                         *static_cast<bool*>(data) = true;
                     }),
                     &started);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status =
        g_application_run(G_APPLICATION(app), static_cast<int>(argv.size()) - 1, argv.data());
    ConsoleAnswer answer{status, testing::internal::GetCapturedStdout(),
                         testing::internal::GetCapturedStderr(), started};
    g_object_unref(app);
    return answer;
}

constexpr const char* kUsage =
    "Usage: brimsolet [--encrypt | --decrypt] [--] [FILE...]\n"
    "       brimsolet --help | --version\n";

TEST(RunnerCommandLine, HelpAndVersionArePrintedWithoutAWindow) {
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"-h"}, {"--encrypt", "--help"}, {"--help", "report.pdf"}};
    for (const auto& arguments : helps) {
        const ConsoleAnswer answer = answerOnConsole(arguments);
        EXPECT_EQ(answer.status, 0) << arguments.back();
        EXPECT_TRUE(answer.out.starts_with(kUsage)) << answer.out;
        for (const char* option : {"--encrypt", "--decrypt", "--version", "FILE..."}) {
            EXPECT_NE(answer.out.find(std::string("\n  ") + option), std::string::npos) << option;
        }
        EXPECT_EQ(answer.err, "");
        EXPECT_FALSE(answer.started) << arguments.back();
    }
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--version"}, {"--decrypt", "--version", "report.pdf.pelvar"}}) {
        const ConsoleAnswer answer = answerOnConsole(arguments);
        EXPECT_EQ(answer.status, 0) << arguments.back();
        EXPECT_TRUE(answer.out.starts_with("brimsolet ")) << answer.out;
        EXPECT_EQ(answer.out.find('\n'), answer.out.size() - 1) << answer.out;
        EXPECT_EQ(answer.err, "");
        EXPECT_FALSE(answer.started) << arguments.back();
    }
}

// Before the first FILE and "--", whatever begins with "-" and is not an option of the program
// is refused and named, never opened as a file; a value given with it, or what is no option's
// name at all, is not repeated.
TEST(RunnerCommandLine, AnUnknownOptionIsRefusedWithTheUsage) {
    const struct {
        std::vector<std::string> arguments;
        std::string named;
    } rows[] = {
        {{"--bogus"}, "'--bogus'"},
        {{"-x"}, "'-x'"},
        {{"-"}, "'-'"},
        {{"--encrypt", "--bogus", "report.pdf"}, "'--bogus'"},
        {{"--decrypt", "--encrypt", "-v", "--", "x"}, "'-v'"},
        {{"--password=very secret words"}, "'--password'"},
        {{"--display=:1"}, "'--display'"},
        {{"-\x1b]2;PWNED\x07"}, "(argument 1)"},
        {{"--encrypt", "--\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82"}, "(argument 2)"},
        {{"--encrypt", "--in\u202eput"}, "(argument 2)"},
    };
    for (const auto& row : rows) {
        const ConsoleAnswer answer = answerOnConsole(row.arguments);
        EXPECT_EQ(answer.status, 2) << row.named;
        EXPECT_EQ(answer.out, "");
        EXPECT_EQ(answer.err, "brimsolet: unknown option " + row.named + "\n" + kUsage);
        EXPECT_FALSE(answer.started) << row.named;
    }
}

}  // namespace
