#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pelvar/batch_control.h>
#include <pelvar/progress_estimate.h>

namespace cli {

// A batch's progress on standard error, one line redrawn in place at most ten times a second
// from a thread of its own, like pv: the file being done, a bar, the bytes done of all and, once
// it can be told, the time left at the pace of the last few seconds (pelvar/progress_estimate.h,
// as the window tells it). The batch never waits for it, and goes on without it once
// standard error takes nothing more. Names are shown escaped (pelvar/shown_name.h) and cut
// between characters only.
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
    std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    bool broken_ = false;  // standard error took no more: nothing more is drawn
    std::thread thread_;
};

// Stops the batch through its control on SIGINT, SIGTERM and SIGHUP for as long as this lives; a
// second signal does no more than the first. Once a signal has stopped the batch, later ones are
// ignored until the program exits.
class CancelOnSignals {
public:
    explicit CancelOnSignals(pelvar::BatchControl& control);
    ~CancelOnSignals();
    CancelOnSignals(const CancelOnSignals&) = delete;
    CancelOnSignals& operator=(const CancelOnSignals&) = delete;
};

}  // namespace cli
