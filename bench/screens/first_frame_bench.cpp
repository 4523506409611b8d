// From the start of the program to its first painted frame. Each run starts a new process of this
// benchmark that is the program (the runner's application with the real engine, plug-ins and
// application library from lib/ beside it) and follows its window: when the window is mapped,
// and which frames it paints before the screen's content is in it (blank frames; a mapped window
// that has painted nothing yet shows black or leftover pixels). The run ends at the first frame
// painted with the content. Needs a display with a window manager: run it under
// tests/support/desktop_session.sh (inside dbus-run-session).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>

#include "my_application.h"

extern char** environ;

namespace {

constexpr const char* kChildFlag = "--first-frame-child";
constexpr int kChildTimeoutSeconds = 20;

long long nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// ---- The program, followed from inside ----

struct Watch {
    long long mapped = 0;
    int blankFrames = 0;
    bool done = false;
};
Watch watch;

bool hasContent(GtkWindow* window) {
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    if (view == nullptr || !GTK_IS_BIN(view)) return false;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(view));
    return content != nullptr && gtk_widget_get_visible(content);
}

void onAfterPaint(GdkFrameClock*, gpointer data) {
    auto* window = GTK_WINDOW(data);
    if (watch.done || !gtk_widget_get_mapped(GTK_WIDGET(window))) return;
    if (!hasContent(window)) {
        ++watch.blankFrames;
        return;
    }
    watch.done = true;
    std::printf("%lld %lld %d\n", watch.mapped, nowNs(), watch.blankFrames);
    std::fflush(stdout);
    g_idle_add(
        [](gpointer w) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(w));
            return G_SOURCE_REMOVE;
        },
        window);
}

gboolean onMap(GtkWidget*, GdkEvent*, gpointer) {
    if (watch.mapped == 0) watch.mapped = nowNs();
    return FALSE;
}

void onRealize(GtkWidget* window, gpointer) {
    GdkFrameClock* clock = gdk_window_get_frame_clock(gtk_widget_get_window(window));
    g_signal_connect(clock, "after-paint", G_CALLBACK(onAfterPaint), window);
}

void onWindowAdded(GtkApplication*, GtkWindow* window, gpointer) {
    g_signal_connect(window, "realize", G_CALLBACK(onRealize), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(onMap), nullptr);
}

int runProgram(char* programName) {
    alarm(kChildTimeoutSeconds);
    MyApplication* app = my_application_new();
    g_signal_connect(app, "window-added", G_CALLBACK(onWindowAdded), nullptr);
    char* argv[] = {programName, nullptr};
    const int status = g_application_run(G_APPLICATION(app), 1, argv);
    g_object_unref(app);
    return status;
}

// ---- The benchmark ----

struct Run {
    bool ok = false;
    double mappedMs = 0;
    double paintedMs = 0;
    int blankFrames = 0;
};

Run startOnce() {
    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char flag[64];
    std::snprintf(flag, sizeof flag, "%s", kChildFlag);
    char* argv[] = {self, flag, nullptr};
    const long long start = nowNs();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    Run run;
    if (spawned == 0) {
        char line[128] = {};
        FILE* in = fdopen(out[0], "r");
        long long mapped = 0, painted = 0;
        if (in && std::fgets(line, sizeof line, in) &&
            std::sscanf(line, "%lld %lld %d", &mapped, &painted, &run.blankFrames) == 3) {
            run.ok = true;
            run.mappedMs = (mapped - start) / 1e6;
            run.paintedMs = (painted - start) / 1e6;
        }
        if (in) std::fclose(in);
        int status = 0;
        waitpid(pid, &status, 0);
    } else {
        close(out[0]);
    }
    return run;
}

void startToFirstPaintedFrame(benchmark::State& state) {
    double mapped = 0, slowest = 0, worstBlank = 0;
    int runs = 0;
    for (auto _ : state) {
        Run run = startOnce();
        if (!run.ok) {
            state.SkipWithError("the program painted no frame");
            break;
        }
        state.SetIterationTime(run.paintedMs / 1000);
        mapped += run.mappedMs;
        slowest = std::max(slowest, run.paintedMs);
        worstBlank = std::max(worstBlank, static_cast<double>(run.blankFrames));
        ++runs;
    }
    if (runs > 0) state.counters["mapped_ms"] = mapped / runs;
    state.counters["slowest_ms"] = slowest;
    state.counters["blank_frames_max"] = worstBlank;
}
BENCHMARK(startToFirstPaintedFrame)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], kChildFlag) == 0) return runProgram(argv[0]);
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_first_frame needs a display (see the comment at its top)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
