#include "progress.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <pelvar/i18n.h>
#include <pelvar/shown_name.h>

namespace cli {
namespace {

// A unit of bytes, as the user's language writes it.
const char* unitName(int unit) {
    switch (unit) {
        case 0:
            // TRANSLATORS: bytes, after a number ("512 B").
            return pelvar::trc("unit", "B");
        case 1:
            return pelvar::trc("unit", "KiB");
        case 2:
            return pelvar::trc("unit", "MiB");
        case 3:
            return pelvar::trc("unit", "GiB");
        default:
            return pelvar::trc("unit", "TiB");
    }
}

// A size in the locale's form of numbers: "512 B", "1.5 MiB".
std::string sizeText(double bytes) {
    int unit = 0;
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    return pelvar::i18n::decimal(bytes, unit == 0 ? 0 : 1) + " " + unitName(unit);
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

// Whether the code point starting at `bytes` takes no column of its own: a combining mark of the
// Latin or Arabic scripts, or a mark of direction (the isolates that a translation puts around a
// value).
bool zeroWidth(std::string_view bytes) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    if (bytes.size() >= 2 && (b(0) == 0xcc || (b(0) == 0xcd && b(1) < 0xb0))) return true;
    if (bytes.size() >= 2 && b(0) == 0xd9 && ((b(1) >= 0x8b && b(1) <= 0x9f) || b(1) == 0xb0)) {
        return true;
    }
    return bytes.size() >= 3 && b(0) == 0xe2 && b(1) == 0x80 && (b(2) == 0x8e || b(2) == 0x8f);
}

bool isolate(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xe2 &&
           static_cast<unsigned char>(bytes[1]) == 0x81 &&
           static_cast<unsigned char>(bytes[2]) >= 0xa6 &&
           static_cast<unsigned char>(bytes[2]) <= 0xa9;
}

// The bytes of the character at the start of `text` (one for a byte that starts none).
std::size_t characterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    return std::min(length, text.size());
}

// The columns a line of text takes on a terminal, each character one but for the marks above.
std::size_t columns(std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); at += characterLength(text.substr(at))) {
        const std::string_view rest = text.substr(at);
        if (!zeroWidth(rest) && !isolate(rest)) ++n;
    }
    return n;
}

// The longest start of `text` that takes at most `limit` columns and ends between characters.
std::size_t columnsCut(std::string_view text, std::size_t limit) {
    std::size_t n = 0, at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        const bool takesOne = !zeroWidth(rest) && !isolate(rest);
        if (takesOne && n == limit) break;
        n += takesOne ? 1 : 0;
        at += characterLength(rest);
    }
    return at;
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

// Where standard error is written: a description of its own that does not block, where it may
// block (a pipe, a terminal) and can be opened again; else standard error itself, and then, where
// it may block (a socket, or what could not be opened again), only once poll() says it has room,
// in pieces no longer than PIPE_BUF (which a pipe takes whole or not at all).
class ErrorStream {
public:
    ErrorStream() {
        struct stat status {};
        if (::fstat(STDERR_FILENO, &status) != 0) return;
        // A file or a device that never keeps a writer waiting for a reader is written as it is
        // (a description of its own would have an offset of its own).
        if (!S_ISFIFO(status.st_mode) && !S_ISCHR(status.st_mode) && !S_ISSOCK(status.st_mode)) {
            return;
        }
        const int own = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            fd_ = own;
        } else {
            pollFirst_ = true;
        }
    }
    ~ErrorStream() {
        if (fd_ != STDERR_FILENO) ::close(fd_);
    }
    ErrorStream(const ErrorStream&) = delete;
    ErrorStream& operator=(const ErrorStream&) = delete;

    int fd() const { return fd_; }

    std::optional<std::size_t> writeNow(std::string_view text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            std::size_t piece = text.size() - done;
            if (pollFirst_) {
                pollfd room{fd_, POLLOUT, 0};
                const int ready = ::poll(&room, 1, 0);
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;  // no room now (an error or a gone reader: write says)
                piece = std::min<std::size_t>(piece, PIPE_BUF);
            }
            const ssize_t n = ::write(fd_, text.data() + done, piece);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n <= 0) return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_ = STDERR_FILENO;
    bool pollFirst_ = false;
};

const ErrorStream& errorStream() {
    static const ErrorStream stream;
    return stream;
}

// The signals that stop a batch: Ctrl+C, a polite kill, and a terminal or session that went
// away (a closed terminal window, a dropped SSH connection).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<pelvar::BatchControl*> gCancelled{nullptr};
// Whether a signal has stopped a batch: the waits on standard error are then bounded.
std::atomic<bool> gStopped{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void cancelBatch(int) {
    gStopped.store(true);
    if (pelvar::BatchControl* control = gCancelled.load()) control->cancel();
}

// How long standard_error::write may go on waiting: for ever until a signal has stopped the
// batch, then until kStoppedWait after the first wait that saw it.
class StoppedWait {
public:
    // The wait's next slice, or none when the time is up. A slice is short, so that a signal that
    // comes just before a wait begins cuts it short all the same.
    std::optional<std::chrono::milliseconds> slice() {
        constexpr std::chrono::milliseconds kSlice{100};
        if (!gStopped.load()) return kSlice;
        const auto now = std::chrono::steady_clock::now();
        const std::lock_guard lock(mutex_);
        if (!end_) end_ = now + standard_error::kStoppedWait;
        if (now >= *end_) return std::nullopt;
        return std::min<std::chrono::milliseconds>(
            kSlice, std::chrono::ceil<std::chrono::milliseconds>(*end_ - now));
    }

private:
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> end_;
};

}  // namespace

