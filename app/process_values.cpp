/*
 * Holds three process-wide values in file-local variables behind plain getters and setters, and
 * reads the system clock.
 */
#include "process_values.h"

#include <chrono>

namespace process_values {
namespace {

// Zero until the first setLastActivity, which an idle check would take for activity in 1970.
std::int64_t lastActivityMs = 0;
bool clearOnActionFlag = true;
bool waitShownFlag = false;

}  // namespace

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void setLastActivity(std::int64_t ms) {
    lastActivityMs = ms;
}
std::int64_t lastActivity() {
    return lastActivityMs;
}

bool clearOnAction() {
    return clearOnActionFlag;
}
void setClearOnAction(bool on) {
    clearOnActionFlag = on;
}

bool waitShown() {
    return waitShownFlag;
}
void setWaitShown(bool shown) {
    waitShownFlag = shown;
}

}  // namespace process_values
