// The check batch: each file is decrypted to its end into nothing and its checksums compared.
// Whatever the file (intact, damaged, cut, of the older form, read with a wrong password), the
// check gives the verdict that decrypting it gives, and nothing changes anywhere: not the inputs,
// not their folder (a file made and removed again would change the folder's times).
#include <pelvar/file_check.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <thread>

#include <pelvar/batch_control.h>
#include <pelvar/constants.h>
#include <pelvar/file_batch.h>
#include <pelvar/streams.h>
#include "boundary_sizes.h"
#include "support.h"
#include "vectors.h"

namespace files_test {
namespace {

using pelvar::BatchControl;
using pelvar::BatchReport;
using pelvar::FileOutcome;
using pelvar::HeadCheck;
using test_vectors::loadVectors;
using test_vectors::VectorRow;

constexpr pelvar::TextView kPassword = u"a password for checked files, Prüfung 检查";

// The outcome a check gives for a file that decrypting gives `decrypted` for.
FileOutcome checkedAs(FileOutcome decrypted) {
    if (decrypted == FileOutcome::decryptedMatch) return FileOutcome::checkedMatch;
    if (decrypted == FileOutcome::decryptedMismatch) return FileOutcome::checkedMismatch;
    if (decrypted == FileOutcome::decryptFailed) return FileOutcome::checkFailed;
    return decrypted;
}

// What the file system holds under a path, the path itself not followed: its kind and
// permissions, inode, size, and the times of its last change and last status change (not of its
// last read).
std::string stateOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "(gone)";
    return std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
}

// Everything under a folder, the folder included, hidden entries too.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> all{{".", stateOf(root)}};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        all[fs::relative(entry.path(), root).string()] = stateOf(entry.path().string());
    }
    return all;
}

// The file lines a check should give where decrypting gave `decrypted`: each outcome as a check
// has it, the same paths, no targets.
std::vector<FileLine> checkedLines(const BatchReport& decrypted) {
    std::vector<FileLine> lines;
    for (const pelvar::FileReport& file : decrypted.files) {
        lines.push_back({checkedAs(file.outcome), file.path, ""});
    }
    return lines;
}

// Checks `paths`, then decrypts them into a folder of their own: the check writes nothing in
// `watched` and agrees with the decryption, file by file. Returns the check's report.
BatchReport checkAgreesWithDecryption(const std::vector<std::string>& paths,
                                      pelvar::TextView password, const std::string& watched,
                                      const std::string& writeDirectory) {
    const auto before = snapshot(watched);
    BatchReport checked = pelvar::checkFiles({paths, password, {}});
    EXPECT_EQ(snapshot(watched), before);
    EXPECT_EQ(checked.direction, pelvar::BatchDirection::check);
    const BatchReport decrypted = pelvar::decryptFiles({paths, password, writeDirectory});
    EXPECT_EQ(checked.whole, decrypted.whole);
    EXPECT_EQ(fileLines(checked), checkedLines(decrypted));
    // Each file failed for the reason it fails a decryption.
    EXPECT_EQ(checked.files.size(), decrypted.files.size());
    for (std::size_t i = 0; i < std::min(checked.files.size(), decrypted.files.size()); ++i) {
        EXPECT_EQ(checked.files[i].reason, decrypted.files[i].reason) << checked.files[i].path;
    }
    return checked;
}

class VectorCheckTest : public ::testing::TestWithParam<VectorRow> {};

TEST_P(VectorCheckTest, ChecksAsTheVectorSaysAndAsTheDecryptionDoes) {
    const VectorRow& row = GetParam();
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    const std::string input = dir / ("in/" + row.name + ".pelvar");
    writeFile(input, row.input);

    const BatchReport report =
        checkAgreesWithDecryption({input}, utf16(row.password), dir / "in", dir / "out");

    if (row.fileOutcome == "len") {
        EXPECT_EQ(report.whole, BatchReport::Whole::passwordLength);
        EXPECT_TRUE(report.files.empty());
        return;
    }
    const std::map<std::string, FileOutcome> outcomes = {
        {"match", FileOutcome::checkedMatch},        {"mismatch", FileOutcome::checkedMismatch},
        {"code4", FileOutcome::checkFailed},         {"code0", FileOutcome(HeadCheck::length)},
        {"code1", FileOutcome(HeadCheck::modBlock)}, {"code2", FileOutcome(HeadCheck::marker)},
        {"code3", FileOutcome(HeadCheck::ivLength)}};
    ASSERT_EQ(outcomes.count(row.fileOutcome), 1u) << row.fileOutcome;
    EXPECT_EQ(fileLines(report),
              (std::vector<FileLine>{{outcomes.at(row.fileOutcome), input, ""}}));
    EXPECT_EQ(readFile(input), row.input);
}

