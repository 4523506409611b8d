# Tests that take more than about half a minute, with their seconds on a busy 2-core machine (under
# the sanitizers where they run there too). Only the order matters: keep the longest first.
foreach(entry
        "files.ShortReads.FixedLengthsGiveTheSameBytes 430"
        "memory_scan.window 380"
        "files.PipelineUnderLoad.DecryptsAndEncryptsExactlyWhileTheMachineIsBusy 330"
        "files.StreamDecryption.DamagedTextsGiveWhatTheWholeTextGives 320"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/content_read_chunk_1 230"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decoded_read_chunk_1 210"
        "core.DecryptText.MalformedInputGivesAResultAndNeverCrashes 165"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encrypted_read_chunk_1 140"
        "cli.test_cli 125"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decrypted_writeback_step 90"
        "core.Mods/PenaltyDerivation.EqualsTheLiteralWholeBufferRehash/drawn_mod 70"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/between_files 70"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/not_at_all 65"
        "package.deb 55"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encrypted_writeback_step 50"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/while_the_large_file_is_flushed 50"
        "e2e_keyboard.default 45"
        "e2e_files.batch_round_trip 40"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/checksum_and_cipher_blocks 40"
        "e2e_keyboard.high_contrast 35"
        "e2e_keyboard.dark 35"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/inside_the_large_file 35")
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 seconds)
    set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
