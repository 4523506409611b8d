// A new file gets its name only when complete, and never takes the place of anything.
#include <pelvar/output_file.h>

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::OutputFile;

class OutputFileTest : public ::testing::TestWithParam<OutputFile::Method> {
protected:
    std::optional<OutputFile> start() { return OutputFile::create(dir / "target", GetParam()); }
    TempDir dir;
};

TEST_P(OutputFileTest, NameAppearsOnlyWhenPublished) {
    auto out = start();
    ASSERT_TRUE(out);
    // Enough to pass the point where writeback is started early.
    const std::string piece(5 << 20, 'p');
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(out->write(piece));
    ASSERT_TRUE(out->write(std::string_view("end")));
    EXPECT_FALSE(fs::exists(dir / "target"));
    if (GetParam() == OutputFile::Method::automatic) {
        EXPECT_TRUE(entries(dir.path()).empty());
    }
    ASSERT_TRUE(out->publish());
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
    EXPECT_EQ(fs::file_size(dir / "target"), 4 * piece.size() + 3);
    EXPECT_FALSE(out->write(std::string_view("more")));
    EXPECT_FALSE(out->publish());
}

TEST_P(OutputFileTest, UnpublishedLeavesNothing) {
    {
        auto out = start();
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(std::string_view("half")));
    }
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST_P(OutputFileTest, NeverTakesThePlaceOfWhatStandsThere) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> planted = {
        {"file", [](const std::string& p) { writeFile(p, "theirs"); }},
        {"empty file", [](const std::string& p) { writeFile(p, ""); }},
        {"directory", [](const std::string& p) { fs::create_directory(p); }},
        {"dangling link", [](const std::string& p) { fs::create_symlink("nowhere", p); }},
    };
    for (const auto& [what, plant] : planted) {
        SCOPED_TRACE(what);
        auto out = start();
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->write(std::string_view("ours")));
        plant(dir / "target");
        EXPECT_FALSE(out->publish());
        out.reset();
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"target"});
        if (fs::is_regular_file(dir / "target")) {
            EXPECT_NE(readFile(dir / "target"), "ours");
        }
        fs::remove(dir / "target");
    }
}

TEST_P(OutputFileTest, RefusesPlacesItCannotUse) {
    EXPECT_FALSE(OutputFile::create(dir / "missing/target", GetParam()));
    EXPECT_FALSE(OutputFile::create(dir / "ends-in-slash/", GetParam()));
    EXPECT_FALSE(
        OutputFile::create(std::string(dir / "nul") + std::string(1, '\0') + "x", GetParam()));
    writeFile(dir / "file", "x");
    EXPECT_FALSE(OutputFile::create(dir / "file/target", GetParam()));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"file"});
}

// The longest name the file system takes is accepted; one byte more fails at once, before
// anything is written, and leaves nothing behind.
TEST_P(OutputFileTest, NameTooLongFailsAtTheStart) {
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    ASSERT_GT(nameMax, 0);
    const std::string longest(static_cast<std::size_t>(nameMax), 'n');
    auto fits = OutputFile::create(dir / longest, GetParam());
    ASSERT_TRUE(fits);
    ASSERT_TRUE(fits->write(std::string_view("x")));
    ASSERT_TRUE(fits->publish());
    errno = 0;
    EXPECT_FALSE(OutputFile::create(dir / (longest + "n"), GetParam()));
    EXPECT_EQ(errno, ENAMETOOLONG);
    // Multi-byte characters count by their bytes.
    EXPECT_FALSE(
        OutputFile::create(dir / (std::string(nameMax - 3, 'n') + "\xc3\xa9\xc3\xa9"), GetParam()));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{longest});
}

// A file whose name would be too long is refused before its input is read at all.
TEST_P(OutputFileTest, EncryptionWithANameTooLongReadsNothing) {
    writeFile(dir / "in", std::string(3 << 20, 'i'));
    const long nameMax = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    const pelvar::WipedBytes key(pelvar::kKeyLength, 1);
    bool firstPassDone = false;
    EXPECT_FALSE(pelvar::encryptFileStream(
        dir / "in", key, u"mod", pelvar::Iv{}, dir / std::string(nameMax + 1, 'n'),
        {.method = GetParam(), .afterFirstPass = [&] { firstPassDone = true; }}));
    EXPECT_FALSE(firstPassDone);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"in"});

    // In a batch: an input whose name fits, but not with ".pelvar" added, gets the write-failure
    // line.
    const std::string name(static_cast<std::size_t>(nameMax) - 6, 'n');
    writeFile(dir / name, "content");
    fs::create_directory(dir / "w");
    EXPECT_EQ(
        fileLines(pelvar::encryptFiles(
            {{dir / name}, pelvar::Text(u"a password long enough"), dir / "w"}, {GetParam()})),
        (std::vector<FileLine>{
            {pelvar::FileOutcome::encryptFailed, dir / name, dir / "w/" + name + ".pelvar"}}));
    EXPECT_TRUE(entries(dir / "w").empty());
}

