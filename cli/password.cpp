#include "password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

#include "pelvar/secure.h"

namespace cli {
namespace {

using pelvar::SecureBytes;
using pelvar::Text;

// Appends everything up to end of file (or up to and without a line feed when `oneLine`).
bool readAll(int fd, SecureBytes& into, bool oneLine) {
    std::uint8_t piece[4096];
    for (;;) {
        const ssize_t n = ::read(fd, piece, oneLine ? 1 : sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            pelvar::wipe(piece);
            return false;
        }
        if (n == 0 || (oneLine && piece[0] == '\n')) break;
        into.insert(into.end(), piece, piece + n);
    }
    pelvar::wipe(piece);
    return true;
}

std::optional<std::string> decodeInto(const SecureBytes& bytes, Text& text) {
    std::optional<Text> decoded =
        pelvar::decodeUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    if (!decoded) return "not valid UTF-8";
    pelvar::wipe(text);
    text = std::move(*decoded);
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
    std::optional<std::string> ask(std::string_view prompt, Text& answer) {
        SecureBytes line;
        if (!say(prompt) || !readAll(fd_, line, true)) return std::string(std::strerror(errno));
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

void setTrimmed(Text& password) {
    Text trimmed(pelvar::trim(password));
    pelvar::wipe(password);
    password = std::move(trimmed);
}

}  // namespace

std::optional<std::string> readUtf8(int fd, Text& text) {
    SecureBytes bytes;
    if (!readAll(fd, bytes, false)) return std::string(std::strerror(errno));
    return decodeInto(bytes, text);
}

std::optional<std::string> readPassword(const PasswordSource& source, bool askTwice,
                                        Text& password) {
    if (source.file) {
        const int fd = ::open(source.file->c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return "cannot open the password file: " + std::string(std::strerror(errno));
        const std::optional<std::string> failure = readUtf8(fd, password);
        ::close(fd);
        if (failure) return "cannot read the password file: " + *failure;
    } else if (source.fd) {
        if (const std::optional<std::string> failure = readUtf8(*source.fd, password)) {
            return "cannot read the password from descriptor " + std::to_string(*source.fd) + ": " +
                   *failure;
        }
    } else {
        SilentTerminal terminal;
        if (!terminal.ok()) {
            return "no terminal to ask for the password on: give --password-file or "
                   "--password-fd";
        }
        if (const auto failure = terminal.ask("Password: ", password)) {
            return "cannot read the password: " + *failure;
        }
        if (askTwice) {
            Text check;
            pelvar::WipeOnExit wipeCheck(check);
            if (const auto failure = terminal.ask("Encrypt password check: ", check)) {
                return "cannot read the password: " + *failure;
            }
            if (pelvar::trim(check) != pelvar::trim(password)) {
                pelvar::wipe(password);
                return std::string(kCheckMismatch);
            }
        }
    }
    setTrimmed(password);
    return std::nullopt;
}

}  // namespace cli
