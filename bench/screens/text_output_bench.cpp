// A long encrypted text (1 MB and 10 MB, one line without spaces, as the encrypted text format
// gives) put into the text screen's output field the way an action puts its result there, in the
// real widgets. Measured: the gaps between the window's frames from that moment until the whole
// text is laid out (the longest gap is how long the window was held at most), and that time
// itself. For comparison, the same text in a bare text view as one paragraph. Needs a display
// (run it under xvfb-run).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtkmm/adjustment.h>
#include <gtkmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include "gtk/app_frame.h"
#include "gtk/text_screen.h"

namespace {

using Clock = std::chrono::steady_clock;

// Base64 characters as an encrypted text has them, with its marker, without spaces.
std::string encryptedLikeText(std::size_t bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(7);
    std::string text = "q1Vn0c8mZp3Lr5Tt2wXy4A==have_a_nice_day=";
    text.reserve(bytes);
    while (text.size() < bytes) text += alphabet[rng() % 64];
    return text;
}

// Records the time of every frame the window draws.
class FrameLog {
public:
    explicit FrameLog(Gtk::Widget& widget) : widget_(widget) {
        id_ = widget_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
            frames_.push_back(Clock::now());
            return true;
        });
    }
    ~FrameLog() { widget_.remove_tick_callback(id_); }
    const std::vector<Clock::time_point>& frames() const { return frames_; }

private:
    Gtk::Widget& widget_;
    guint id_ = 0;
    std::vector<Clock::time_point> frames_;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Gaps {
    double longest = 0;
    double p99 = 0;
    int over100 = 0;
    double laidOut = 0;
};

// Runs the main loop from `start` until the view's height has stayed the same for a second (the
// whole text laid out), then sums up the gaps between frames, the first one counted from `start`.
Gaps follow(Clock::time_point start, const FrameLog& log, Gtk::TextView& view) {
    auto context = Glib::MainContext::get_default();
    auto adjustment = view.get_vadjustment();
    double height = -1;
    auto settled = Clock::now();
    Clock::time_point lastChange = start;
    while (Clock::now() - settled < std::chrono::seconds(1)) {
        context->iteration(false);
        if (adjustment->get_upper() != height) {
            height = adjustment->get_upper();
            settled = lastChange = Clock::now();
        }
    }
    std::vector<double> gaps;
    Clock::time_point previous = start;
    for (auto frame : log.frames()) {
        if (frame < start) continue;
        gaps.push_back(ms(frame - previous));
        previous = frame;
        if (frame > lastChange) break;
    }
    if (getenv("SHOW_GAPS")) {
        for (double g : gaps) fprintf(stderr, "%.0f ", g);
        fprintf(stderr, "\n");
    }
    Gaps result;
    result.laidOut = ms(lastChange - start);
    if (gaps.empty()) return result;
    std::sort(gaps.begin(), gaps.end());
    result.longest = gaps.back();
    result.p99 = gaps[gaps.size() * 99 / 100];
    result.over100 =
        static_cast<int>(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 100; }));
    return result;
}

void report(benchmark::State& state, const std::vector<Gaps>& runs) {
    Gaps worst;
    for (const auto& g : runs) {
        worst.longest = std::max(worst.longest, g.longest);
        worst.p99 = std::max(worst.p99, g.p99);
        worst.over100 = std::max(worst.over100, g.over100);
        worst.laidOut = std::max(worst.laidOut, g.laidOut);
    }
    state.counters["longest_gap_ms"] = worst.longest;
    state.counters["p99_gap_ms"] = worst.p99;
    state.counters["gaps_over_100ms"] = worst.over100;
    state.counters["laid_out_ms"] = worst.laidOut;
}

std::unique_ptr<Gtk::Window> openWindow() {
    auto window = std::make_unique<Gtk::Window>();
    window->set_default_size(1920, 1080);
    return window;
}

void pumpFor(double seconds) {
    auto context = Glib::MainContext::get_default();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) context->iteration(false);
}

// The result goes into the output field as the text screen's action puts it there.
void resultIntoTheOutputField(benchmark::State& state) {
    const std::string text = encryptedLikeText(static_cast<std::size_t>(state.range(0)));
    auto window = openWindow();
    auto* frame = Gtk::manage(new AppFrame());
    window->add(*frame);
    window->show_all();
    pumpFor(0.5);
    auto& screen = dynamic_cast<TextScreen&>(frame->screen());
    Gtk::TextView* output = nullptr;
    std::vector<Gtk::Widget*> stack{frame};
    while (!stack.empty() && !output) {
        Gtk::Widget* w = stack.back();
        stack.pop_back();
        if (auto* view = dynamic_cast<Gtk::TextView*>(w);
            view && view->get_accessible()->get_name() == "Output")
            output = view;
        if (auto* c = dynamic_cast<Gtk::Container*>(w))
            for (auto* child : c->get_children()) stack.push_back(child);
    }
    FrameLog log(*window);
    std::vector<Gaps> runs;
    for (auto _ : state) {
        screen.state().output.clear();
        pumpFor(0.3);
        const auto start = Clock::now();
        screen.state().output.setText(text);
        runs.push_back(follow(start, log, *output));
        state.SetIterationTime(runs.back().laidOut / 1000);
    }
    report(state, runs);
}
BENCHMARK(resultIntoTheOutputField)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// For comparison: the same text as one paragraph in a bare text view.
void oneParagraphInABareTextView(benchmark::State& state) {
    const std::string text = encryptedLikeText(static_cast<std::size_t>(state.range(0)));
    auto window = openWindow();
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    auto* view = Gtk::manage(new Gtk::TextView());
    view->set_wrap_mode(Gtk::WRAP_CHAR);
    scroller->add(*view);
    window->add(*scroller);
    window->show_all();
    pumpFor(0.5);
    FrameLog log(*window);
    std::vector<Gaps> runs;
    for (auto _ : state) {
        view->get_buffer()->set_text("");
        pumpFor(0.3);
        const auto start = Clock::now();
        view->get_buffer()->set_text(text);
        runs.push_back(follow(start, log, *view));
        state.SetIterationTime(runs.back().laidOut / 1000);
    }
    report(state, runs);
}
BENCHMARK(oneParagraphInABareTextView)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_text_output needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
