#pragma once

#include <string>

#include <pelvar/batch_control.h>
#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include <pelvar/reason.h>
#include <pelvar/text.h>

// Checking encrypted files without writing anything: each file is decrypted as a stream, as a
// decryption batch does it, and its checksums compared, but the content goes nowhere. No file is
// made, named or unnamed, no directory is opened for writing, and the plaintext lives only in the
// stream's own buffers, which are wiped when freed.
namespace pelvar {

// A batch that checks each input path in list order. A path gets the checks a decryption batch
// makes (the file exists, its name ends in ".pelvar" in any letter case, its head fits), then its
// whole content is decrypted and the checksums compared: checkedMatch, checkedMismatch or
// checkFailed, where a decryption would have given decryptedMatch, decryptedMismatch or
// decryptFailed. `args.writeDirectory` is not looked at, nor `options.outputMethod`; progress and
// cancelling go through `options.control` as for the other batches (each file read once). The
// report's direction is BatchDirection::check, and its targets are empty.
[[nodiscard]] BatchReport checkFiles(BatchArguments args, const BatchOptions& options = {});

// One file: its key made from the password and the file's head. `why`, when not null, gets why
// the file failed, as a decryption's reason (pelvar/reason.h).
[[nodiscard]] FileOutcome secureCheckFile(const InputPath& input, TextView password,
                                          const BatchOptions& options = {}, Reason* why = nullptr);

}  // namespace pelvar
