// A long text (1 MB and 10 MB) encrypted and decrypted from the text screen's real window, from
// the press on "Encrypt" or "Decrypt" until the result is in the output field and laid out.
// Measured: the longest time the main loop was held (the largest gap between the ticks of a
// high-priority timeout that asks to run every millisecond; and, since on a shared machine a gap
// also holds the time the thread waited for a processor, the most processor time the main thread
// used within one gap: the program's own work), and when, counted from the press,
// the wait overlay was first drawn, the output field was first drawn with the result, and screen
// readers were told the outcome. The first* benchmarks measure the very first press in a process
// of its own each time (what the program loads on first use costs there); the others press again
// and again in one process. Needs a display (run it under xvfb-run, inside dbus-run-session).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <glibmm/main.h>
#include <glibmm/spawn.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/main.h>
#include <gtkmm/textview.h>
#include <gtkmm/window.h>

#include "gtk/app_frame.h"
#include "gtk/text_screen.h"
#include "process_values.h"
#include "text_functions.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPassword = "a benchmark password of some length";

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The processor time this thread (the main loop's) has used, in milliseconds.
double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Text as people paste it: words of several scripts, sentences, paragraphs of a few hundred
// characters, now and then a long one.
std::string plainText(std::size_t bytes) {
    static const char* const words[] = {
        "the",  "encrypted", "Schlüssel", "naïve", "mot",  "пароль", "текст",    "κείμενο", "كلمة",
        "שלום", "文字",      "暗号",      "비밀",  "ज्ञान", "ñandú",  "straße",   "𝒳𝒴",      "🙂",
        "café", "data",      "letter",    "a",     "of",   "and",    "brimsolet"};
    std::mt19937 rng(11);
    std::string text;
    text.reserve(bytes + 64);
    std::size_t paragraph = 0;
    while (text.size() < bytes) {
        text += words[rng() % std::size(words)];
        paragraph += 1;
        if (paragraph % 97 == 0 && rng() % 5 != 0) {
            text += ".\n\n";
        } else if (paragraph % 13 == 0) {
            text += ". ";
        } else {
            text += ' ';
        }
    }
    text.resize(bytes);
    // No cut UTF-8 sequence at the end.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

// The encrypted form of `plain`, as the text screen's core makes it.
std::string encryptedText(const std::string& plain) {
    pelvar::WipedText input;
    pelvar::LockedText password;
    if (!pelvar::appendDecodedUtf8(plain, input) || !pelvar::appendDecodedUtf8(kPassword, password))
        return {};
    auto result = TextCipher::core().encrypt({std::move(input), std::move(password)});
    return pelvar::encodeUtf8(result.text);
}

template <class W>
W* findNamed(Gtk::Widget& root, const std::string& name) {
    if (auto* typed = dynamic_cast<W*>(&root)) {
        auto accessible = root.get_accessible();
        if (accessible && accessible->get_name() == name) return typed;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (auto* child : container->get_children()) {
            if (auto* found = findNamed<W>(*child, name)) return found;
        }
    }
    return nullptr;
}

void pumpFor(double seconds) {
    auto context = Glib::MainContext::get_default();
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) context->iteration(false);
}

// What one run saw, in milliseconds from the press.
struct Run {
    double longestStall = 0;
    double longestBusy = 0;  // the main thread's processor time within one gap
    double overlayDrawn = -1;
    double outputDrawn = -1;
    double announced = -1;
    double done = 0;
};

// Watches the main loop and the window while a run goes on.
class Watch {
public:
    Watch(Gtk::Window& window, AppFrame& frame, Gtk::TextView& output, Gtk::Widget& announcer)
        : frame_(frame) {
        ticker_ = Glib::signal_timeout().connect(
            [this] {
                tick();
                return true;
            },
            1, G_PRIORITY_HIGH);
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
        painted_ = g_signal_connect_swapped(
            clock, "after-paint", G_CALLBACK(+[](Watch* self) { self->painted(); }), this);
        clock_ = clock;
        outputChanged_ = output.get_buffer()->signal_changed().connect([this] { outputChanged(); });
        announcer_ = gtk_widget_get_accessible(announcer.gobj());
        described_ = g_signal_connect_swapped(
            announcer_, "property-change::accessible-description", G_CALLBACK(+[](Watch* self) {
                // The outcome, not the button's own description coming back.
                const char* text = atk_object_get_description(self->announcer_);
                if (self->start_ && !self->announced_ && text &&
                    std::string_view(text).ends_with(" in Output"))
                    self->announced_ = Clock::now();
            }),
            this);
    }
    ~Watch() {
        ticker_.disconnect();
        g_signal_handler_disconnect(clock_, painted_);
        g_signal_handler_disconnect(announcer_, described_);
        outputChanged_.disconnect();
    }

    void begin() {
        start_ = Clock::now();
        lastTick_ = *start_;
        lastCpu_ = threadCpuMs();
        longest_ = {};
        longestBusy_ = 0;
        overlay_ = output_ = announced_ = std::nullopt;
        outputPending_ = false;
    }
    Run end(Clock::time_point done) {
        auto since = [this](const std::optional<Clock::time_point>& t) {
            return t ? ms(*t - *start_) : -1.0;
        };
        Run run;
        run.longestStall = ms(longest_);
        run.longestBusy = longestBusy_;
        run.overlayDrawn = since(overlay_);
        run.outputDrawn = since(output_);
        run.announced = since(announced_);
        run.done = ms(done - *start_);
        start_.reset();
        return run;
    }

private:
    void tick() {
        const auto now = Clock::now();
        const double cpu = threadCpuMs();
        const double busy = cpu - lastCpu_;
        if (start_) {
            longest_ = std::max(longest_, now - lastTick_);
            longestBusy_ = std::max(longestBusy_, busy);
        }
        if (start_ && std::getenv("SHOW_STALLS") && now - lastTick_ > std::chrono::milliseconds(40))
            std::fprintf(stderr, "  stall of %.0f ms (busy %.0f) ending at %.0f ms\n",
                         ms(now - lastTick_), busy, ms(now - *start_));
        lastCpu_ = cpu;
        lastTick_ = now;
    }
    void painted() {
        if (!start_) return;
        if (!overlay_ && frame_.openDialogs() > 0) overlay_ = Clock::now();
        if (outputPending_ && !output_) output_ = Clock::now();
    }
    void outputChanged() {
        if (start_) outputPending_ = true;
    }

    AppFrame& frame_;
    sigc::connection ticker_;
    sigc::connection outputChanged_;
    GdkFrameClock* clock_ = nullptr;
    gulong painted_ = 0;
    AtkObject* announcer_ = nullptr;
    gulong described_ = 0;
    std::optional<Clock::time_point> start_;
    Clock::time_point lastTick_;
    Clock::duration longest_{};
    double lastCpu_ = 0;
    double longestBusy_ = 0;
    std::optional<Clock::time_point> overlay_, output_, announced_;
    bool outputPending_ = false;
};

// Runs the main loop until `started` holds, the screen is no longer busy and the field's height
// has stayed the same for a second (the whole text laid out); returns when that began.
Clock::time_point settle(TextFunctionsState& state, Gtk::TextView& output,
                         const bool& started = true) {
    auto context = Glib::MainContext::get_default();
    auto adjustment = output.get_vadjustment();
    double height = -1;
    auto lastChange = Clock::now();
    while (!started || state.busy() || Clock::now() - lastChange < std::chrono::seconds(1)) {
        context->iteration(false);
        if (!started || state.busy() || adjustment->get_upper() != height) {
            height = adjustment->get_upper();
            lastChange = Clock::now();
        }
    }
    return lastChange;
}

struct Screen {
    std::unique_ptr<Gtk::Window> window;
    AppFrame* frame = nullptr;
    TextFunctionsState* state = nullptr;
    Gtk::TextView* input = nullptr;
    Gtk::TextView* output = nullptr;
};

Screen openScreen() {
    Screen screen;
    screen.window = std::make_unique<Gtk::Window>();
    screen.window->set_default_size(1920, 1080);
    screen.frame = Gtk::manage(new AppFrame());
    screen.window->add(*screen.frame);
    screen.window->show_all();
    pumpFor(0.5);
    screen.state = &dynamic_cast<TextScreen&>(screen.frame->screen()).state();
    screen.input = findNamed<Gtk::TextView>(*screen.frame, "Input");
    screen.output = findNamed<Gtk::TextView>(*screen.frame, "Output");
    return screen;
}

void report(benchmark::State& state, const std::vector<Run>& runs) {
    Run worst;
    for (const auto& run : runs) {
        worst.longestStall = std::max(worst.longestStall, run.longestStall);
        worst.longestBusy = std::max(worst.longestBusy, run.longestBusy);
        worst.overlayDrawn = std::max(worst.overlayDrawn, run.overlayDrawn);
        worst.outputDrawn = std::max(worst.outputDrawn, run.outputDrawn);
        worst.announced = std::max(worst.announced, run.announced);
    }
    state.counters["longest_stall_ms"] = worst.longestStall;
    state.counters["longest_busy_ms"] = worst.longestBusy;
    state.counters["overlay_drawn_ms"] = worst.overlayDrawn;
    state.counters["output_drawn_ms"] = worst.outputDrawn;
    state.counters["announced_ms"] = worst.announced;
    if (std::getenv("SHOW_RUNS")) {
        for (const auto& run : runs) {
            std::fprintf(
                stderr,
                "stall %.0f (busy %.0f), overlay drawn %.0f, output drawn %.0f, announced %.0f, "
                "laid out %.0f ms\n",
                run.longestStall, run.longestBusy, run.overlayDrawn, run.outputDrawn, run.announced,
                run.done);
        }
    }
}

// The text on the field before the press: `plain`, or its encrypted form for decrypting.
std::string inputFor(bool encrypt, std::size_t bytes) {
    const std::string plain = plainText(bytes);
    return encrypt ? plain : encryptedText(plain);
}

// One press of the button on `input`, from the field holding it laid out until the result is;
// none when no result came.
std::optional<Run> pressOnce(
    Screen& screen, Gtk::Button& button, const std::string& input,
    const std::function<void()>& pressing = [] {}) {
    screen.state->output.clear();
    screen.state->input.setText(input);
    screen.state->head.password.setText(kPassword);
    screen.state->head.check.setText(kPassword);
    button.grab_focus();
    settle(*screen.state, *screen.input);
    Watch watch(*screen.window, *screen.frame, *screen.output, button);
    pumpFor(0.2);
    pressing();
    // The press, from the main loop, as a key press on the focused button comes (at the
    // priority of the display's events, ahead of GTK's laying out of a long text).
    bool pressed = false;
    Glib::signal_idle().connect_once(
        [&] {
            pressed = true;
            watch.begin();
            const auto start = Clock::now();
            button.clicked();
            if (std::getenv("SHOW_STALLS"))
                std::fprintf(stderr, "  the press took %.0f ms\n", ms(Clock::now() - start));
        },
        Glib::PRIORITY_DEFAULT);
    const auto done = settle(*screen.state, *screen.output, pressed);
    Run run = watch.end(done);
    if (screen.state->output.empty()) {
        std::fprintf(stderr, "no result; %zu dialogs open\n", screen.frame->openDialogs());
        return std::nullopt;
    }
    return run;
}

// The whole action from the press of its button, `encrypt` or not, on a text of range(0) bytes,
// again and again in this process: each run after the first finds what the first loaded.
void pressAndWait(benchmark::State& state, bool encrypt) {
    const std::string input = inputFor(encrypt, static_cast<std::size_t>(state.range(0)));
    Screen screen = openScreen();
    auto* button = findNamed<Gtk::Button>(*screen.frame, encrypt ? "Encrypt" : "Decrypt");
    if (!button || !screen.input || !screen.output) {
        state.SkipWithError("the text screen's widgets were not found");
        return;
    }
    process_values::setClearOnAction(true);
    std::vector<Run> runs;
    for (auto _ : state) {
        state.PauseTiming();
        const auto run = pressOnce(screen, *button, input, [&] { state.ResumeTiming(); });
        if (!run) {
            state.SkipWithError("no result in the output field");
            break;
        }
        runs.push_back(*run);
        state.SetIterationTime(run->done / 1000);
    }
    report(state, runs);
}

void encryptText(benchmark::State& state) {
    pressAndWait(state, true);
}
void decryptText(benchmark::State& state) {
    pressAndWait(state, false);
}

// How this program asks itself, started anew, for one first run.
constexpr std::string_view kFirstRunOption = "--first-run=";

// The process's very first press of the button, in a process of its own each time: what loads
// on first use shows here and only here.
void firstPressAndWait(benchmark::State& state, bool encrypt) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<Run> runs;
    for (auto _ : state) {
        std::vector<std::string> argv{self, std::string(kFirstRunOption) +
                                                (encrypt ? "encrypt:" : "decrypt:") +
                                                std::to_string(state.range(0))};
        std::string out;
        int status = 0;
        try {
            Glib::spawn_sync("", argv, Glib::SPAWN_DEFAULT, {}, &out, nullptr, &status);
        } catch (const Glib::Error& error) {
            state.SkipWithError(("the first run could not start: " + error.what()).c_str());
            break;
        }
        Run run;
        if (status != 0 || std::sscanf(out.c_str(), "first run %lf %lf %lf %lf %lf %lf",
                                       &run.longestStall, &run.longestBusy, &run.overlayDrawn,
                                       &run.outputDrawn, &run.announced, &run.done) != 6) {
            state.SkipWithError("the first run gave no result");
            break;
        }
        runs.push_back(run);
        state.SetIterationTime(run.done / 1000);
    }
    report(state, runs);
}

