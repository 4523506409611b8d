// The batch report, line by line, on a small tree that covers every kind of line.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "pelvar/base64.h"
#include "pelvar/file_batch.h"
#include "support.h"

namespace files_test {
namespace {

using pelvar::Text;

constexpr pelvar::TextView kPassword = u"batch password, long enough to need no pad";

struct Stamp {
    std::string bytes;
    struct timespec modified;
};

Stamp stampOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {readFile(path), st.st_mtim};
}

void expectUnchanged(const std::string& path, const Stamp& before) {
    const Stamp after = stampOf(path);
    EXPECT_EQ(after.bytes, before.bytes) << path;
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << path;
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << path;
}

// A report of these lines, each ended by a line feed.
std::string lines(const std::vector<std::string>& report) {
    std::string text;
    for (const std::string& line : report) text += line + "\n";
    return text;
}

class BatchReport : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* d : {"in", "in/sub", "in/folder", "in2", "in3", "w", "d"}) {
            fs::create_directories(dir / d);
        }
        writeFile(dir / "in/a.txt", "alpha");
        writeFile(dir / "in/sub/a.txt", "second a");
        writeFile(dir / "in/c.PELVAR", "upper-case extension");
        writeFile(dir / "in/skip.pelvar", "skipped");
        writeFile(dir / "in/.pelvar", "skipped too");
        writeFile(dir / "in/exists.txt", "new");
        writeFile(dir / "in/dirtarget.txt", "x");
        writeFile(dir / "in/.hidden", "hidden");
        fs::create_symlink("a.txt", dir / "in/link.txt");
        ::mkfifo((dir / "in/pipe.txt").c_str(), 0644);
        writeFile(dir / "w/exists.txt.pelvar", "old");
        fs::create_directory(dir / "w/dirtarget.txt.pelvar");
    }

    std::string encryptTree() {
        const std::vector<std::string> names = {
            "in/a.txt",   "in/sub/a.txt", "in/missing.txt", "in/folder",        "in/skip.pelvar",
            "in/.pelvar", "in/c.PELVAR",  "in/exists.txt",  "in/dirtarget.txt", "in/pipe.txt",
            "in/.hidden", "in/link.txt",  "in/a.txt/"};
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back(dir / name);
        return Pelvar().encryptFiles({paths, Text(kPassword), dir / "w"});
    }

    TempDir dir;
};

