#include <pelvar/batch_follower.h>

#include <sys/stat.h>

namespace pelvar {
namespace {

// The size of a regular file, 0 for anything else.
std::uint64_t sizeOf(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
                   S_ISREG(st.st_mode)
               ? static_cast<std::uint64_t>(st.st_size)
               : 0;
}

}  // namespace

Follower::Follower(BatchControl* control, const std::vector<std::string>& paths, unsigned passes)
    : control_(control) {
    if (!control_) return;
    std::uint64_t total = 0, bytes = 0;
    for (const std::string& path : paths) {
        const std::uint64_t size = sizeOf(path);
        bytes += size;
        total += passes * size;
        ends_.push_back(total);
    }
    control_->start(paths.size(), total, bytes);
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

FileOutcome Follower::settle(FileOutcome outcome) const {
    const bool done = outcome == FileOutcome::encrypted || outcome == FileOutcome::decryptedMatch ||
                      outcome == FileOutcome::decryptedMismatch ||
                      outcome == FileOutcome::checkedMatch ||
                      outcome == FileOutcome::checkedMismatch;
    return control_ && control_->cancelled() && !done ? FileOutcome::cancelled : outcome;
}

}  // namespace pelvar