void firstEncryptText(benchmark::State& state) {
    firstPressAndWait(state, true);
}
void firstDecryptText(benchmark::State& state) {
    firstPressAndWait(state, false);
}

// The process asked for one first run ("encrypt:BYTES" or "decrypt:BYTES"): prints it on
// standard output; 1 when it had no result.
int firstRun(std::string_view what) {
    const bool encrypt = what.starts_with("encrypt:");
    const std::size_t bytes = std::strtoull(what.substr(what.find(':') + 1).data(), nullptr, 10);
    const std::string input = inputFor(encrypt, bytes);
    Screen screen = openScreen();
    auto* button = findNamed<Gtk::Button>(*screen.frame, encrypt ? "Encrypt" : "Decrypt");
    if (!button || !screen.input || !screen.output) return 1;
    process_values::setClearOnAction(true);
    const auto run = pressOnce(screen, *button, input);
    if (!run) return 1;
    std::printf("first run %f %f %f %f %f %f\n", run->longestStall, run->longestBusy,
                run->overlayDrawn, run->outputDrawn, run->announced, run->done);
    return 0;
}

BENCHMARK(encryptText)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(decryptText)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Iterations(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Each in fresh processes, a few seconds each.
BENCHMARK(firstEncryptText)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(firstDecryptText)
    ->Arg(1'000'000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const bool first = argc == 2 && std::string_view(argv[1]).starts_with(kFirstRunOption);
    if (!first) benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_text_stalls needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    if (first) return firstRun(std::string_view(argv[1]).substr(kFirstRunOption.size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
