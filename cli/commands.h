#pragma once

#include <string_view>

#include "arguments.h"

namespace cli {

// Exit statuses of the tool.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitChecksumMismatch = 3;

// Runs one command on standard input, output and error; returns the exit status.
int run(const Invocation& invocation);

// Writes all of `bytes` to `fd`, again after an interrupted or short write; false on a failure.
bool writeAll(int fd, std::string_view bytes);

}  // namespace cli
