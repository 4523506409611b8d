#include <pelvar/file_check.h>

#include <cerrno>
#include <new>
#include <optional>

#include <pelvar/batch_follower.h>
#include <pelvar/constants.h>
#include <pelvar/input_file.h>
#include <pelvar/key_derivation.h>
#include <pelvar/streams.h>

namespace pelvar {
namespace {

// Where a check's content goes: nowhere. It keeps nothing of what it is handed; the plaintext
// stays in the stream's own buffers, which are wiped when freed.
class Discard final : public ByteSink {
public:
    bool write(Bytes /*bytes*/) override { return true; }
};

FileOutcome checkOutcome(DecryptOutcome outcome) {
    switch (outcome.kind()) {
        case DecryptOutcome::misfit:
            return FileOutcome(outcome.check());
        case DecryptOutcome::match:
            return FileOutcome::checkedMatch;
        case DecryptOutcome::mismatch:
            return FileOutcome::checkedMismatch;
        case DecryptOutcome::passwordLength:
        case DecryptOutcome::failed:
            break;
    }
    return FileOutcome::checkFailed;
}

// One path of a check batch: a decryption's checks of the path, then the file.
FileReport checkOne(const std::string& path, TextView password, const BatchOptions& options) {
    if (!checkFileExists(path)) return {FileOutcome::notFound, path, {}};
    if (!isPelvar(path)) return {FileOutcome::notPelvar, path, {}};
    FileReport report{FileOutcome::checkFailed, path, {}};
    report.outcome = secureCheckFile(path, password, options, &report.error);
    return report;
}

}  // namespace

BatchReport checkFiles(BatchArguments args, const BatchOptions& options) {
    BatchReport report;
    report.direction = BatchDirection::check;
    if (!passwordLengthFits(args.password)) {
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    try {
        Follower follower(options.control, args.paths, 1);
        for (std::size_t index = 0; index < args.paths.size(); ++index) {
            const std::string& path = args.paths[index];
            if (!follower.begin(index)) {
                report.files.push_back({FileOutcome::cancelled, path, {}});
                continue;
            }
            report.files.push_back(checkOne(path, args.password, options));
            report.files.back().outcome = follower.settle(report.files.back().outcome);
            follower.end();
        }
        report.cancelled = follower.cancelled();
    } catch (const std::bad_alloc&) {
        report.whole = BatchReport::Whole::faulted;
    }
    return report;
}

FileOutcome secureCheckFile(const std::string& input, TextView password,
                            const BatchOptions& options, int* error) {
    int failure = 0;
    FileOutcome outcome = FileOutcome::checkFailed;
    try {
        outcome = checkOutcome(checkFileStream(
            input,
            [&](const HeadInfo& head) {
                return processPwHasMod(password, head.mod, head.versionTag);
            },
            options.control, &failure));
    } catch (const std::bad_alloc&) {
        failure = ENOMEM;
    }
    if (error && *error == 0) *error = failure;
    return outcome;
}

DecryptOutcome checkFileStream(const std::string& input, const KeyForHead& keyForHead,
                               BatchControl* control, int* openError) {
    errno = 0;
    std::optional<InputFile> file = InputFile::open(input);
    if (!file) {
        if (openError) *openError = errno;
        return DecryptOutcome::failed;
    }
    std::optional<ControlledSource> controlled;
    if (control) controlled.emplace(*file, *control);
    ByteSource& in = controlled ? static_cast<ByteSource&>(*controlled) : *file;
    Discard nowhere;
    return decryptStream(in, keyForHead, [&nowhere]() -> ByteSink* { return &nowhere; });
}

}  // namespace pelvar
