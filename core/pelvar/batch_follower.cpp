/*
 * Turns file sizes into cumulative end points on the control's work scale, then reports each file
 * against them. Construction starts the control and destruction finishes it, so leaving the scope
 * early still ends the progress.
 */
#include <pelvar/batch_follower.h>

namespace pelvar {

Follower::Follower(BatchControl* control, const std::vector<std::uint64_t>& sizes, unsigned passes)
    : control_(control) {
    if (!control_) return;
    std::uint64_t total = 0, bytes = 0;
    for (const std::uint64_t size : sizes) {
        bytes += size;
        total += passes * size;
        // With two passes, sizes 10 and 20 give ends 20 and 60; file 1's share is then 60 - 20 =
        // 40.
        ends_.push_back(total);
    }
    control_->start(sizes.size(), total, bytes);
}

Follower::~Follower() {
    if (control_) control_->finish();
}

bool Follower::begin(std::size_t index) {
    if (!control_) return true;
    if (control_->cancelled()) return false;
    control_->beginFile(index, ends_[index]);
    return true;
}

void Follower::end() {
    if (control_) control_->endFile();
}

void Follower::endSideBySide(std::size_t index) const {
    if (control_) control_->fileDone(ends_[index] - (index == 0 ? 0 : ends_[index - 1]));
}

FileOutcome Follower::settle(FileOutcome outcome) const {
    const bool done = outcome == FileOutcome::encrypted || outcome == FileOutcome::decryptedMatch ||
                      outcome == FileOutcome::decryptedMismatch ||
                      outcome == FileOutcome::checkedMatch ||
                      outcome == FileOutcome::checkedMismatch;
    // A file completed before the cancel took hold keeps its real outcome; failures after a cancel
    // are reported as cancelled.
    return control_ && control_->cancelled() && !done ? FileOutcome::cancelled : outcome;
}

}  // namespace pelvar
