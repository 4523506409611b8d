#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <pelvar/batch_control.h>
#include <pelvar/progress_estimate.h>

namespace cli {

// Standard error as a batch writes to it, never held up by it: a pipe nobody reads or a terminal
// stopped by Ctrl+S would block a write there for good. Where the system allows, it is written
// through a description of its own that does not block (standard error's own description is
// shared with the shell and other programs, and stays as it is); elsewhere (a socket) a line is
// written only once poll() says there is room for it.
namespace standard_error {

// Writes as much of `text` as standard error takes at once, without waiting; returns how much,
// or none when it takes nothing ever again (closed, its reader gone).
std::optional<std::size_t> writeNow(std::string_view text);

// Writes all of `text`, waiting while standard error is full; but once a signal has stopped the
// batch (CancelOnSignals), all such writes together wait no more than kStoppedWait before what is
// left is dropped, so that a full standard error cannot keep a stopped program alive. False when
// not all of `text` was written.
bool write(std::string_view text);
inline constexpr std::chrono::milliseconds kStoppedWait{2000};

}  // namespace standard_error

// A batch's progress on standard error, one line redrawn in place at most ten times a second
// from a thread of its own, like pv: the file being done, a bar, the bytes done of all and, once
// it can be told, the time left at the pace of the last few seconds (pelvar/progress_estimate.h,
// as the window tells it). The batch never waits for it: when standard error takes no more for
// now (a full pipe, a stopped terminal), an update is dropped, and the rest of one it took in
// part goes first once there is room; once standard error takes nothing ever again, the batch goes
// on without the line. Names are shown escaped (pelvar/shown_name.h) and cut between characters
// only.
class ProgressLine {
public:
    ProgressLine(const pelvar::BatchControl& control, std::vector<std::string> paths);
    ~ProgressLine();  // draws the last state and ends the line
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // The line for a state of the batch with `leftMs` milliseconds left by the estimate, at most
    // `width` columns wide (for tests).
    static std::string line(const pelvar::BatchControl::Progress& progress,
                            const std::vector<std::string>& paths,
                            std::optional<std::int64_t> leftMs, std::size_t width);

private:
    void draw();

    const pelvar::BatchControl& control_;
    std::vector<std::string> paths_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    pelvar::ProgressEstimate estimate_;  // from start_; the drawing thread's, then the destructor's
    // Only for the drawing thread's wait: nothing is written while it is held.
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    // The drawing thread's, then the destructor's.
    std::string pending_;  // the rest of the last update, which standard error took in part
    bool broken_ = false;  // standard error takes nothing ever again: nothing more is drawn
    std::thread thread_;
};

// Stops the batch through its control on SIGINT, SIGTERM and SIGHUP for as long as this lives
// (and cuts short the waits of standard_error::write); a second signal does no more than the
// first. Once a signal has stopped the batch, later ones are ignored until the program exits.
class CancelOnSignals {
public:
    explicit CancelOnSignals(pelvar::BatchControl& control);
    ~CancelOnSignals();
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;
};

}  // namespace cli
