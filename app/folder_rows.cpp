#include "folder_rows.h"

#include <algorithm>
#include <cstdio>

#include <pelvar/i18n.h>

#include "batch_progress.h"

namespace folder_rows {

using pelvar::i18n::fill;

std::optional<Summary> count(const std::string& path, const pelvar::WalkStopped& stopped) {
    return Pelvar().folderContent(path, stopped);
}

std::string countText(std::size_t count) {
    char text[32];
    // The locale's grouping of thousands, if it has one (none in C and POSIX).
    std::snprintf(text, sizeof text, "%'zu", count);
    return text;
}

std::string rowText(std::string_view shownName, const std::optional<Summary>& summary) {
    if (!summary) return std::string(shownName);
    if (summary->error != 0) {
        // TRANSLATORS: a folder on the list whose files could not be counted; %s is its name.
        return fill(pelvar::tr("%s — cannot be read"), {shownName});
    }
    // TRANSLATORS: a folder on the list: %1$s its name, %2$s how many files it holds, %3$s their
    // size ("2.1 GB").
    return fill(pelvar::trn("%1$s — %2$s file, %3$s", "%1$s — %2$s files, %3$s", summary->files),
                {shownName, countText(summary->files), batch_progress::sizeText(summary->bytes)});
}

namespace {

// Whether the question counts a planned entry as a file: anything given alone, and a regular
// file below a folder.
bool counted(const pelvar::PlannedFile& file) {
    return !file.folder || file.found.standing == pelvar::Standing::file;
}

}  // namespace

std::size_t ListPlan::files() const {
    return static_cast<std::size_t>(std::count_if(plan.files.begin(), plan.files.end(), counted));
}

std::vector<std::size_t> progressNumbers(const pelvar::BatchPlan& plan) {
    std::vector<std::size_t> numbers;
    numbers.reserve(plan.files.size());
    std::size_t before = 0;  // the files counted before the entry
    for (const pelvar::PlannedFile& file : plan.files) {
        if (counted(file)) {
            numbers.push_back(before++);
        } else {
            numbers.push_back(before == 0 ? 0 : before - 1);
        }
    }
    return numbers;
}

ListPlan planList(const std::vector<std::string>& rows, const std::vector<bool>& folderRow,
                  const std::string& writeDirectory, const pelvar::BatchControl* control) {
    ListPlan list;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        pelvar::BatchArguments args;
        args.paths = {rows[row]};
        args.writeDirectory = writeDirectory;
        args.recursive = row < folderRow.size() && folderRow[row];
        pelvar::BatchPlan one = Pelvar().planBatch(args, control);
        if (one.cancelled) {
            // Nothing of the rows planned so far is kept: each row once, as listed.
            ListPlan cancelled;
            cancelled.plan.cancelled = true;
            for (std::size_t each = 0; each < rows.size(); ++each) {
                cancelled.plan.files.push_back({rows[each], std::nullopt, {}, 0});
                cancelled.rowOf.push_back(each);
            }
            return cancelled;
        }
        const std::size_t offset = list.plan.folders.size();
        for (pelvar::PlannedFolder& folder : one.folders) {
            list.plan.folders.push_back(std::move(folder));
        }
        for (pelvar::PlannedFile& file : one.files) {
            if (file.folder) *file.folder += offset;
            list.plan.files.push_back(std::move(file));
            list.rowOf.push_back(row);
        }
    }
    return list;
}

std::string filesInAll(std::size_t files) {
    // TRANSLATORS: ends the question before a batch whose list holds folders; %s is how many
    // files the batch will work on.
    return fill(pelvar::trn("%s file in all, with the files in the folders.",
                            "%s files in all, with the files in the folders.", files),
                {countText(files)});
}

}  // namespace folder_rows