INSTANTIATE_TEST_SUITE_P(Vectors, VectorCheckTest, ::testing::ValuesIn(loadVectors()),
                         test_vectors::testName);

// What becomes of an encrypted file's bytes.
struct Damage {
    const char* name;
    std::string (*apply)(std::string bytes);
};

// The middle of the Base64 text that follows the head.
std::size_t middle(const std::string& bytes) {
    return pelvar::kHeadLength + (bytes.size() - pelvar::kHeadLength) / 2;
}

const Damage kDamages[] = {
    {"intact", [](std::string b) { return b; }},
    // Another Base64 letter: the text decodes, into other cipher blocks.
    {"letter changed in the middle",
     [](std::string b) {
         char& c = b[middle(b)];
         c = c == 'A' ? 'B' : 'A';
         return b;
     }},
    // A byte with its lowest bit flipped, which may be no Base64 letter at all.
    {"bit flipped in the middle",
     [](std::string b) {
         b[middle(b)] ^= 1;
         return b;
     }},
    {"cut in the middle", [](std::string b) { return b.substr(0, middle(b)); }},
    {"last byte cut off", [](std::string b) { return b.substr(0, b.size() - 1); }},
    {"cut after its head", [](std::string b) { return b.substr(0, pelvar::kHeadLength); }},
    {"a line feed added", [](std::string b) { return b + "\n"; }},
    {"a byte that is not UTF-8 added", [](std::string b) { return b + "\xff"; }},
};

// Contents at the sizes where the stream changes gear (none, within the checksum's blocks, the
// first cipher blocks, and an encrypted text just below and just above the reader's chunk) and
// one of several chunks.
std::vector<std::size_t> contentSizes() {
    std::size_t atChunk = 0;
    while (encryptedLength(atChunk) <= pelvar::kFileChunk) atChunk += 16;
    return {0, 1, 15, 16, 17, atChunk - 16, atChunk, (std::size_t{3} << 20) + 5};
}

// Every damage of every size, in the newer form (made by the encryption batch, with a key of
// the penalty derivation) and the older one (no version tag); and the intact files with a wrong
// password. The check and the decryption agree on each, and the check writes nothing.
TEST(CheckFiles, AgreesWithTheDecryptionOnIntactDamagedAndCutFilesOfBothForms) {
    TempDir dir;
    for (const char* d : {"plain", "encrypted", "in", "out", "out-wrong"}) {
        fs::create_directory(dir / d);
    }
    const std::vector<std::size_t> sizes = contentSizes();
    std::vector<std::string> plain;
    for (std::size_t size : sizes) {
        plain.push_back(dir / ("plain/Отчёт " + std::to_string(size) + ".bin"));
        writeFile(plain.back(), randomBytes(size, static_cast<std::uint32_t>(size)));
    }
    const BatchReport encrypted = pelvar::encryptFiles({plain, kPassword, dir / "encrypted"});
    ASSERT_EQ(encrypted.files.size(), sizes.size());

    std::vector<std::string> inputs, intact;
    std::vector<std::string> expectedVerdicts;
    for (std::size_t k = 0; k < sizes.size(); ++k) {
        ASSERT_EQ(encrypted.files[k].outcome, FileOutcome::encrypted);
        const std::string content = readFile(plain[k]);
        const std::pair<const char*, std::string> forms[] = {
            {"newer", readFile(encrypted.files[k].target)},
            {"older", olderFormText(kPassword, u"ABCDEFGHIJ", content)}};
        for (const auto& [form, bytes] : forms) {
            for (const Damage& damage : kDamages) {
                const std::string name = std::string(form) + " " + std::to_string(sizes[k]) + " " +
                                         damage.name + ".pelvar";
                inputs.push_back(dir / ("in/" + name));
                writeFile(inputs.back(), damage.apply(bytes));
                if (std::string_view(damage.name) == "intact") intact.push_back(inputs.back());
            }
        }
    }
    const BatchReport checked =
        checkAgreesWithDecryption(inputs, kPassword, dir / "in", dir / "out");
    // The intact files are found intact, and none of the damaged ones.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const bool isIntact = std::find(intact.begin(), intact.end(), inputs[i]) != intact.end();
        EXPECT_EQ(checked.files[i].outcome == FileOutcome::checkedMatch, isIntact) << inputs[i];
    }

    const BatchReport wrong = checkAgreesWithDecryption(
        intact, u"another password of enough length", dir / "in", dir / "out-wrong");
    // Mostly a failure; now and then the padding of a wrong key's last block happens to be
    // valid, and the verdict is the mismatch, as decrypting says too.
    for (const pelvar::FileReport& file : wrong.files) {
        EXPECT_NE(file.outcome, FileOutcome::checkedMatch) << file.path;
    }
}

