/*
 * Runs the decryption path with its output discarded, for a list of paths or for one file. The
 * batch call tests the password's length, plans the files, then hands the plan to the runner
 * shared with the other directions.
 */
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
BatchReport checkFiles(BatchArguments args, const BatchOptions& options) {
    if (!passwordLengthFits(args.password)) {
        BatchReport report;
        report.direction = BatchDirection::check;
        report.whole = BatchReport::Whole::passwordLength;
        return report;
    }
    BatchPlan plan;
    // Only the planning is guarded here: running out of memory in it gives a faulted report
    // without files.
    try {
        plan = planBatch(args, options.control);
    } catch (const std::bad_alloc&) {
        BatchReport report;
        report.direction = BatchDirection::check;
        report.whole = BatchReport::Whole::faulted;
        return report;
    }
    return runPlannedBatch(BatchDirection::check, args, plan, options);
}

FileOutcome secureCheckFile(const InputPath& input, TextView password, const BatchOptions& options,
                            Reason* why) {
    Reason said;
    FileOutcome outcome = FileOutcome::checkFailed;
    try {
        // The key is derived inside the stream, after the head has parsed, so a head that does not
        // parse costs no derivation.
        outcome = decryptionOutcome(checkFileStream(input, keyFromPassword(password),
                                                    {.method = {},
                                                     .control = options.control,
                                                     .counted = !options.besideOthers,
                                                     .secondThread = !options.besideOthers,
                                                     .afterFirstPass = {},
                                                     .reason = &said}),
                                    BatchDirection::check);
    } catch (const std::bad_alloc&) {
        // Replaces any reason the stream had already set; the outcome is still checkFailed.
        said = Reason::system(ENOMEM);
    }
    // Written on success too: a match overwrites the caller's old reason with a default one.
    if (why) *why = said;
    return outcome;
}

}  // namespace pelvar