namespace standard_error {

std::optional<std::size_t> writeNow(std::string_view text) {
    return errorStream().writeNow(text);
}

bool write(std::string_view text) {
    static StoppedWait stoppedWait;
    for (;;) {
        const std::optional<std::size_t> written = writeNow(text);
        if (!written) return false;
        text.remove_prefix(*written);
        if (text.empty()) return true;
        const std::optional<std::chrono::milliseconds> slice = stoppedWait.slice();
        if (!slice) return false;
        // Until there is room, the slice is over, or a signal comes (poll is never restarted).
        pollfd room{errorStream().fd(), POLLOUT, 0};
        ::poll(&room, 1, static_cast<int>(slice->count()));
    }
}

}  // namespace standard_error

std::string ProgressLine::line(const pelvar::BatchControl::Progress& p,
                               const std::vector<std::string>& paths,
                               std::optional<std::int64_t> leftMs, std::size_t width) {
    const double fraction = p.total > 0 ? static_cast<double>(p.done) / p.total : p.finished;
    const std::size_t file = std::min(p.file, paths.empty() ? 0 : paths.size() - 1);
    // TRANSLATORS: a part done of the whole: the file being done of all files ("2 of 5"), the
    // bytes done of all bytes ("1.5 MiB of 3.0 MiB").
    const char* partOf = pelvar::tr("%s of %s");
    std::string counts = pelvar::i18n::fill(
        partOf, {std::to_string(std::min(p.file + 1, p.files)), std::to_string(p.files)});
    // Built by appending: GCC 12 at -O3 warns wrongly (-Wrestrict) on a literal + a temporary.
    std::string figures(" ");
    figures.append(pelvar::i18n::fill(partOf, {sizeText(fraction * p.bytes), sizeText(p.bytes)}));
    // The time left, once the estimate can tell it.
    if (p.cancelled) {
        // TRANSLATORS: the batch was stopped (the progress line's end).
        figures.append(", ").append(pelvar::tr("cancelled"));
    } else if (!p.finished && leftMs) {
        // TRANSLATORS: %s is the time left, "1:05" or "1:02:05".
        figures.append(", ").append(pelvar::i18n::fill(
            pelvar::tr("%s left"), {durationText(static_cast<double>(*leftMs) / 1000)}));
    }
    constexpr std::size_t kBar = 20;
    const std::size_t filled = static_cast<std::size_t>(fraction * kBar);
    std::string bar(" [");
    bar.append(filled, '#').append(kBar - filled, '-').append("]");
    std::string percent(" ");
    percent.append(std::to_string(static_cast<int>(fraction * 100))).append("%");
    std::string name = paths.empty() ? std::string() : ": " + shownName(paths[file]);
    // The name gives way first when the line is too long for the terminal.
    // The words are counted in columns (a translation may hold more than ASCII); the name in
    // bytes, which is never fewer.
    const std::size_t fixed = columns(counts) + columns(bar) + columns(percent) + columns(figures);
    if (fixed + name.size() > width) {
        name.resize(fixed + 4 < width ? pelvar::shownNameCut(name, width - fixed) : 0);
    }
    std::string text = counts + name + bar + percent + figures;
    if (columns(text) > width) text.resize(columnsCut(text, width));
    return text;
}

ProgressLine::ProgressLine(const pelvar::BatchControl& control, std::vector<std::string> paths)
    : control_(control), paths_(std::move(paths)) {
    thread_ = std::thread([this] {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (stop_.wait_for(lock, std::chrono::milliseconds(100),
                                   [this] { return stopping_; })) {
                    return;
                }
            }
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
    // The last state, and the line ended; when standard error has no room for them, they are
    // dropped like any update.
    draw();
    if (!broken_ && pending_.empty()) standard_error::writeNow("\n");
}

void ProgressLine::draw() {
    // Once standard error takes nothing more, the batch goes on without its line.
    if (broken_) return;
    // What standard error took of the last update is completed first, so that the terminal never
    // sees half an escape sequence and then another line; while it has no room, the update is
    // dropped.
    if (!pending_.empty()) {
        const std::optional<std::size_t> written = standard_error::writeNow(pending_);
        broken_ = !written;
        if (!written || *written < pending_.size()) {
            if (written) pending_.erase(0, *written);
            return;
        }
        pending_.clear();
    }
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
    const std::optional<std::size_t> written = standard_error::writeNow(text);
    broken_ = !written;
    // Nothing taken: the update is dropped; taken in part: the rest goes first next time.
    if (written && *written > 0) pending_ = text.substr(*written);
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