// The checks of the path come first, as in a decryption: a missing file, a folder, a name
// without ".pelvar" (in any letter case, which counts); a file that cannot be opened fails with
// the system's reason.
TEST(CheckFiles, ThePathsAreCheckedAsADecryptionChecksThem) {
    TempDir dir;
    fs::create_directory(dir / "in");
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "in/folder.pelvar");
    const std::string valid = olderFormText(kPassword, u"ABCDEFGHIJ", "content");
    writeFile(dir / "in/UPPER.PELVAR", valid);
    writeFile(dir / "in/plain.txt", valid);
    writeFile(dir / "in/locked.pelvar", valid);
    const std::vector<std::string> paths = {dir / "in/missing.pelvar", dir / "in/folder.pelvar",
                                            dir / "in/plain.txt", dir / "in/UPPER.PELVAR"};
    const BatchReport report = checkAgreesWithDecryption(paths, kPassword, dir / "in", dir / "out");
    EXPECT_EQ(fileLines(report),
              (std::vector<FileLine>{{FileOutcome::notFound, paths[0], ""},
                                     {FileOutcome::notFound, paths[1], ""},
                                     {FileOutcome::notPelvar, paths[2], ""},
                                     {FileOutcome::checkedMatch, paths[3], ""}}));
    EXPECT_EQ(report.files[1].reason, pelvar::Reason::notRegularInput(pelvar::Standing::directory));
    for (std::size_t i : {0, 2, 3}) EXPECT_FALSE(report.files[i].reason) << report.files[i].path;

    // Unreadable to its owner; the system refuses it unless it lets this process read anything.
    ::chmod((dir / "in/locked.pelvar").c_str(), 0);
    pelvar::Reason why;
    const FileOutcome locked =
        pelvar::secureCheckFile(dir / "in/locked.pelvar", kPassword, {}, &why);
    if (::access((dir / "in/locked.pelvar").c_str(), R_OK) == 0) {
        EXPECT_EQ(locked, FileOutcome::checkedMatch);
    } else {
        EXPECT_EQ(locked, FileOutcome::checkFailed);
        EXPECT_EQ(why, pelvar::Reason::system(EACCES));
    }
}

// A check is followed through the control, each file read once, and stops within a read when it
// is cancelled: the file it was in and those after it are not done, those before keep their
// verdicts.
TEST(CheckFiles, IsFollowedAndStoppedThroughItsControl) {
    TempDir dir;
    fs::create_directory(dir / "in");
    const std::string small = olderFormText(kPassword, u"ABCDEFGHIJ", "small content");
    const std::string large =
        olderFormText(kPassword, u"ABCDEFGHIJ", randomBytes(std::size_t{48} << 20, 7));
    const std::vector<std::string> paths = {dir / "in/first.pelvar", dir / "in/large.pelvar",
                                            dir / "in/last.pelvar"};
    writeFile(paths[0], small);
    writeFile(paths[1], large);
    writeFile(paths[2], small);
    const std::uint64_t total = 2 * small.size() + large.size();

    {
        BatchControl control;
        const BatchReport report =
            pelvar::checkFiles({paths, kPassword, {}}, {.control = &control});
        const BatchControl::Progress p = control.progress();
        EXPECT_TRUE(p.finished);
        EXPECT_EQ(p.files, 3u);
        EXPECT_EQ(p.total, total);
        EXPECT_EQ(p.bytes, total);
        EXPECT_EQ(p.done, total);
        EXPECT_FALSE(report.cancelled);
        for (const pelvar::FileReport& file : report.files) {
            EXPECT_EQ(file.outcome, FileOutcome::checkedMatch) << file.path;
        }
    }

    const auto before = snapshot(dir / "in");
    BatchControl control;
    std::atomic<bool> stop = false;
    std::thread watcher([&] {
        // Inside the large file, a quarter of the way through it.
        while (!stop) {
            const BatchControl::Progress p = control.progress();
            if (p.file == 1 && p.done > small.size() + large.size() / 4) {
                control.cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    const BatchReport report = pelvar::checkFiles({paths, kPassword, {}}, {.control = &control});
    stop = true;
    watcher.join();
    ASSERT_TRUE(control.cancelled()) << "the watcher never saw the large file";
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(fileLines(report), (std::vector<FileLine>{{FileOutcome::checkedMatch, paths[0], ""},
                                                        {FileOutcome::cancelled, paths[1], ""},
                                                        {FileOutcome::cancelled, paths[2], ""}}));
    EXPECT_LT(control.progress().done, small.size() + large.size());
    EXPECT_EQ(snapshot(dir / "in"), before);
}

}  // namespace
}  // namespace files_test
