#pragma once

#include <cstdint>
#include <string_view>

#include <pelvar/constants.h>

// The values that live once per process, shared by every screen: the last-activity stamp, the
// clear-on-action toggle, whether the wait overlay is up, and the build's constants (password
// limits, version). Read and written on the user-interface thread only; nothing is stored
// between runs.
namespace process_values {

// Milliseconds since the Unix epoch, from the system's real-time clock.
std::int64_t nowMs();

// The last-activity stamp (milliseconds since the Unix epoch).
void setLastActivity(std::int64_t ms);
std::int64_t lastActivity();

// The clear-on-action toggle: true (the start value) empties the password fields on every action.
bool clearOnAction();
void setClearOnAction(bool on);

// True from the moment the wait overlay opens until it is closed.
bool waitShown();
void setWaitShown(bool shown);

// Password limits, in UTF-16 code units after trimming: the core's.
inline constexpr int minPasswordLength = static_cast<int>(pelvar::kMinPasswordLength);
inline constexpr int maxPasswordLength = static_cast<int>(pelvar::kMaxPasswordLength);

// The version the About text shows: the project's, BRIMSOLET_VERSION (which CMake defines from
// project() through the target brimsolet_version), then the tag the text has after it.
inline constexpr std::string_view appVersion = BRIMSOLET_VERSION " (DE ZI-01)";

}  // namespace process_values
