#pragma once

#include <string>
#include <vector>

// What the stand-in application library saw, read back by the tests through probe_record().
struct ProbeRecord {
    bool entered = false;
    std::vector<std::string> arguments;
    // Whether the argument vector was there and ended with NULL after argc entries.
    bool argumentsTerminated = false;
    // "plugin.method: ok" or "plugin.method: error", in the order the answers came.
    std::vector<std::string> answers;
};

using ProbeRecordFunc = const ProbeRecord* (*)();
inline constexpr const char* probeRecordSymbol = "probe_record";