TEST_F(BatchReport, EncryptionReportsEveryFileInOrder) {
    const Stamp a = stampOf(dir / "in/a.txt");
    const std::string& D = dir.path();
    EXPECT_EQ(
        encryptTree(),
        lines({
            "Encrypted file based on input written to " + D + "/w/a.txt.pelvar",
            "Target file exists in write directory, will not overwrite: " + D + "/w/a.txt.pelvar",
            "File not found: " + D + "/in/missing.txt",
            "File not found: " + D + "/in/folder",
            "File has the .pelvar extension and is thus SKIPPED: " + D + "/in/skip.pelvar",
            "File has the .pelvar extension and is thus SKIPPED: " + D + "/in/.pelvar",
            "Encrypted file based on input written to " + D + "/w/c.PELVAR.pelvar",
            "Target file exists in write directory, will not overwrite: " + D +
                "/w/exists.txt.pelvar",
            "Error encrypting and writing " + D + "/w/dirtarget.txt.pelvar",
            "Error encrypting and writing " + D + "/w/pipe.txt.pelvar",
            "Encrypted file based on input written to " + D + "/w/.hidden.pelvar",
            "Encrypted file based on input written to " + D + "/w/link.txt.pelvar",
            "File not found: " + D + "/in/a.txt/",
        }));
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
    const std::string encrypted = readFile(dir / "w/a.txt.pelvar");
    for (const char* name :
         {"in2/B.TXT.PELVAR", "in2/.pelvar", "in2/a.b.pelvar", "in2/..pelvar", "in2/exists.pelvar",
          "in2/dirt.pelvar", "in2/dup.pelvar", "in3/dup.pelvar"}) {
        writeFile(dir / name, encrypted);
    }
    writeFile(dir / "d/exists", "old");
    fs::create_directory(dir / "d/dirt");
    const std::string valid = olderFormText(kPassword, u"ABCDEFGHIJ", "content");
    writeFile(dir / "in2/wrong.pelvar",
              olderFormText(u"another password of enough length", u"ABCDEFGHIJ", "content"));
    writeFile(dir / "in2/short.pelvar", valid.substr(0, 114));
    writeFile(dir / "in2/nomod.pelvar", std::string(120, 'x'));
    writeFile(dir / "in2/nomarker.pelvar",
              "*:-:*" + std::string(50, 'm') + "*:-:*" + std::string(70, 'A'));
    writeFile(dir / "in2/iv15.pelvar",
              pelvar::base64Encode(std::vector<std::uint8_t>(15, 1)) + valid.substr(24));
    writeFile(dir / "in2/mismatch.pelvar",
              olderFormText(kPassword, u"ABCDEFGHIJ", "content", true));
    writeFile(dir / "in2/newline.pelvar", valid + "\n");
    ::mkfifo((dir / "in2/pipe.pelvar").c_str(), 0644);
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
    const auto misfit = [&](char code, const std::string& name) {
        return std::string("File does not fit with system (code ") + code + "), File: '" + D + "/" +
               name + "'.";
    };
    const std::string written = "Checksums match. File decrypted and written to " + D + "/d/";
    const std::string failed = "No can do, error decrypting (code 4) " + D + "/d/";
    EXPECT_EQ(Pelvar().decryptFiles({paths, Text(kPassword), dir / "d"}),
              lines({
                  written + "a.txt",
                  written + "c.PELVAR",
                  written + "B.TXT",
                  written + ".pelvar",
                  written + "a.b",
                  failed + ".",
                  "File " + D + "/in/a.txt does not have the correct .pelvar extension",
                  "File not found: " + D + "/in2/missing.pelvar",
                  "Output file already exists: " + D + "/d/exists",
                  failed + "dirt",
                  failed + "wrong",
                  misfit('0', "in2/short.pelvar"),
                  misfit('1', "in2/nomod.pelvar"),
                  misfit('2', "in2/nomarker.pelvar"),
                  misfit('3', "in2/iv15.pelvar"),
                  "Checksums do not match, there may be a problem. File decrypted and written to " +
                      D + "/d/mismatch",
                  failed + "newline",
                  failed + "pipe",
                  written + "dup",
                  "Output file already exists: " + D + "/d/dup",
              }));
    EXPECT_EQ(entries(dir / "d"),
              (std::vector<std::string>{".pelvar", "B.TXT", "a.b", "a.txt", "c.PELVAR", "dirt",
                                        "dup", "exists", "mismatch"}));
    for (const char* name : {"a.txt", "B.TXT", ".pelvar", "a.b", "dup"}) {
        EXPECT_EQ(readFile(dir / ("d/" + std::string(name))), "alpha") << name;
    }
    EXPECT_EQ(readFile(dir / "d/c.PELVAR"), "upper-case extension");
    EXPECT_EQ(readFile(dir / "d/mismatch"), "content");
    EXPECT_EQ(readFile(dir / "d/exists"), "old");
    expectUnchanged(dir / "w/a.txt.pelvar", before);
}

TEST_F(BatchReport, WriteDirectoryEndingInSlashGivesTwoInARow) {
    fs::create_directory(dir / "w2");
    EXPECT_EQ(Pelvar().encryptFiles({{dir / "in/a.txt"}, Text(kPassword), dir / "w2/"}),
              "Encrypted file based on input written to " + dir.path() + "/w2//a.txt.pelvar\n");
    EXPECT_EQ(entries(dir / "w2"), std::vector<std::string>{"a.txt.pelvar"});
}

TEST_F(BatchReport, WholeBatchOutcomes) {
    const std::vector<std::string> paths = {dir / "in/a.txt"};
    const Text tooShort(15, u'p');
    const Text tooLong(101, u'p');
    for (const Text& password : {tooShort, tooLong}) {
        EXPECT_EQ(Pelvar().encryptFiles({paths, password, dir / "w"}),
                  "Nothing done, error code 000.");
        EXPECT_EQ(Pelvar().decryptFiles({paths, password, dir / "w"}),
                  "Nothing done, error code 000");
    }
    EXPECT_EQ(Pelvar().encryptFiles({{}, Text(kPassword), dir / "w"}), "");
    EXPECT_EQ(Pelvar().decryptFiles({{}, Text(kPassword), dir / "w"}), "");
    EXPECT_EQ(entries(dir / "w"),
              (std::vector<std::string>{"dirtarget.txt.pelvar", "exists.txt.pelvar"}));
}

TEST(BatchNames, BaseNamesAndTargets) {
    struct Row {
        std::string path, base, withoutExtension;
    };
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

TEST(BatchNames, PelvarExtensionIgnoresLetterCase) {
    const Pelvar core;
    for (const char* yes : {"a.pelvar", "/x/B.TXT.PELVAR", "a.PeLvAr", ".pelvar", "/d.pelvar"}) {
        EXPECT_TRUE(core.isPelvar(yes)) << yes;
    }
    for (const char* no : {"pelvar", "a.pelvar.txt", "a_pelvar", "a.pelva", "", "a.pelvar "}) {
        EXPECT_FALSE(core.isPelvar(no)) << no;
    }
}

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
    EXPECT_FALSE(core.checkFileExists(dir / "file/"));
    EXPECT_FALSE(core.checkFileExists(std::string("x\0y", 3)));
}

}  // namespace
}  // namespace files_test
