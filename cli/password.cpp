#include "password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>
#include <span>

#include <pelvar/i18n.h>
#include <pelvar/messages.h>
#include <pelvar/secure.h>
#include <pelvar/utf8.h>

namespace cli {
namespace {

using pelvar::LockedBytes;
using pelvar::LockedText;

using pelvar::tr;
using pelvar::i18n::fill;

// TRANSLATORS: said of a password's source (a file, a descriptor, the terminal).
constexpr const char* kNotUtf8 = pelvar::marked("not valid UTF-8");

// Reads up to end of file (or up to and without a line feed when `oneLine`), straight into the
// secure heap, and no further than a password can need: a source that holds more, or whose bytes
// are not UTF-8, is refused as soon as that shows, so that /dev/zero or an endless pipe costs
// nothing. Returns why it failed.
std::optional<std::string> readBounded(int fd, LockedBytes& into, bool oneLine) {
    into.clear();
    into.reserve(kPasswordSourceLimit + 1);
    pelvar::Utf8Decoder utf8;  // has seen every byte read so far
    for (;;) {
        const std::size_t had = into.size();
        into.resize(oneLine ? had + 1 : kPasswordSourceLimit + 1);
        const ssize_t n = ::read(fd, into.data() + had, into.size() - had);
        const int error = errno;
        into.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && error == EINTR) continue;
        if (n < 0) return pelvar::messages::systemErrorText(error);
        // The end of the source, or of the line (whose line feed is left out): the bytes read
        // must end between two characters.
        if (n == 0 || (oneLine && into.back() == '\n')) {
            if (n > 0) into.pop_back();
            if (!utf8.betweenCharacters()) return std::string(tr(kNotUtf8));
            return std::nullopt;
        }
        if (!utf8.feed(std::span(into).subspan(had)).wellFormed()) return std::string(tr(kNotUtf8));
        if (into.size() > kPasswordSourceLimit) {
            // TRANSLATORS: %s is the most bytes a password's source may hold (4096).
            return fill(
                tr("longer than %s bytes, which no password of at most 100 characters needs"),
                {std::to_string(kPasswordSourceLimit)});
        }
    }
}

std::optional<std::string> decodeInto(const LockedBytes& bytes, LockedText& text) {
    text.clear();
    if (!pelvar::appendDecodedUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                   text)) {
        text.clear();
        return std::string(tr(kNotUtf8));
    }
    return std::nullopt;
}

// The terminal's settings while echo is off, put back by a signal that ends the process there.
volatile std::sig_atomic_t gTerminal = -1;
termios gSavedSettings;

extern "C" void restoreTerminalAndDie(int signal) {
    if (gTerminal >= 0) ::tcsetattr(gTerminal, TCSAFLUSH, &gSavedSettings);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The controlling terminal with echo switched off for as long as this lives.
class SilentTerminal {
public:
    SilentTerminal() {
        fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0 || ::tcgetattr(fd_, &gSavedSettings) != 0) return;
        for (std::size_t k = 0; k < std::size(kSignals); ++k) {
            previous_[k] = std::signal(kSignals[k], restoreTerminalAndDie);
        }
        gTerminal = fd_;
        termios silent = gSavedSettings;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK);
        silent.c_lflag |= ICANON;
        silent_ = ::tcsetattr(fd_, TCSAFLUSH, &silent) == 0;
    }
    ~SilentTerminal() {
        if (gTerminal >= 0) {
            ::tcsetattr(fd_, TCSAFLUSH, &gSavedSettings);
            gTerminal = -1;
            for (std::size_t k = 0; k < std::size(kSignals); ++k) {
                std::signal(kSignals[k], previous_[k]);
            }
        }
        if (fd_ >= 0) ::close(fd_);
    }
    SilentTerminal(const SilentTerminal&) = delete;
    SilentTerminal& operator=(const SilentTerminal&) = delete;

    bool ok() const { return silent_; }

    // Shows the prompt and reads one line, which the terminal does not echo.
    std::optional<std::string> ask(std::string_view prompt, LockedText& answer) {
        LockedBytes line;
        if (!say(prompt)) return pelvar::messages::systemErrorText(errno);
        if (const auto failure = readBounded(fd_, line, true)) return failure;
        say("\n");
        return decodeInto(line, answer);
    }

private:
    bool say(std::string_view text) {
        return ::write(fd_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    void (*previous_[std::size(kSignals)])(int) = {};
    int fd_ = -1;
    bool silent_ = false;
};

void setTrimmed(LockedText& password) {
    LockedText trimmed(pelvar::trim(password));
    password = std::move(trimmed);
}

}  // namespace

std::optional<std::string> readUtf8(int fd, LockedText& text) {
    LockedBytes bytes;
    if (const auto failure = readBounded(fd, bytes, false)) return failure;
    return decodeInto(bytes, text);
}

std::optional<std::string> readPassword(const PasswordSource& source, bool askTwice,
                                        LockedText& password) {
    if (source.file) {
        const int fd = ::open(source.file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // TRANSLATORS: %s is the system's reason ("No such file or directory").
            return fill(tr("cannot open the password file: %s"),
                        {pelvar::messages::systemErrorText(errno)});
        }
        const std::optional<std::string> failure = readUtf8(fd, password);
        ::close(fd);
        // TRANSLATORS: %s says why ("not valid UTF-8", or the system's reason).
        if (failure) return fill(tr("cannot read the password file: %s"), {*failure});
    } else if (source.fd) {
        if (const std::optional<std::string> failure = readUtf8(*source.fd, password)) {
            // TRANSLATORS: the first %s is a descriptor's number, the second says why.
            return fill(tr("cannot read the password from descriptor %s: %s"),
                        {std::to_string(*source.fd), *failure});
        }
    } else {
        SilentTerminal terminal;
        if (!terminal.ok()) {
            return tr(
                "no terminal to ask for the password on: give --password-file or "
                "--password-fd");
        }
        // TRANSLATORS: the prompt on the terminal; what is typed follows it, unseen.
        if (const auto failure = terminal.ask(tr("Password: "), password)) {
            // TRANSLATORS: %s says why ("not valid UTF-8", or the system's reason).
            return fill(tr("cannot read the password: %s"), {*failure});
        }
        if (askTwice) {
            LockedText check;
            // TRANSLATORS: the second prompt when encrypting: the password typed again.
            if (const auto failure = terminal.ask(tr("Encrypt password check: "), check)) {
                return fill(tr("cannot read the password: %s"), {*failure});
            }
            if (pelvar::trim(check) != pelvar::trim(password)) {
                password.clear();
                return std::string(tr(kCheckMismatch.data()));
            }
        }
    }
    setTrimmed(password);
    return std::nullopt;
}

}  // namespace cli
