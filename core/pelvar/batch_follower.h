#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pelvar/batch_control.h>
#include <pelvar/file_batch.h>

namespace pelvar {

// Follows a batch's files through its control, when there is one: plans each file's share of the
// work from the sizes the files have at the start, and says whether to go on.
class Follower {
public:
    // `sizes`: each file's, as the batch plans it (BatchPlan); `passes`: how often each file is
    // read.
    Follower(BatchControl* control, const std::vector<std::uint64_t>& sizes, unsigned passes);
    ~Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Starts file `index`; false when the batch has been cancelled and the file is not to be done.
    bool begin(std::size_t index);
    void end();
    // Ends file `index` from any thread, for files done side by side: its share counts whole.
    void endSideBySide(std::size_t index) const;
    // What a file came to, as far as a cancel left it: a file that was not done (written, or
    // checked to the end) because of the cancel was not done.
    FileOutcome settle(FileOutcome outcome) const;
    bool cancelled() const { return control_ && control_->cancelled(); }

private:
    BatchControl* control_;
    std::vector<std::uint64_t> ends_;
};

}  // namespace pelvar
