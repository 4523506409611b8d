#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "process_values.h"
#include "toolkit.h"

// Stand-ins for the toolkit, driven by hand from tests: a settable clock, timers that tick as the
// clock is advanced, a worker whose jobs run when the test says so, a clipboard, a window size,
// a stack of open dialogs that can be answered, a folder chooser and a navigator that record.
namespace fake {

inline constexpr std::int64_t startMs = 1'700'000'000'000;

struct Clock : toolkit::Clock {
    std::int64_t now = startMs;
    std::int64_t nowMs() const override { return now; }
};

struct Timers : toolkit::Timers {
    struct Entry {
        std::int64_t period;
        std::int64_t next;
        std::function<void()> tick;
        bool cancelled = false;
    };
    struct Handle : toolkit::PeriodicTimer {
        std::shared_ptr<Entry> entry;
        explicit Handle(std::shared_ptr<Entry> e) : entry(std::move(e)) {}
        ~Handle() override { entry->cancelled = true; }
    };

    explicit Timers(Clock& c) : clock(c) {}

    std::unique_ptr<toolkit::PeriodicTimer> startPeriodic(std::int64_t periodMs,
                                                          std::function<void()> tick) override {
        auto entry =
            std::make_shared<Entry>(Entry{periodMs, clock.now + periodMs, std::move(tick)});
        entries.push_back(entry);
        return std::make_unique<Handle>(entry);
    }

    // Moves the clock forward by `ms`, firing every tick that falls due on the way, in time order,
    // with the clock set to the tick's moment.
    void advance(std::int64_t ms) {
        const std::int64_t end = clock.now + ms;
        for (;;) {
            std::shared_ptr<Entry> due;
            for (auto& e : entries) {
                if (!e->cancelled && e->next <= end && (!due || e->next < due->next)) due = e;
            }
            if (!due) break;
            clock.now = due->next;
            due->next += due->period;
            due->tick();
        }
        clock.now = end;
    }

    int running() const {
        return static_cast<int>(
            std::count_if(entries.begin(), entries.end(), [](auto& e) { return !e->cancelled; }));
    }

    Clock& clock;
    std::vector<std::shared_ptr<Entry>> entries;
};

struct Worker : toolkit::Worker {
    struct Job {
        std::function<void()> job;
        std::function<void()> done;
    };
    void start(std::function<void()> job, std::function<void()> done) override {
        pending.push_back({std::move(job), std::move(done)});
    }
    // Runs the oldest job and hands its result back, as the real worker would.
    void runNext() {
        Job next = std::move(pending.front());
        pending.pop_front();
        try {
            next.job();
        } catch (...) {
        }
        next.done();
    }
    void runAll() {
        while (!pending.empty()) runNext();
    }
    std::deque<Job> pending;
};

struct Clipboard : toolkit::Clipboard {
    std::optional<std::string> content;
    std::vector<std::function<void(std::optional<std::string>)>> waiting;
    bool answerAtOnce = true;

    void requestText(std::function<void(std::optional<std::string>)> received) override {
        if (answerAtOnce) {
            received(content);
        } else {
            waiting.push_back(std::move(received));
        }
    }
    void setText(const std::string& text) override { content = text; }
    void answerAll() {
        auto all = std::move(waiting);
        for (auto& received : all) received(content);
    }
};

struct Window : toolkit::WindowSize {
    int w = 1920, h = 1080;
    int width() const override { return w; }
    int height() const override { return h; }
};

struct Dialogs : toolkit::DialogHost {
    struct Open {
        bool isWait = false;
        toolkit::MessageDialog message;
        toolkit::WaitOverlay wait;
        std::function<bool(std::optional<int>)> answered;

        std::string text() const { return isWait ? wait.sentence : message.body.joined(); }
        std::vector<std::string> labels() const {
            std::vector<std::string> all;
            for (auto& b : message.buttons) all.push_back(b.label);
            return all;
        }
    };

    void openMessage(toolkit::MessageDialog dialog,
                     std::function<bool(std::optional<int>)> answered) override {
        stack.push_back({false, std::move(dialog), {}, std::move(answered)});
    }
    void openWait(toolkit::WaitOverlay overlay) override {
        stack.push_back({true, {}, std::move(overlay), {}});
    }
    void closeTopmost() override {
        if (!stack.empty()) stack.pop_back();
    }

    const Open* top() const { return stack.empty() ? nullptr : &stack.back(); }
    bool waitOnTop() const { return top() && top()->isWait; }
    // The topmost dialog's text, or "(none)" when no dialog is open.
    std::string topText() const { return top() ? top()->text() : std::string("(none)"); }

    // Presses the topmost dialog's button with this label; false when there is none.
    bool press(const std::string& label) {
        if (stack.empty() || stack.back().isWait) return false;
        for (auto& button : stack.back().message.buttons) {
            if (button.label != label) continue;
            answer(button.value);
            return true;
        }
        return false;
    }
    // Clicks outside the topmost dialog; only a dismissible one reacts.
    void clickOutside() {
        if (stack.empty() || stack.back().isWait || !stack.back().message.dismissible) return;
        answer(std::nullopt);
    }

    std::vector<Open> stack;

private:
    void answer(std::optional<int> value) {
        auto answered = stack.back().answered;
        auto index = stack.size() - 1;
        if (answered(value)) stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(index));
    }
};

struct Folders : toolkit::FolderChooser {
    std::vector<std::function<void(std::optional<std::string>)>> waiting;
    // The folder each chooser was opened in.
    std::vector<std::string> starts;
    void pickFolder(const std::string& startFolder,
                    std::function<void(std::optional<std::string>)> chosen) override {
        starts.push_back(startFolder);
        waiting.push_back(std::move(chosen));
    }
};

struct Navigator : toolkit::Navigator {
    std::vector<toolkit::ScreenKind> requests;
    void showScreen(toolkit::ScreenKind kind) override { requests.push_back(kind); }
};

// A whole fake toolkit; also puts the process-wide values back to their start values.
struct Toolkit {
    Toolkit() {
        process_values::setLastActivity(0);
        process_values::setClearOnAction(true);
        process_values::setWaitShown(false);
    }
    Clock clock;
    Timers timers{clock};
    Worker worker;
    Clipboard clipboard;
    Window window;
    Dialogs dialogs;
    Folders folders;
    Navigator navigator;
    toolkit::Context context{clock, timers, worker, clipboard, window, dialogs, folders, navigator};
};

}  // namespace fake
