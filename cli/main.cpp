// brimsolet-cli: the cipher core on the command line, for scripts, servers and tests.
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include <pelvar/i18n.h>
#include "arguments.h"
#include "commands.h"
#include "process_guard.h"

int main(int argc, char** argv) {
    // The user's language for the texts, before any thread; numbers stay C (pelvar/i18n.h).
    pelvar::i18n::setUp();
    // Passwords, keys and plaintext stay in this process: no core dump, and no other process of
    // the user attaching to it or reading its memory.
    process_guard::closeProcess();
    // A write beyond the file size limit then fails like any other write instead of ending the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // A closed standard output or error is a failed write, handled where it happens, and never
    // the end of the program (a batch's report and its clean-up are still to come).
    std::signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto parsed = cli::parseArguments(args);
    const auto print = [](std::string_view text) {
        return ::write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size())
                   ? cli::kExitDone
                   : cli::kExitFailed;
    };
    if (std::holds_alternative<cli::HelpRequest>(parsed)) return print(cli::helpText());
    if (std::holds_alternative<cli::VersionRequest>(parsed)) return print(cli::kVersion);
    if (const auto* error = std::get_if<cli::UsageError>(&parsed)) {
        const std::string text = "brimsolet-cli: " + error->message + "\n" + cli::usageLine();
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
        return cli::kExitUsage;
    }
    // The secrets' pages locked in memory, before the first secret is read.
    process_guard::startSecureHeapOrWarn("brimsolet-cli");
    return cli::run(std::get<cli::Invocation>(parsed));
}
