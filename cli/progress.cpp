#include "progress.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <pelvar/shown_name.h>

namespace cli {
namespace {

std::string sizeText(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}

std::string durationText(double seconds) {
    const long s = std::lround(seconds);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

// A file's name as a terminal can show it on one line, in the shown form of the report.
std::string shownName(const std::string& path) {
    const std::size_t end = path.find_last_not_of('/');
    const std::size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    return pelvar::shownName(path.substr(slash == std::string::npos ? 0 : slash + 1,
                                         end == std::string::npos ? 0 : end - slash));
}

std::size_t terminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

// False when standard error takes no more (closed, a pipe whose reader is gone, full).
bool writeAll(const std::string& text) {
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The signals that stop a batch: Ctrl+C, a polite kill, and a terminal or session that went
// away (a closed terminal window, a dropped SSH connection).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<pelvar::BatchControl*> gCancelled{nullptr};

extern "C" void cancelBatch(int) {
    if (pelvar::BatchControl* control = gCancelled.load()) control->cancel();
}

}  // namespace

std::string ProgressLine::line(const pelvar::BatchControl::Progress& p,
                               const std::vector<std::string>& paths,
                               std::optional<std::int64_t> leftMs, std::size_t width) {
    const double fraction = p.total > 0 ? static_cast<double>(p.done) / p.total : p.finished;
    const std::size_t file = std::min(p.file, paths.empty() ? 0 : paths.size() - 1);
    std::string counts =
        std::to_string(std::min(p.file + 1, p.files)) + " of " + std::to_string(p.files);
    // Built by appending: GCC 12 at -O3 warns wrongly (-Wrestrict) on a literal + a temporary.
    std::string figures(" ");
    figures.append(sizeText(fraction * p.bytes)).append(" of ").append(sizeText(p.bytes));
    // The time left, once the estimate can tell it.
    if (p.cancelled) {
        figures += ", cancelled";
    } else if (!p.finished && leftMs) {
        figures += ", " + durationText(static_cast<double>(*leftMs) / 1000) + " left";
    }
    constexpr std::size_t kBar = 20;
    const std::size_t filled = static_cast<std::size_t>(fraction * kBar);
    std::string bar(" [");
    bar.append(filled, '#').append(kBar - filled, '-').append("]");
    std::string percent(" ");
    percent.append(std::to_string(static_cast<int>(fraction * 100))).append("%");
    std::string name = paths.empty() ? std::string() : ": " + shownName(paths[file]);
    // The name gives way first when the line is too long for the terminal.
    const std::size_t fixed = counts.size() + bar.size() + percent.size() + figures.size();
    if (fixed + name.size() > width) {
        name.resize(fixed + 4 < width ? pelvar::shownNameCut(name, width - fixed) : 0);
    }
    std::string text = counts + name + bar + percent + figures;
    if (text.size() > width) text.resize(width);
    return text;
}

ProgressLine::ProgressLine(const pelvar::BatchControl& control, std::vector<std::string> paths)
    : control_(control), paths_(std::move(paths)) {
    thread_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (
            !stop_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; })) {
            draw();
        }
    });
}

ProgressLine::~ProgressLine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
    draw();
    if (!broken_) writeAll("\n");
}

void ProgressLine::draw() {
    // Once standard error takes nothing more, the batch goes on without its line.
    if (broken_) return;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start_);
    const pelvar::BatchControl::Progress progress = control_.progress();
    const std::optional<std::int64_t> leftMs =
        estimate_.estimate(progress.done, progress.total, elapsed.count());
    const std::size_t width = terminalWidth();
    // Carriage return, the line, and the rest of the old line cleared.
    std::string text("\r");
    text.append(line(progress, paths_, leftMs, width > 1 ? width - 1 : width));
    text.append("\x1b[K");
    broken_ = !writeAll(text);
}

CancelOnSignals::CancelOnSignals(pelvar::BatchControl& control) {
    gCancelled.store(&control);
    struct sigaction action {};
    action.sa_handler = cancelBatch;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

CancelOnSignals::~CancelOnSignals() {
    // A batch stopped by a signal is over but for the exit: a further signal, which would end the
    // program by that signal instead of with the cancelled batch's status, is ignored.
    const pelvar::BatchControl* control = gCancelled.load();
    struct sigaction action {};
    action.sa_handler = control != nullptr && control->cancelled() ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
    gCancelled.store(nullptr);
}

}  // namespace cli
