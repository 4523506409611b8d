# The tests that take ten seconds or more in one of the builds, with their seconds in the normal
# build, under ThreadSanitizer and under AddressSanitizer (- where the build has no such test):
# the normal build's as they ran on the 2-core machine with other work on it (the whole suite in
# about ten minutes), the sanitizers' as processor time (the parts of a long test are alike).
# Each test gets its build's seconds as its COST, so that ctest starts it early, and where they
# are ten or more the label slow (scripts/test.sh --quick leaves those out). Only the order and
# the ten seconds matter: keep them roughly right when a test changes. Read by ctest through
# schedule.cmake (tests/schedule/CMakeLists.txt); a name that a build lacks is passed over.
set(columns normal thread address)
if(BRIMSOLET_SANITIZE)
    list(FIND columns "${BRIMSOLET_SANITIZE}" column)
else()
    set(column 0)
endif()
math(EXPR column "${column} + 1")
foreach(entry
        "memory_scan.window 316 - -"
        "cli.test_cli.PipelineBoundaries 101 1 1"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/content_read_chunk_1_part_2_of_2 7 87 18"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/content_read_chunk_1_part_1_of_2 7 81 16"
        "e2e_keyboard.orca_speech 63 - -"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decoded_read_chunk_1_part_2_of_2 7 62 13"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decoded_read_chunk_1_part_1_of_2 6 62 12"
        "package.install 59 - -"
        "files.Parts/PipelineUnderLoad.DecryptsAndEncryptsExactlyWhileTheMachineIsBusy/sizes_part_4_of_4 6 59 14"
        "files.Parts/PipelineUnderLoad.DecryptsAndEncryptsExactlyWhileTheMachineIsBusy/sizes_part_1_of_4 8 57 14"
        "files.Parts/PipelineUnderLoad.DecryptsAndEncryptsExactlyWhileTheMachineIsBusy/sizes_part_3_of_4 7 56 13"
        "files.Parts/PipelineUnderLoad.DecryptsAndEncryptsExactlyWhileTheMachineIsBusy/sizes_part_2_of_4 10 55 12"
        "files.Parts/ShortReads.FixedLengthsGiveTheSameBytes/sizes_part_3_of_4 12 54 10"
        "memory_scan.cli_memory 48 - -"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encrypted_read_chunk_1_part_2_of_2 5 48 11"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encrypted_read_chunk_1_part_1_of_2 5 46 11"
        "files.Parts/ShortReads.FixedLengthsGiveTheSameBytes/sizes_part_2_of_4 9 46 8"
        "files.Parts/ShortReads.FixedLengthsGiveTheSameBytes/sizes_part_4_of_4 16 44 11"
        "e2e_keyboard.high_contrast 42 - -"
        "core.Rounds/DecryptMalformedText.GivesAResultAndNeverCrashes/rounds_0_to_999 1 41 8"
        "core.Rounds/DecryptMalformedText.GivesAResultAndNeverCrashes/rounds_2000_to_2999 1 41 8"
        "core.Rounds/DecryptMalformedText.GivesAResultAndNeverCrashes/rounds_1000_to_1999 1 40 8"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decrypted_writeback_step_part_2_of_2 39 - -"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encrypted_writeback_step_part_2_of_2 38 - -"
        "e2e_files.batch_round_trip 37 - -"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decrypted_writeback_step_part_1_of_2 33 - -"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decrypted_write_part_part_2_of_2 4 33 8"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/decrypted_write_part_part_1_of_2 4 30 7"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/not_at_all 4 30 6"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encoded_write_part_part_2_of_2 4 30 6"
        "files.Rounds/DamagedTexts.GiveWhatTheWholeTextGives/rounds_500_to_999 1 29 7"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encoded_write_part_part_1_of_2 4 29 6"
        "cli.test_verify.AgreesWithDecryptFiles 16 30 20"
        "e2e_keyboard.default 29 - -"
        "e2e_keyboard.dark 29 - -"
        "files.Rounds/DamagedTexts.GiveWhatTheWholeTextGives/rounds_1000_to_1499 1 28 7"
        "files.Rounds/DamagedTexts.GiveWhatTheWholeTextGives/rounds_0_to_499 1 28 7"
        "files.Parts/ShortReads.FixedLengthsGiveTheSameBytes/sizes_part_1_of_4 5 28 6"
        "core.Mods/PenaltyDerivation.EqualsTheLiteralWholeBufferRehash/drawn_mod 2 28 5"
        "e2e_wayland.screen_reader 27 - -"
        "package.deb 26 - -"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/between_files 4 25 5"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/checksum_and_cipher_blocks_part_2_of_2 1 20 4"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/checksum_and_cipher_blocks_part_1_of_2 1 19 4"
        "files.Sizes/PipelineBoundary.EverySizeRoundTripsByteForByte/encrypted_writeback_step_part_1_of_2 19 - -"
        "package.lintian 17 - -"
        "GtkOddNames.EveryNameDraggedFromTheBrowserLandsOnTheListWithItsBytes 17 - -"
        "GtkFileScreen.TheFolderChooserComesAndGoesCleanlyWhileAScreenReaderReadsTheTree 15 - -"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/while_the_large_file_is_flushed 2 16 3"
        "files.Threads/PipelineOrder.WritesEveryPieceWholeAndInOrderWhicheverThreadWrites/two 1 16 3"
        "files.Threads/PipelineOrder.WritesEveryPieceWholeAndInOrderWhicheverThreadWrites/one 1 10 3"
        "cli.test_edges.Stopping 9 14 6"
        "files.StreamDecryption.IllFormedUtf8AnywhereFailsEvenAFormatCheck 0 14 3"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/inside_the_large_file 2 13 3"
        "cli.test_format.VectorsThroughTheTool 4 13 10"
        "cli.test_cli.FailingOutput 5 12 6"
        "files.Points/CancelledBatch.LeavesOnlyWholeFilesAndReportsEveryInput/before_the_first_file 3 11 3"
        "core.Base64Codes.BothRefuseEveryByteOutsideTheAlphabetAtEveryPosition 0 10 4")
    string(REPLACE " " ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry ${column} seconds)
    if(NOT seconds STREQUAL "-")
        set_tests_properties("${name}" PROPERTIES COST ${seconds})
        if(seconds GREATER_EQUAL 10)
            set_tests_properties("${name}" PROPERTIES LABELS slow) # (added to its labels)
        endif()
    endif()
endforeach()
