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
    if (!checkFileExists(path)) return {FileOutcome::notFound, path, {}, missingReason(path)};
    if (!isPelvar(path)) return {FileOutcome::notPelvar, path, {}};
    FileReport report{FileOutcome::checkFailed, path, {}};
    if (const Reason refused = inputRefusal(path)) {
        report.reason = refused;
        return report;
    }
    report.outcome = secureCheckFile(path, password, options, &report.reason);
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
                            const BatchOptions& options, Reason* why) {
    Reason said;
    FileOutcome outcome = FileOutcome::checkFailed;
    try {
        outcome = checkOutcome(checkFileStream(
            input,
            [&](const HeadInfo& head) {
                return processPwHasMod(password, head.mod, head.versionTag);
            },
            {.method = {}, .control = options.control, .afterFirstPass = {}, .reason = &said}));
    } catch (const std::bad_alloc&) {
        said = Reason::system(ENOMEM);
    }
    if (why) *why = said;
    return outcome;
}

}  // namespace pelvar
