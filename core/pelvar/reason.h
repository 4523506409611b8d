#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

// Why a file of a batch failed, as a value; pelvar/messages.h says it in words.
namespace pelvar {

// What stands under a name, as far as a reason says it.
enum class Standing : std::uint8_t {
    nothing,
    file,  // a regular file
    directory,
    link,        // a symbolic link to something
    brokenLink,  // a symbolic link to nothing
    fifo,
    characterDevice,
    blockDevice,
    socket,
    other,
};

// The kind of file a mode (st_mode) says, a link taken as one to something.
Standing standingOf(mode_t mode);
// What stands under `name` in the directory open as `directoryFd` (AT_FDCWD: the working
// directory), the name itself and not where it leads when it is a symbolic link. `nothing` also
// where it cannot be examined.
Standing standingAt(int directoryFd, const std::string& name);

// Why one file failed: the system's error (an errno value), or one of the program's own reasons.
class Reason {
public:
    enum class Kind : std::uint8_t {
        none,                  // none, or none beyond what the report's line says
        system,                // the system refused (error()): opening, writing, memory
        readFailed,            // reading the input failed (error())
        writeDirectory,        // the write directory could not be opened (error())
        notRegularInput,       // the input is no regular file (standing() says what): not read
        targetTaken,           // something stands at the target (standing()): found before the work
        changedWhileRead,      // the input changed between encryption's two reads
        checksumMismatch,      // decrypted, but the checksums differ
        wrongPassword,         // decryption failed: a wrong password or damaged data
        trailingLineBreaks,    // decryption failed, and the file ends with line breaks
        walkedBefore,          // a folder met again below a walked folder (a loop): not walked
        writeDirectoryInTree,  // the write directory, met below a walked folder: not walked
    };

    constexpr Reason() = default;

    static constexpr Reason system(int error) { return {Kind::system, error}; }
    static constexpr Reason readFailed(int error) { return {Kind::readFailed, error}; }
    static constexpr Reason writeDirectory(int error) { return {Kind::writeDirectory, error}; }
    static constexpr Reason notRegularInput(Standing standing) {
        return {Kind::notRegularInput, 0, standing};
    }
    static constexpr Reason targetTaken(Standing standing) {
        return {Kind::targetTaken, 0, standing};
    }
    static constexpr Reason changedWhileRead() { return {Kind::changedWhileRead}; }
    static constexpr Reason checksumMismatch() { return {Kind::checksumMismatch}; }
    static constexpr Reason wrongPassword() { return {Kind::wrongPassword}; }
    static constexpr Reason trailingLineBreaks() { return {Kind::trailingLineBreaks}; }
    static constexpr Reason walkedBefore() { return {Kind::walkedBefore}; }
    static constexpr Reason writeDirectoryInTree() { return {Kind::writeDirectoryInTree}; }

    constexpr Kind kind() const { return kind_; }
    // The errno value, for the kinds that carry one; 0 otherwise.
    constexpr int error() const { return error_; }
    // What stands there, for the kinds that say it.
    constexpr Standing standing() const { return standing_; }
    // Whether there is a reason.
    constexpr explicit operator bool() const { return kind_ != Kind::none; }
    // Whether the reason is about the target rather than the input.
    constexpr bool aboutTarget() const { return kind_ == Kind::targetTaken; }

    bool operator==(const Reason&) const = default;

private:
    constexpr Reason(Kind kind, int error = 0, Standing standing = Standing::nothing)
        : kind_(kind), error_(error), standing_(standing) {}

    Kind kind_ = Kind::none;
    int error_ = 0;
    Standing standing_ = Standing::nothing;
};

}  // namespace pelvar
