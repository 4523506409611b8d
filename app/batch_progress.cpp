#include "batch_progress.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "translated.h"

namespace batch_progress {

std::string sizeText(std::uint64_t bytes) {
    if (bytes < 1000) {
        return fill(trn("%s byte", "%s bytes", static_cast<unsigned long>(bytes)),
                    {std::to_string(bytes)});
    }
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
    // The count, in the form the user's language gives it (English: 5, 10, ... seconds; 1 minute
    // or more; 2 hours or more).
    const auto left = [](const char* pattern, std::int64_t count) {
        return fill(pattern, {std::to_string(count)});
    };
    if (seconds <= 55) {
        const std::int64_t rounded = (seconds + 4) / 5 * 5;
        return left(trn("About %s second left", "About %s seconds left",
                        static_cast<unsigned long>(rounded)),
                    rounded);
    }
    if (seconds < 90 * 60) {
        const std::int64_t minutes = std::max<std::int64_t>(1, (seconds + 30) / 60);
        return left(trn("About %s minute left", "About %s minutes left",
                        static_cast<unsigned long>(minutes)),
                    minutes);
    }
    const std::int64_t hours = (seconds + 1800) / 3600;
    return left(trn("About %s hour left", "About %s hours left", static_cast<unsigned long>(hours)),
                hours);
}

toolkit::WaitProgress describe(const Figures& figures, std::string_view fileName,
                               std::optional<std::int64_t> leftMs) {
    toolkit::WaitProgress progress;
    if (figures.files == 0) return progress;  // not started yet
    // TRANSLATORS: the file being worked on: its number, how many files the batch has, its name.
    progress.item = fill(tr("%1$s of %2$s: %3$s"), {std::to_string(figures.file + 1),
                                                    std::to_string(figures.files), fileName});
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
    // TRANSLATORS: the bytes done of the batch's bytes, such as "1.2 GB of 3.4 GB".
    progress.amount = fill(tr("%1$s of %2$s"), {sizeText(bytesDone), sizeText(figures.bytes)});
    if (leftMs && done < figures.total) progress.timeLeft = timeLeftText(*leftMs);
    return progress;
}

}  // namespace batch_progress
