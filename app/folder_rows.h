#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pel_var.h"

// Whole folders on the file screen's list: what a folder holds, counted on a worker for its row,
// and the plan of a batch whose list holds folders (the core's planBatch, row by row), so that
// the question counts the folders' files and every file done can be traced to its row.
namespace folder_rows {

// What a folder holds: its regular files below it (links not followed, as a batch walks it)
// and their sizes; `error` (errno) when the folder itself could not be read.
using Summary = Pelvar::FolderContent;

// Walks the folder as a batch would, counting as it goes (no entry kept); runs on a worker.
// None when `stopped` stopped the walk before its end.
std::optional<Summary> count(const std::string& path, const pelvar::WalkStopped& stopped = {});

// A folder row's count on the worker, abandoned when this goes or is told so (the row taken off
// the list, the screen gone): the walk then stops between two names, and its result is none.
class Counting {
public:
    Counting() = default;
    ~Counting() { abandon(); }
    Counting(Counting&& other) noexcept = default;
    Counting& operator=(Counting&& other) noexcept {
        if (this != &other) {
            abandon();
            abandoned_ = std::move(other.abandoned_);
        }
        return *this;
    }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

    void abandon() noexcept {
        if (abandoned_) abandoned_->store(true, std::memory_order_relaxed);
    }
    // What the count on the worker asks between names; it owns what it reads.
    pelvar::WalkStopped stopped() const {
        return [abandoned = abandoned_] { return abandoned->load(std::memory_order_relaxed); };
    }

private:
    std::shared_ptr<std::atomic<bool>> abandoned_ = std::make_shared<std::atomic<bool>>(false);
};

// A count as the window writes it: in the locale's form (grouped where the locale groups).
std::string countText(std::size_t count);

// What a folder's row says (and screen readers hear): its shown name first, then, once known,
// what it holds: "photos — 1,234 files, 2.1 GB".
std::string rowText(std::string_view shownName, const std::optional<Summary>& summary);

// A batch over the list, planned before the question: the plan, and for each planned file the
// row of the list it came from.
struct ListPlan {
    pelvar::BatchPlan plan;
    std::vector<std::size_t> rowOf;
    // The regular files to work on (the names skipped below the folders not counted).
    std::size_t files() const;
};

// Plans each row alone, a folder row walked (its files depth first, by name; the write directory
// not walked into), the others as the plain batch takes them; the plans joined in list order.
// Once `control` is cancelled the walk stops, and the plan is a cancelled one
// (pelvar::BatchPlan::cancelled: each row once, as listed), never a part of a tree.
ListPlan planList(const std::vector<std::string>& rows, const std::vector<bool>& folderRow,
                  const std::string& writeDirectory, const pelvar::BatchControl* control = nullptr);

// The sentence that the question before a batch over folders ends with: how many files in all.
std::string filesInAll(std::size_t files);

// The number each entry of a plan shows in the wait overlay ("3 of 10: NAME"), zero-based, among
// the files that the question counts (ListPlan::files): something skipped below a folder, which
// takes no time, shows the number of the file before it.
std::vector<std::size_t> progressNumbers(const pelvar::BatchPlan& plan);

// The name the wait overlay shows for a planned file: a file of a folder row by the folder's
// name and its path below it; `displayName` turns bytes into text.
template <class DisplayName>
std::string progressName(const pelvar::BatchPlan& plan, const pelvar::PlannedFile& file,
                         const DisplayName& displayName);

}  // namespace folder_rows

template <class DisplayName>
std::string folder_rows::progressName(const pelvar::BatchPlan& plan,
                                      const pelvar::PlannedFile& file,
                                      const DisplayName& displayName) {
    if (!file.folder || *file.folder >= plan.folders.size()) {
        return Pelvar::shownName(displayName(pelvar::baseName(file.path)));
    }
    std::string name(pelvar::baseName(plan.folders[*file.folder].path));
    if (!file.found.relative.empty()) name += "/" + file.found.relative;
    return Pelvar::shownName(displayName(name));
}
