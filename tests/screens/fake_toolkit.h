#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <pelvar/text.h>
#include "process_values.h"
#include "toolkit.h"

// Stand-ins for the toolkit, driven by hand from tests: a settable clock, timers that tick as the
// clock is advanced, a worker whose jobs run when the test says so, a clipboard, a window size,
// a stack of open dialogs that can be answered, a folder chooser and a navigator that record, and
// file names read and shown without the desktop's libraries.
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
    std::vector<std::function<void(std::optional<std::string_view>)>> waiting;
    bool answerAtOnce = true;

    void requestText(std::function<void(std::optional<std::string_view>)> received) override {
        if (answerAtOnce) {
            received(content);
        } else {
            waiting.push_back(std::move(received));
        }
    }
    // Whether the content was set as a secret text.
    bool secret = false;
    void setText(std::string_view text) override {
        content = std::string(text);
        secret = false;
    }
    void setSecretText(std::string_view text) override {
        content = std::string(text);
        secret = true;
    }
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
        std::function<void()> cancel;  // the wait overlay's "Cancel", if it has one

        std::string text() const { return isWait ? wait.sentence : message.body.joined(); }
        std::vector<std::string> labels() const {
            std::vector<std::string> all;
            for (auto& b : message.buttons) all.push_back(b.label);
            return all;
        }
    };

    void openMessage(toolkit::MessageDialog dialog,
                     std::function<bool(std::optional<int>)> answered) override {
        stack.push_back({false, std::move(dialog), {}, std::move(answered), {}});
    }
    void openWait(toolkit::WaitOverlay overlay, std::function<void()> cancel) override {
        stack.push_back({true, {}, std::move(overlay), {}, std::move(cancel)});
    }
    void updateWait(const toolkit::WaitProgress& progress) override {
        if (Open* open = wait()) {
            open->wait.progress = progress;
            updates.push_back(progress);
        }
    }
    void closeWait() override {
        std::erase_if(stack, [](const Open& open) { return open.isWait; });
    }
    void closeTopmost() override {
        if (!stack.empty()) stack.pop_back();
    }
    // Callbacks waiting for the window to be drawn: run at once, as by a window that draws in no
    // time, unless frames are held; then draw() runs them.
    bool holdFrames = false;
    std::vector<std::function<void()>> waitingForFrame;
    void whenDrawn(std::function<void()> next) override {
        if (holdFrames) {
            waitingForFrame.push_back(std::move(next));
        } else {
            next();
        }
    }
    // Draws a frame: runs what waited for one (not what they ask for in turn).
    void draw() {
        auto due = std::move(waitingForFrame);
        waitingForFrame.clear();
        for (auto& next : due) next();
    }
    // What screen readers were told, in order, and how many dialogs stood open at each.
    std::vector<std::string> announced;
    std::vector<std::size_t> openWhenAnnounced;
    void announce(const std::string& text) override {
        announced.push_back(text);
        openWhenAnnounced.push_back(stack.size());
    }

    const Open* top() const { return stack.empty() ? nullptr : &stack.back(); }
    // The open wait overlay, wherever it stands; none when none is open.
    Open* wait() {
        for (auto& open : stack) {
            if (open.isWait) return &open;
        }
        return nullptr;
    }
    // Presses the wait overlay's "Cancel" (as a user can wherever the overlay stands only when
    // it is on top); false when there is no such button.
    bool pressCancel() {
        if (!waitOnTop() || !stack.back().cancel) return false;
        auto cancel = stack.back().cancel;
        cancel();
        return true;
    }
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
    // Escape on the topmost dialog: a dismissible one goes as by a click outside, one with a
    // cancelling button answers with it; false when Escape does nothing there.
    bool pressEscape() {
        if (stack.empty() || stack.back().isWait) return false;
        const auto& message = stack.back().message;
        if (message.dismissible) {
            answer(std::nullopt);
        } else if (message.cancelValue) {
            answer(*message.cancelValue);
        } else {
            return false;
        }
        return true;
    }
    // Clicks outside the topmost dialog; only a dismissible one reacts.
    void clickOutside() {
        if (stack.empty() || stack.back().isWait || !stack.back().message.dismissible) return;
        answer(std::nullopt);
    }

    std::vector<Open> stack;
    // Every progress shown on a wait overlay, in order.
    std::vector<toolkit::WaitProgress> updates;

