// The batch report, file by file, on a small tree that covers every outcome of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <pelvar/base64.h>
#include <pelvar/file_batch.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::FileOutcome;
using pelvar::HeadCheck;
using pelvar::Text;

// Forty-two characters, so it lies between the lengths of 15 and 101 that WholeBatchOutcomes
// expects to be refused.
constexpr pelvar::TextView kPassword = u"batch password, long enough to need no pad";

// Content and modification time are kept together because either alone can hide a write: a file
// rewritten with the same bytes still gets a new time.
struct Stamp {
    std::string bytes;
    struct timespec modified;
};

Stamp stampOf(const std::string& path) {
    // Zeroed first, so that a failed stat leaves a time of 0 instead of an indeterminate one. stat
    // follows links, so a link would give its target's time.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {readFile(path), st.st_mtim};
}

// Takes a second stamp of the same path and compares it with the one taken before the batch ran.
// The path is added to each message, since the helper serves several tests.
void expectUnchanged(const std::string& path, const Stamp& before) {
    const Stamp after = stampOf(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
    // Seconds alone would miss a rewrite within the same second, which is likely in a test this
    // quick.
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
}

class BatchReport : public ::testing::Test {
protected:
    // Runs before each test of the fixture, on a fresh directory. "in" holds the files to encrypt
    // and "w" receives them; "in2" and "in3" hold files to decrypt and "d" receives those.
    void SetUp() override {
        for (const char* d : {"in", "in/sub", "in/folder", "in2", "in3", "w", "d"}) {
            fs::create_directories(dir / d);
        }
        writeFile(dir / "in/a.txt", "alpha");
        // Same base name as in/a.txt in another directory: both map to w/a.txt.pelvar, so
        // whichever comes second in the batch finds its target taken.
        writeFile(dir / "in/sub/a.txt", "second a");
        // Encryption skips only the lower-case extension, so this one is encrypted and gains a
        // second extension, although isPelvar accepts any letter case.
        writeFile(dir / "in/c.PELVAR", "upper-case extension");
        writeFile(dir / "in/skip.pelvar", "skipped");
        writeFile(dir / "in/.pelvar", "skipped too");
        writeFile(dir / "in/exists.txt", "new");
        writeFile(dir / "in/dirtarget.txt", "x");
        writeFile(dir / "in/.hidden", "hidden");
        // The link target is relative to the link's own directory, so it resolves to in/a.txt.
        fs::create_symlink("a.txt", dir / "in/link.txt");
        ::mkfifo((dir / "in/pipe.txt").c_str(), 0644);
        // Two targets are occupied beforehand: a file here gives targetExists, while the directory
        // on the next line gives encryptFailed.
        writeFile(dir / "w/exists.txt.pelvar", "old");
        fs::create_directory(dir / "w/dirtarget.txt.pelvar");
    }

    // Encrypts the whole tree into "w" in a fixed order that the expected report repeats. in/a.txt
    // must stay ahead of in/sub/a.txt, since the first of the two claims the shared target. The
    // decryption test calls this only for the files it leaves in "w".
    pelvar::BatchReport encryptTree() {
        const std::vector<std::string> names = {
            "in/a.txt",   "in/sub/a.txt", "in/missing.txt", "in/folder",        "in/skip.pelvar",
            "in/.pelvar", "in/c.PELVAR",  "in/exists.txt",  "in/dirtarget.txt", "in/pipe.txt",
            "in/.hidden", "in/link.txt",  "in/a.txt/"};
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(dir / name);
        return pelvar::encryptFiles({paths, Text(kPassword), dir / "w"});
    }

    TempDir dir;
};

TEST_F(BatchReport, EncryptionReportsEveryFileInOrder) {
    // Must be taken before encryptTree, or there would be nothing to compare the source with
    // afterwards.
    const Stamp a = stampOf(dir / "in/a.txt");
    const std::string& D = dir.path();
    const pelvar::BatchReport report = encryptTree();
    EXPECT_EQ(report.direction, pelvar::BatchDirection::encrypt);
    EXPECT_EQ(report.whole, pelvar::BatchReport::Whole::done);
    EXPECT_FALSE(report.cancelled);
    // Each line holds outcome, source and target. The target is empty when the file was skipped or
    // not found; targetExists and encryptFailed still name the path they were meant for. A
    // trailing slash makes even the existing in/a.txt count as not found.
    EXPECT_EQ(
        fileLines(report),
        (std::vector<FileLine>{
            {FileOutcome::encrypted, D + "/in/a.txt", D + "/w/a.txt.pelvar"},
            {FileOutcome::targetExists, D + "/in/sub/a.txt", D + "/w/a.txt.pelvar"},
            {FileOutcome::notFound, D + "/in/missing.txt", ""},
            {FileOutcome::notFound, D + "/in/folder", ""},
            {FileOutcome::skippedPelvar, D + "/in/skip.pelvar", ""},
            {FileOutcome::skippedPelvar, D + "/in/.pelvar", ""},
            {FileOutcome::encrypted, D + "/in/c.PELVAR", D + "/w/c.PELVAR.pelvar"},
            {FileOutcome::targetExists, D + "/in/exists.txt", D + "/w/exists.txt.pelvar"},
            {FileOutcome::encryptFailed, D + "/in/dirtarget.txt", D + "/w/dirtarget.txt.pelvar"},
            {FileOutcome::encryptFailed, D + "/in/pipe.txt", D + "/w/pipe.txt.pelvar"},
            {FileOutcome::encrypted, D + "/in/.hidden", D + "/w/.hidden.pelvar"},
            {FileOutcome::encrypted, D + "/in/link.txt", D + "/w/link.txt.pelvar"},
            {FileOutcome::notFound, D + "/in/a.txt/", ""},
        }));
    // Four encrypted files plus the two entries from SetUp. The failed pipe has no entry, so a
    // failure must leave no partial output behind.
    EXPECT_EQ(
        entries(dir / "w"),
        (std::vector<std::string>{".hidden.pelvar", "a.txt.pelvar", "c.PELVAR.pelvar",
                                  "dirtarget.txt.pelvar", "exists.txt.pelvar", "link.txt.pelvar"}));
    EXPECT_EQ(readFile(dir / "w/exists.txt.pelvar"), "old");
    EXPECT_TRUE(fs::is_empty(dir / "w/dirtarget.txt.pelvar"));
    expectUnchanged(dir / "in/a.txt", a);
}

TEST_F(BatchReport, DecryptionReportsEveryFileInOrder) {
    encryptTree();
    // One encrypted text is reused under eight names, because here only the name decides the
    // target: every copy that decrypts must yield "alpha".
    const std::string encrypted = readFile(dir / "w/a.txt.pelvar");
    for (const char* name :
         {"in2/B.TXT.PELVAR", "in2/.pelvar", "in2/a.b.pelvar", "in2/..pelvar", "in2/exists.pelvar",
          "in2/dirt.pelvar", "in2/dup.pelvar", "in3/dup.pelvar"}) {
        writeFile(dir / name, encrypted);
    }
    writeFile(dir / "d/exists", "old");
    fs::create_directory(dir / "d/dirt");
    // The base for the damaged files below. Each variant is meant to get past the checks before
    // the one it is named for, so changes to lengths or offsets here can shift the reported
    // outcome.
    const std::string valid = olderFormText(kPassword, u"ABCDEFGHIJ", "content");
    writeFile(dir / "in2/wrong.pelvar",
              olderFormText(u"another password of enough length", u"ABCDEFGHIJ", "content"));
    writeFile(dir / "in2/short.pelvar", valid.substr(0, 114));
    // Long enough to pass the length check that stops the 114 characters above, so it gets as far
    // as the modBlock outcome.
    writeFile(dir / "in2/nomod.pelvar", std::string(120, 'x'));
    writeFile(dir / "in2/nomarker.pelvar",
              "*:-:*" + std::string(50, 'm') + "*:-:*" + std::string(70, 'A'));
    // Base64 turns 16 bytes into 24 characters and 15 bytes into 20. Replacing the first 24
    // characters therefore swaps in a shorter IV and leaves the rest of the text as it was.
    writeFile(dir / "in2/iv15.pelvar",
              pelvar::base64Encode(std::vector<std::uint8_t>(15, 1)) + valid.substr(24));
    writeFile(dir / "in2/mismatch.pelvar",
              olderFormText(kPassword, u"ABCDEFGHIJ", "content", true));
    // One extra byte at the end is enough for decryptFailed; the text is not trimmed first.
    writeFile(dir / "in2/newline.pelvar", valid + "\n");
    ::mkfifo((dir / "in2/pipe.pelvar").c_str(), 0644);
    // Taken after encryptTree has created the file and before decryption reads it.
    const Stamp before = stampOf(dir / "w/a.txt.pelvar");

    const std::vector<std::string> names = {
        "w/a.txt.pelvar",     "w/c.PELVAR.pelvar",   "in2/B.TXT.PELVAR", "in2/.pelvar",
        "in2/a.b.pelvar",     "in2/..pelvar",        "in/a.txt",         "in2/missing.pelvar",
        "in2/exists.pelvar",  "in2/dirt.pelvar",     "in2/wrong.pelvar", "in2/short.pelvar",
        "in2/nomod.pelvar",   "in2/nomarker.pelvar", "in2/iv15.pelvar",  "in2/mismatch.pelvar",
        "in2/newline.pelvar", "in2/pipe.pelvar",     "in2/dup.pelvar",   "in3/dup.pelvar"};
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(dir / name);
    const std::string& D = dir.path();
    const auto in2 = [&](const std::string& name) { return D + "/in2/" + name + ".pelvar"; };
    const auto d = [&](const std::string& name) { return D + "/d/" + name; };
    const pelvar::BatchReport report = pelvar::decryptFiles({paths, Text(kPassword), dir / "d"});
    EXPECT_EQ(report.direction, pelvar::BatchDirection::decrypt);
    EXPECT_EQ(report.whole, pelvar::BatchReport::Whole::done);
    EXPECT_FALSE(report.cancelled);
    // The order matters for the two dup files: in2/dup.pelvar creates d/dup, so in3/dup.pelvar
    // reports outputExists. "..pelvar" loses its extension and becomes ".", which names the
    // directory d itself, hence decryptFailed. Files refused by a head check carry that check's
    // own value, converted to FileOutcome.
    EXPECT_EQ(fileLines(report),
              (std::vector<FileLine>{
                  {FileOutcome::decryptedMatch, D + "/w/a.txt.pelvar", d("a.txt")},
                  {FileOutcome::decryptedMatch, D + "/w/c.PELVAR.pelvar", d("c.PELVAR")},
                  {FileOutcome::decryptedMatch, D + "/in2/B.TXT.PELVAR", d("B.TXT")},
                  {FileOutcome::decryptedMatch, D + "/in2/.pelvar", d(".pelvar")},
                  {FileOutcome::decryptedMatch, in2("a.b"), d("a.b")},
                  {FileOutcome::decryptFailed, in2("."), d(".")},
                  {FileOutcome::notPelvar, D + "/in/a.txt", ""},
                  {FileOutcome::notFound, in2("missing"), ""},
                  {FileOutcome::outputExists, in2("exists"), d("exists")},
                  {FileOutcome::decryptFailed, in2("dirt"), d("dirt")},
                  {FileOutcome::decryptFailed, in2("wrong"), d("wrong")},
                  {FileOutcome(HeadCheck::length), in2("short"), d("short")},
                  {FileOutcome(HeadCheck::modBlock), in2("nomod"), d("nomod")},
                  {FileOutcome(HeadCheck::marker), in2("nomarker"), d("nomarker")},
                  {FileOutcome(HeadCheck::ivLength), in2("iv15"), d("iv15")},
                  {FileOutcome::decryptedMismatch, in2("mismatch"), d("mismatch")},
                  {FileOutcome::decryptFailed, in2("newline"), d("newline")},
                  {FileOutcome::decryptFailed, in2("pipe"), d("pipe")},
                  {FileOutcome::decryptedMatch, in2("dup"), d("dup")},
                  {FileOutcome::outputExists, D + "/in3/dup.pelvar", d("dup")},
              }));
    // Seven decrypted files plus the "dirt" and "exists" made above; the other failures leave
    // nothing. Names are in byte order, so upper case comes before lower case.
    EXPECT_EQ(entries(dir / "d"),
              (std::vector<std::string>{".pelvar", "B.TXT", "a.b", "a.txt", "c.PELVAR", "dirt",
                                        "dup", "exists", "mismatch"}));
    for (const char* name : {"a.txt", "B.TXT", ".pelvar", "a.b", "dup"}) {
        EXPECT_EQ(readFile(dir / ("d/" + std::string(name))), "alpha") << name;
    }
    EXPECT_EQ(readFile(dir / "d/c.PELVAR"), "upper-case extension");
    // A mismatch is reported as an outcome, but the decrypted content is still written.
    EXPECT_EQ(readFile(dir / "d/mismatch"), "content");
    EXPECT_EQ(readFile(dir / "d/exists"), "old");
    expectUnchanged(dir / "w/a.txt.pelvar", before);
}

// The target is the directory, a slash and the name, joined without tidying: "w2/" gives
// "w2//a.txt.pelvar". The file system reads the double slash as one, so the file still lands in
// w2.
TEST_F(BatchReport, WriteDirectoryEndingInSlashGivesTwoInARow) {
    fs::create_directory(dir / "w2");
    EXPECT_EQ(fileLines(pelvar::encryptFiles({{dir / "in/a.txt"}, Text(kPassword), dir / "w2/"})),
              (std::vector<FileLine>{
                  {FileOutcome::encrypted, dir / "in/a.txt", dir.path() + "/w2//a.txt.pelvar"}}));
    EXPECT_EQ(entries(dir / "w2"), std::vector<std::string>{"a.txt.pelvar"});
}

TEST_F(BatchReport, WholeBatchOutcomes) {
    using Whole = pelvar::BatchReport::Whole;
    const std::vector<std::string> paths = {dir / "in/a.txt"};
    // One below and one above the accepted lengths. Either is refused for the batch as a whole, so
    // no file gets a line in the report even though the path exists.
    const Text tooShort(15, u'p');
    const Text tooLong(101, u'p');
    for (const Text& password : {tooShort, tooLong}) {
        const pelvar::BatchReport encryption = pelvar::encryptFiles({paths, password, dir / "w"});
        EXPECT_EQ(encryption.whole, Whole::passwordLength);
        EXPECT_EQ(encryption.direction, pelvar::BatchDirection::encrypt);
        EXPECT_TRUE(encryption.files.empty());
        const pelvar::BatchReport decryption = pelvar::decryptFiles({paths, password, dir / "w"});
        EXPECT_EQ(decryption.whole, Whole::passwordLength);
        EXPECT_EQ(decryption.direction, pelvar::BatchDirection::decrypt);
        EXPECT_TRUE(decryption.files.empty());
    }
    // The loop holds function pointers, which carry no default arguments, so the second argument
    // has to be spelled out. An empty list of paths counts as done, not as an error.
    for (const auto& batch : {pelvar::encryptFiles, pelvar::decryptFiles}) {
        const pelvar::BatchReport empty = batch({{}, Text(kPassword), dir / "w"}, {});
        EXPECT_EQ(empty.whole, Whole::done);
        EXPECT_TRUE(empty.files.empty());
    }
    // Only what SetUp placed there: neither the refused batches nor the empty ones wrote to "w".
    EXPECT_EQ(entries(dir / "w"),
              (std::vector<std::string>{"dirtarget.txt.pelvar", "exists.txt.pelvar"}));
}

TEST(BatchNames, BaseNamesAndTargets) {
    struct Row {
        std::string path, base, withoutExtension;
    };
    // Trailing slashes are dropped before the last component is taken, so "x//y//" gives "y" and
    // "/" gives nothing. The extension starts at the last dot, except when that dot comes first:
    // ".pelvar" stays whole, while "..pelvar" becomes ".". The name ".." is also kept whole.
    const std::vector<Row> rows = {
        {"/x/a.txt", "a.txt", "a"},
        {"/x/a.txt.pelvar", "a.txt.pelvar", "a.txt"},
        {"/x/a.txt/", "a.txt", "a"},
        {"x//y//", "y", "y"},
        {"a", "a", "a"},
        {"/", "", ""},
        {"", "", ""},
        {"/x/.pelvar", ".pelvar", ".pelvar"},
        {"/x/.hidden.txt", ".hidden.txt", ".hidden"},
        {"/x/..", "..", ".."},
        {"/x/..pelvar", "..pelvar", "."},
        {"/x/a.", "a.", "a"},
        {"/x/B.TXT.PELVAR", "B.TXT.PELVAR", "B.TXT"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(pelvar::baseName(row.path), row.base) << row.path;
        EXPECT_EQ(pelvar::baseNameWithoutExtension(row.path), row.withoutExtension) << row.path;
    }
    EXPECT_EQ(pelvar::encryptionTarget("/w", "/x/a.txt"), "/w/a.txt.pelvar");
    EXPECT_EQ(pelvar::decryptionTarget("/w", "/x/a.txt.pelvar"), "/w/a.txt");
    EXPECT_EQ(pelvar::decryptionTarget("/w/", "/x/.pelvar"), "/w//.pelvar");
}

// The test goes by the name alone; none of these files exist. The dot is required, and a trailing
// space is enough to make the extension differ.
TEST(BatchNames, PelvarExtensionIgnoresLetterCase) {
    const Pelvar core;
    for (const char* yes : {"a.pelvar", "/x/B.TXT.PELVAR", "a.PeLvAr", ".pelvar", "/d.pelvar"}) {
        EXPECT_TRUE(core.isPelvar(yes)) << yes;
    }
    for (const char* no : {"pelvar", "a.pelvar.txt", "a_pelvar", "a.pelva", "", "a.pelvar "}) {
        EXPECT_FALSE(core.isPelvar(no)) << no;
    }
}

// Links are followed: one to a file counts, one to nothing does not.
TEST(BatchNames, ExistenceCountsFilesNotDirectories) {
    TempDir dir;
    writeFile(dir / "file", "x");
    fs::create_directory(dir / "folder");
    fs::create_symlink("file", dir / "link");
    fs::create_symlink("nowhere", dir / "dangling");
    const Pelvar core;
    EXPECT_TRUE(core.checkFileExists(dir / "file"));
    EXPECT_TRUE(core.checkFileExists(dir / "link"));
    EXPECT_FALSE(core.checkFileExists(dir / "folder"));
    EXPECT_FALSE(core.checkFileExists(dir / "dangling"));
    EXPECT_FALSE(core.checkFileExists(dir / "missing"));
    // A trailing slash asks for a directory, so the path of a regular file fails with it.
    EXPECT_FALSE(core.checkFileExists(dir / "file/"));
    // The explicit length keeps the NUL and the "y"; built from the literal alone, the string
    // would end at "x".
    EXPECT_FALSE(core.checkFileExists(std::string("x\0y", 3)));
}

}  // namespace
}  // namespace files_test
