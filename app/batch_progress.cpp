#include "batch_progress.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace batch_progress {

std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    constexpr std::array<const char*, 6> units = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // A value that would round to 1000.0 is written in the next unit.
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}

std::string timeLeftText(std::int64_t ms) {
    if (ms <= 0) return {};
    const std::int64_t seconds = (ms + 999) / 1000;
    if (seconds <= 55) {
        const std::int64_t rounded = (seconds + 4) / 5 * 5;
        return "About " + std::to_string(rounded) + " seconds left";
    }
    if (seconds < 90 * 60) {
        const std::int64_t minutes = std::max<std::int64_t>(1, (seconds + 30) / 60);
        return "About " + std::to_string(minutes) +
               (minutes == 1 ? " minute left" : " minutes left");
    }
    const std::int64_t hours = (seconds + 1800) / 3600;
    return "About " + std::to_string(hours) + " hours left";
}

toolkit::WaitProgress describe(const Figures& figures, std::string_view fileName,
                               std::optional<std::int64_t> leftMs) {
    toolkit::WaitProgress progress;
    if (figures.files == 0) return progress;  // not started yet
    progress.item = std::to_string(figures.file + 1) + " of " + std::to_string(figures.files) +
                    ": " + std::string(fileName);
    const std::uint64_t done = std::min(figures.done, figures.total);
    if (figures.total > 0) {
        progress.fraction = static_cast<double>(done) / static_cast<double>(figures.total);
    }
    // The bytes done: the work done in the inputs' measure (encryption reads each input twice).
    const auto bytesDone =
        figures.total == 0
            ? std::uint64_t{0}
            : static_cast<std::uint64_t>(static_cast<unsigned __int128>(figures.bytes) * done /
                                         figures.total);
    progress.amount = sizeText(bytesDone) + " of " + sizeText(figures.bytes);
    if (leftMs && done < figures.total) progress.timeLeft = timeLeftText(*leftMs);
    return progress;
}

}  // namespace batch_progress