private:
    void answer(std::optional<int> value) {
        auto answered = stack.back().answered;
        auto index = stack.size() - 1;
        if (answered(value)) stack.erase(stack.begin() + static_cast<std::ptrdiff_t>(index));
    }
};

struct Folders : toolkit::FolderChooser {
    std::vector<std::function<void(std::optional<std::string>)>> waiting;
    // The folder each chooser was asked to open in (none: the home folder).
    std::vector<std::optional<std::string>> starts;
    // The title each chooser was opened with.
    std::vector<std::string> titles;
    void pickFolder(const std::string& title, const std::optional<std::string>& startFolder,
                    std::function<void(std::optional<std::string>)> chosen) override {
        titles.push_back(title);
        starts.push_back(startFolder);
        waiting.push_back(std::move(chosen));
    }
};

// File names as a desktop on UTF-8 shows and reads them, without the desktop's libraries: a name
// of valid UTF-8 is shown as it is and every byte of an ill-formed sequence as U+FFFD; a file://
// URI with no host or "localhost" names its path with the %XX escapes decoded (an escaped "/" or
// NUL names nothing); an argument that begins with a scheme is a URI, any other a path, relative
// ones joined to the working folder.
struct FileNames : toolkit::FileNames {
    std::string displayName(std::string_view bytes) const override { return displayText(bytes); }
    std::string displayText(std::string_view text) const override {
        std::string shown;
        std::span<const std::uint8_t> rest(reinterpret_cast<const std::uint8_t*>(text.data()),
                                           text.size());
        while (!rest.empty()) {
            char32_t codePoint = 0;
            const int length = pelvar::decodeUtf8Sequence(rest, codePoint);
            const std::size_t taken = length > 0 ? static_cast<std::size_t>(length) : 1;
            if (length > 0) {
                shown.append(reinterpret_cast<const char*>(rest.data()), taken);
            } else {
                shown += "\xEF\xBF\xBD";
            }
            rest = rest.subspan(taken);
        }
        return shown;
    }
    std::optional<std::string> localPathOfUri(std::string_view uri) const override {
        std::string scheme(uri.substr(0, 7));
        for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != "file://") return std::nullopt;
        const std::string_view rest = uri.substr(7);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        std::string path;
        for (std::size_t i = slash; i < rest.size(); ++i) {
            char c = rest[i];
            if (c == '%') {
                if (i + 2 >= rest.size() ||
                    !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
                    !std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
                    return std::nullopt;
                }
                c = static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
                if (c == '/') return std::nullopt;
                i += 2;
            }
            if (c == '\0') return std::nullopt;
            path += c;
        }
        return path;
    }
    std::optional<std::string> pathOfArgument(const std::string& argument,
                                              const std::string& workingDirectory) const override {
        std::size_t i = 0;
        while (i < argument.size() && (std::isalnum(static_cast<unsigned char>(argument[i])) ||
                                       (i > 0 && std::strchr("+-.", argument[i]) != nullptr))) {
            ++i;
        }
        if (i > 0 && std::isalpha(static_cast<unsigned char>(argument[0])) && i < argument.size() &&
            argument[i] == ':') {
            return localPathOfUri(argument);
        }
        return argument.starts_with('/') ? argument : workingDirectory + "/" + argument;
    }
};

struct Navigator : toolkit::Navigator {
    std::vector<toolkit::ScreenKind> requests;
    int closeRequests = 0;
    void showScreen(toolkit::ScreenKind kind) override { requests.push_back(kind); }
    void closeWindow() override { ++closeRequests; }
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
    FileNames names;
    toolkit::Context context{clock,   timers,  worker,    clipboard, window,
                             dialogs, folders, navigator, names};
};

}  // namespace fake