INSTANTIATE_TEST_SUITE_P(Methods, OutputFileTest,
                         ::testing::Values(OutputFile::Method::automatic,
                                           OutputFile::Method::temporaryName),
                         [](const auto& info) {
                             return info.param == OutputFile::Method::automatic ? "Unnamed"
                                                                                : "TemporaryName";
                         });

// Where the file system has no unnamed files, the file is written under a hidden temporary name:
// readable by its owner only while it is being written, locked, and published with the
// permissions of any new file.
TEST(TemporaryName, IsPrivateAndLockedWhileWritten) {
    TempDir dir;
    auto out = OutputFile::create(dir / "secret.txt", OutputFile::Method::temporaryName);
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->write(std::string_view("plaintext")));
    const std::vector<std::string> names = entries(dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string temporary = dir / names[0];
    struct stat st;
    ASSERT_EQ(::stat(temporary.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const int other = ::open(temporary.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the writer holds no lock";
    ::close(other);
    // Another batch's clean-up leaves a file that is still being written.
    OutputFile::removeLeftovers(dir.path());
    EXPECT_TRUE(fs::exists(temporary));

    ASSERT_TRUE(out->publish());
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_EQ(::stat((dir / "secret.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"secret.txt"});
}

// Leftovers of killed writers go; everything else stays: files being written (locked), names
// that only look alike, other kinds of entries.
TEST(TemporaryName, LeftoversWithoutALockAreRemovedAndNothingElse) {
    TempDir dir;
    const std::string leftover = ".brimsolet-0123456789abcdef.part";
    const std::string held = ".brimsolet-fedcba9876543210.part";
    const std::vector<std::string> kept = {
        held,
        ".brimsolet-0123456789ABCDEF.part",   // upper-case digits: not a name of ours
        ".brimsolet-0123456789abcde.part",    // one digit short
        ".brimsolet-0123456789abcdef.part~",  // a copy someone made
        "brimsolet-0123456789abcdef.part",    // not hidden
        ".brimsolet-aaaaaaaaaaaaaaaa.part",   // a directory
        ".brimsolet-bbbbbbbbbbbbbbbb.part",   // a link to a file of the user's
        "r\xc3\xa9sum\xc3\xa9.txt",
    };
    for (const std::string& name : kept) {
        if (name == ".brimsolet-aaaaaaaaaaaaaaaa.part") {
            fs::create_directory(dir / name);
        } else if (name == ".brimsolet-bbbbbbbbbbbbbbbb.part") {
            fs::create_symlink(dir / "r\xc3\xa9sum\xc3\xa9.txt", dir / name);
        } else {
            writeFile(dir / name, "kept");
        }
    }
    writeFile(dir / leftover, "a killed writer's plaintext");
    const int lock = ::open((dir / held).c_str(), O_RDONLY);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);

    OutputFile::removeLeftovers(dir.path());
    ::close(lock);
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readFile(dir / "r\xc3\xa9sum\xc3\xa9.txt"), "kept");
}

// A batch killed in the middle of a large file, on a file system without unnamed files: what it
// leaves is private, and the next batch into that directory removes it.
TEST(TemporaryName, TheNextBatchRemovesWhatAKilledBatchLeft) {
    TempDir dir;
    fs::create_directory(dir / "out");
    writeFile(dir / "big.bin", std::string(64 << 20, 'b'));
    writeFile(dir / "small.txt", "small");
    const pelvar::BatchOptions fallback{pelvar::OutputFile::Method::temporaryName};
    const pid_t child = ::fork();
    if (child == 0) {
        Pelvar().encryptFiles(
            {{dir / "big.bin"}, pelvar::Text(u"a killed batch's password"), dir / "out"}, fallback);
        ::_exit(0);
    }
    // Killed as soon as its temporary file has some content.
    bool started = false;
    for (int wait = 0; wait < 3000 && !started; ++wait) {
        for (const std::string& name : entries(dir / "out")) {
            started = started || fs::file_size(dir / ("out/" + name)) > 0;
        }
        if (!started) ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(started);
    const std::vector<std::string> left = entries(dir / "out");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].starts_with(".brimsolet-") && left[0].ends_with(".part")) << left[0];
    struct stat st;
    ASSERT_EQ(::stat((dir / ("out/" + left[0])).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    EXPECT_EQ(fileLines(pelvar::encryptFiles(
                  {{dir / "small.txt"}, pelvar::Text(u"the next batch's password"), dir / "out"},
                  fallback)),
              (std::vector<FileLine>{{pelvar::FileOutcome::encrypted, dir / "small.txt",
                                      dir / "out/small.txt.pelvar"}}));
    EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{"small.txt.pelvar"});
}

}  // namespace
}  // namespace files_test
