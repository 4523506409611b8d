// Why each failed file of a batch failed, as its report gives it (the typed reason; the words are
// messages_test's), on a disk as a user's holds it: names in several scripts, a named pipe, the
// system's devices, links that lead nowhere. What stands at a target and an input that is no
// regular file are found before the work: the input is then never even opened. The system's
// reasons (no room, no permission, too many open files, no memory) each in a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <pelvar/file_batch.h>
#include <pelvar/file_cipher.h>
#include <pelvar/key_derivation.h>
#include <pelvar/text_cipher.h>
#include "support.h"

namespace files_test {
namespace {

using pelvar::FileOutcome;
using pelvar::Reason;
using pelvar::Standing;
using pelvar::Text;

constexpr pelvar::TextView kPassword = u"the reasons' password, long enough";
constexpr pelvar::TextView kOtherPassword = u"another password, not the batch's";

// Tells whether anyone opened or read a path since the watch began (inotify).
class OpenWatch {
public:
    explicit OpenWatch(const std::string& path)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          watch_(fd_ < 0 ? -1 : ::inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS)) {}
    ~OpenWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return watch_ >= 0; }
    bool opened() const {
        alignas(inotify_event) char events[4096];
        return ::read(fd_, events, sizeof events) > 0;
    }

private:
    int fd_;
    int watch_;
};

// One file of a batch: what is made for it on the disk, and what the batch says of it.
struct Case {
    const char* what;
    // Makes the input (in `dir`/in) and what stands at its target (in `dir`/w); the input's path.
    std::function<std::string(const TempDir& dir)> arrange;
    FileOutcome outcome;
    Reason reason;
    // Whether the batch opens the input: not where it is found wanting before the work. None
    // where it cannot be watched (the system's files, a link that leads nowhere).
    std::optional<bool> opened;
};

// Runs the cases as one batch in `direction`, each a file of its own, and checks each one's
// outcome, reason and whether its input was opened.
void expectReasons(const std::vector<Case>& cases, pelvar::BatchDirection direction) {
    TempDir dir;
    for (const char* d : {"in", "w"}) fs::create_directory(dir / d);
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(c.arrange(dir));
    std::vector<std::unique_ptr<OpenWatch>> watches;
    for (std::size_t k = 0; k < cases.size(); ++k) {
        watches.push_back(cases[k].opened ? std::make_unique<OpenWatch>(paths[k]) : nullptr);
        ASSERT_TRUE(!watches.back() || watches.back()->watching()) << cases[k].what;
    }
    const pelvar::BatchReport report =
        direction == pelvar::BatchDirection::encrypt
            ? pelvar::encryptFiles({paths, Text(kPassword), dir / "w"})
            : pelvar::decryptFiles({paths, Text(kPassword), dir / "w"});
    ASSERT_EQ(report.files.size(), cases.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(report.files[k].outcome, cases[k].outcome);
        EXPECT_EQ(report.files[k].reason, cases[k].reason);
        if (watches[k]) {
            EXPECT_EQ(watches[k]->opened(), *cases[k].opened);
        }
    }
}

// A file in the input folder with some content; its path.
std::string input(const TempDir& dir, const std::string& name, std::string_view content) {
    writeFile(dir / ("in/" + name), content);
    return dir / ("in/" + name);
}

// A named pipe with no writer: a batch that opened it to read would see nothing, or wait.
std::string pipeAt(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path);
    return path;
}

TEST(Reasons, EncryptionSaysWhyEachFileFailed) {
    const std::string content = "Отчёт за 2026 год, 写真 и تقرير\n";
    const std::vector<Case> cases = {
        {"written", [&](const TempDir& d) { return input(d, "Отчёт.txt", content); },
         FileOutcome::encrypted, Reason(), true},
        {"a named pipe", [](const TempDir& d) { return pipeAt(d / "in/канал 管道.txt"); },
         FileOutcome::encryptFailed, Reason::notRegularInput(Standing::fifo), false},
        {"/dev/null",
         [](const TempDir&) { return std::string("/dev/null"); },
         FileOutcome::encryptFailed,
         Reason::notRegularInput(Standing::characterDevice),
         {}},
        {"/dev/zero, which never ends",
         [](const TempDir&) { return std::string("/dev/zero"); },
         FileOutcome::encryptFailed,
         Reason::notRegularInput(Standing::characterDevice),
         {}},
        {"a directory",
         [](const TempDir& d) {
             fs::create_directory(d / "in/папка");
             return d / "in/папка";
         },
         FileOutcome::notFound, Reason::notRegularInput(Standing::directory), false},
        {"a link that leads nowhere",
         [](const TempDir& d) {
             fs::create_symlink("удалён.txt", d / "in/ярлык.txt");
             return d / "in/ярлык.txt";
         },
         FileOutcome::notFound,
         Reason::notRegularInput(Standing::brokenLink),
         {}},
        {"nothing at all",
         [](const TempDir& d) { return d / "in/missing.txt"; },
         FileOutcome::notFound,
         Reason(),
         {}},
        {"a read error (/proc/self/mem reads as EIO)",
         [](const TempDir&) { return std::string("/proc/self/mem"); },
         FileOutcome::encryptFailed,
         Reason::readFailed(EIO),
         {}},
        {"the target is a directory",
         [&](const TempDir& d) {
             fs::create_directory(d / "w/写真.jpg.pelvar");
             return input(d, "写真.jpg", content);
         },
         FileOutcome::encryptFailed, Reason::targetTaken(Standing::directory), false},
        {"the target is a link to a file",
         [&](const TempDir& d) {
             writeFile(d / "elsewhere.txt", "theirs");
             fs::create_symlink("../elsewhere.txt", d / "w/تقرير.txt.pelvar");
             return input(d, "تقرير.txt", content);
         },
         FileOutcome::targetExists, Reason::targetTaken(Standing::link), false},
        {"the target is a link to a directory",
         [&](const TempDir& d) {
             fs::create_symlink("..", d / "w/up.txt.pelvar");
             return input(d, "up.txt", content);
         },
         FileOutcome::encryptFailed, Reason::targetTaken(Standing::link), false},
        {"the target is a link that leads nowhere",
         [&](const TempDir& d) {
             fs::create_symlink("../nowhere", d / "w/bad\xff name.bin.pelvar");
             return input(d, "bad\xff name.bin", content);
         },
         FileOutcome::encryptFailed, Reason::targetTaken(Standing::brokenLink), false},
        {"the target is a named pipe",
         [&](const TempDir& d) {
             pipeAt(d / "w/tab\there.txt.pelvar");
             return input(d, "tab\there.txt", content);
         },
         FileOutcome::targetExists, Reason::targetTaken(Standing::fifo), false},
        {"the target is a file: the line says it all",
         [&](const TempDir& d) {
             writeFile(d / "w/old.txt.pelvar", "old");
             return input(d, "old.txt", content);
         },
         FileOutcome::targetExists, Reason(), false},
    };
    expectReasons(cases, pelvar::BatchDirection::encrypt);
}

TEST(Reasons, NothingIsWrittenThroughALinkAtTheTarget) {
    TempDir dir;
    for (const char* d : {"in", "w", "elsewhere"}) fs::create_directory(dir / d);
    writeFile(dir / "in/a.txt", "a");
    fs::create_symlink("../elsewhere/made.txt", dir / "w/a.txt.pelvar");
    const pelvar::BatchReport report =
        pelvar::encryptFiles({{dir / "in/a.txt"}, Text(kPassword), dir / "w"});
    ASSERT_EQ(report.files.size(), 1u);
    EXPECT_EQ(report.files[0].reason, Reason::targetTaken(Standing::brokenLink));
    EXPECT_TRUE(entries(dir / "elsewhere").empty());
    EXPECT_EQ(entries(dir / "w"), std::vector<std::string>{"a.txt.pelvar"});
}

// A text of another password that the batch's cannot decrypt at all (one in 256 passes the
// padding and reads as content whose checksums differ).
std::string wrongPasswordText(std::string_view content) {
    for (;;) {
        std::string text = olderFormText(kOtherPassword, u"ABCDEFGHIJ", content);
        if (pelvar::decryptText(utf16(text), kPassword).outcome == pelvar::DecryptOutcome::failed) {
            return text;
        }
    }
}

TEST(Reasons, DecryptionSaysWhyEachFileFailed) {
    const std::string content = "Отчёт за 2026 год, 写真 и تقرير\n";
    const std::string valid = olderFormText(kPassword, u"ABCDEFGHIJ", content);
    const std::string wrong = wrongPasswordText(content);
    // As brimsolet-cli encrypt-text writes it: the text of today's form, then a line feed.
    const pelvar::TextEncryption saved = pelvar::encryptText(u"a saved text", kPassword);
    ASSERT_EQ(saved.outcome, pelvar::TextEncryptOutcome::encrypted);
    // What the reason for a text that ends with line breaks says: the text operation reads it.
    ASSERT_EQ(pelvar::decryptText(utf16(saved.text + "\n"), kPassword).outcome,
              pelvar::DecryptOutcome::match);
    const std::vector<Case> cases = {
        {"written", [&](const TempDir& d) { return input(d, "Отчёт.txt.pelvar", valid); },
         FileOutcome::decryptedMatch, Reason(), true},
        {"a wrong password", [&](const TempDir& d) { return input(d, "写真.jpg.pelvar", wrong); },
         FileOutcome::decryptFailed, Reason::wrongPassword(), true},
        {"damaged data: cut short inside a block",
         [&](const TempDir& d) {
             return input(d, "cut.pelvar", valid.substr(0, valid.size() - 4));
         },
         FileOutcome::decryptFailed, Reason::wrongPassword(), true},
        {"checksums that differ: written all the same",
         [&](const TempDir& d) {
             return input(d, "تقرير.txt.pelvar",
                          olderFormText(kPassword, u"ABCDEFGHIJ", content, true));
         },
         FileOutcome::decryptedMismatch, Reason::checksumMismatch(), true},
        {"a line feed at the end",
         [&](const TempDir& d) { return input(d, "lf.pelvar", valid + "\n"); },
         FileOutcome::decryptFailed, Reason::trailingLineBreaks(), true},
        {"CR LF at the end",
         [&](const TempDir& d) { return input(d, "crlf.pelvar", valid + "\r\n"); },
         FileOutcome::decryptFailed, Reason::trailingLineBreaks(), true},
        {"three line feeds at the end",
         [&](const TempDir& d) { return input(d, "lf3.pelvar", valid + "\n\n\n"); },
         FileOutcome::decryptFailed, Reason::trailingLineBreaks(), true},
        {"saved from encrypt-text",
         [&](const TempDir& d) { return input(d, "saved text.pelvar", saved.text + "\n"); },
         FileOutcome::decryptFailed, Reason::trailingLineBreaks(), true},
        {"a named pipe", [](const TempDir& d) { return pipeAt(d / "in/труба.pelvar"); },
         FileOutcome::decryptFailed, Reason::notRegularInput(Standing::fifo), false},
        {"a directory",
         [](const TempDir& d) {
             fs::create_directory(d / "in/папка.pelvar");
             return d / "in/папка.pelvar";
         },
         FileOutcome::notFound, Reason::notRegularInput(Standing::directory), false},
        {"the target is a directory",
         [&](const TempDir& d) {
             fs::create_directory(d / "w/dir");
             return input(d, "dir.pelvar", valid);
         },
         FileOutcome::decryptFailed, Reason::targetTaken(Standing::directory), false},
        {"the target is a link that leads nowhere",
         [&](const TempDir& d) {
             fs::create_symlink("../nowhere", d / "w/bad\xff name");
             return input(d, "bad\xff name.pelvar", valid);
         },
         FileOutcome::decryptFailed, Reason::targetTaken(Standing::brokenLink), false},
        {"the target is a link to a file",
         [&](const TempDir& d) {
             writeFile(d / "elsewhere", "theirs");
             fs::create_symlink("../elsewhere", d / "w/linked");
             return input(d, "linked.pelvar", valid);
         },
         FileOutcome::outputExists, Reason::targetTaken(Standing::link), false},
        {"the target is a named pipe",
         [&](const TempDir& d) {
             pipeAt(d / "w/piped");
             return input(d, "piped.pelvar", valid);
         },
         FileOutcome::outputExists, Reason::targetTaken(Standing::fifo), false},
    };
    expectReasons(cases, pelvar::BatchDirection::decrypt);
}

// A file that changes between encryption's two passes says so; one that stays the same, nothing.
TEST(Reasons, AnInputChangedWhileItWasReadSaysSo) {
    const auto keyAndMod = pelvar::processPwReturnWithMod(kPassword);
    ASSERT_TRUE(keyAndMod);
    for (const bool change : {false, true}) {
        SCOPED_TRACE(change ? "changed" : "unchanged");
        TempDir dir;
        fs::create_directory(dir / "w");
        writeFile(dir / "in.txt", std::string(pelvar::kFileChunk + 1, 'a'));
        Reason reason;
        const bool written = pelvar::encryptFileStream(
            dir / "in.txt", keyAndMod->key, keyAndMod->mod, pelvar::Iv{}, dir / "w/in.txt.pelvar",
            {.afterFirstPass =
                 [&] {
                     if (change)
                         writeFile(dir / "in.txt", std::string(pelvar::kFileChunk + 1, 'b'));
                 },
             .reason = &reason});
        EXPECT_EQ(written, !change);
        EXPECT_EQ(reason, change ? Reason::changedWhileRead() : Reason());
    }
}

// ---- The system's reasons, each in a child process that the limit or the mount stays in ----

// The reasons of a batch run in a child after `prepare`, each as three numbers on a line of its
// own, written to the child's descriptor 3 (which a program the child becomes keeps); nullopt
// when the child could not be prepared as asked (`prepare` returns false), and a test failure
// when it went wrong otherwise.
std::optional<std::vector<Reason>> reasonsInChild(
    const std::function<bool()>& prepare, const std::function<pelvar::BatchReport()>& batch) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        if (pipeFds[1] != 3 && (::dup2(pipeFds[1], 3) != 3 || ::close(pipeFds[1]) != 0)) {
            ::_exit(1);
        }
        if (!prepare()) ::_exit(3);
        std::string bytes;
        for (const pelvar::FileReport& file : batch().files) {
            bytes += std::to_string(static_cast<int>(file.reason.kind())) + ' ' +
                     std::to_string(file.reason.error()) + ' ' +
                     std::to_string(static_cast<int>(file.reason.standing())) + '\n';
        }
        const ssize_t n = ::write(3, bytes.data(), bytes.size());
        ::_exit(n == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
    }
    ::close(pipeFds[1]);
    std::string bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
    // Each reason as the child saw it, made again from its parts.
    std::vector<Reason> reasons;
    std::istringstream lines(bytes);
    for (int kind, error, standingNumber; lines >> kind >> error >> standingNumber;) {
        const auto standing = static_cast<Standing>(standingNumber);
        switch (static_cast<Reason::Kind>(kind)) {
            case Reason::Kind::none:
                reasons.emplace_back();
                break;
            case Reason::Kind::system:
                reasons.push_back(Reason::system(error));
                break;
            case Reason::Kind::readFailed:
                reasons.push_back(Reason::readFailed(error));
                break;
            case Reason::Kind::writeDirectory:
                reasons.push_back(Reason::writeDirectory(error));
                break;
            case Reason::Kind::notRegularInput:
                reasons.push_back(Reason::notRegularInput(standing));
                break;
            case Reason::Kind::targetTaken:
                reasons.push_back(Reason::targetTaken(standing));
                break;
            case Reason::Kind::changedWhileRead:
                reasons.push_back(Reason::changedWhileRead());
                break;
            case Reason::Kind::checksumMismatch:
                reasons.push_back(Reason::checksumMismatch());
                break;
            case Reason::Kind::wrongPassword:
                reasons.push_back(Reason::wrongPassword());
                break;
            case Reason::Kind::trailingLineBreaks:
                reasons.push_back(Reason::trailingLineBreaks());
                break;
            case Reason::Kind::walkedBefore:
                reasons.push_back(Reason::walkedBefore());
                break;
            case Reason::Kind::writeDirectoryInTree:
                reasons.push_back(Reason::writeDirectoryInTree());
                break;
        }
    }
    return reasons;
}

class SystemReasons : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        for (const char* d : {"in", "enc", "dec"}) fs::create_directory(dir / d);
        writeFile(dir / "in/мал.txt", "small");
        writeFile(dir / "in/大.bin", std::string(3 << 20, 'b'));
        // Encrypted beforehand, with no limit.
        const pelvar::BatchReport encrypted = pelvar::encryptFiles(
            {{dir / "in/мал.txt", dir / "in/大.bin"}, Text(kPassword), dir / "in"});
        ASSERT_EQ(encrypted.files.size(), 2u);
        for (const pelvar::FileReport& file : encrypted.files) {
            ASSERT_EQ(file.outcome, FileOutcome::encrypted) << file.path;
        }
    }
    pelvar::BatchReport encrypt() const {
        return pelvar::encryptFiles(
            {{dir / "in/мал.txt", dir / "in/大.bin"}, Text(kPassword), dir / "enc"});
    }
    pelvar::BatchReport decrypt() const {
        return pelvar::decryptFiles(
            {{dir / "in/мал.txt.pelvar", dir / "in/大.bin.pelvar"}, Text(kPassword), dir / "dec"});
    }
    // The reasons of both batches under `prepare`, each in a child of its own; nullopt when the
    // children could not be prepared.
    std::optional<std::vector<std::vector<Reason>>> both(const std::function<bool()>& prepare) {
        const auto encryption = reasonsInChild(prepare, [&] { return encrypt(); });
        const auto decryption = reasonsInChild(prepare, [&] { return decrypt(); });
        if (!encryption || !decryption) return std::nullopt;
        return std::vector<std::vector<Reason>>{*encryption, *decryption};
    }

    TempDir dir;
};

// Permissions do not hold back the superuser: the child gives up its privileges first.
bool unprivileged() {
    return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
}

TEST_F(SystemReasons, AFileLimitSaysFileTooLarge) {
    const auto limit = [] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{1 << 20, 1 << 20};
        return ::setrlimit(RLIMIT_FSIZE, &size) == 0;
    };
    const std::vector<Reason> expected = {Reason(), Reason::system(EFBIG)};
    EXPECT_EQ(both(limit), (std::vector<std::vector<Reason>>{expected, expected}));
}

TEST_F(SystemReasons, AFullFileSystemSaysNoSpace) {
    // A small file system of its own, in a mount namespace of its own that nothing leaves.
    const auto full = [&] {
        const int flags = ::geteuid() == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS;
        return ::unshare(flags) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("none", (dir / "enc").c_str(), "tmpfs", 0, "size=2m") == 0 &&
               ::mount("none", (dir / "dec").c_str(), "tmpfs", 0, "size=2m") == 0;
    };
    const auto reasons = both(full);
    if (!reasons) GTEST_SKIP() << "no mount namespaces here";
    const std::vector<Reason> expected = {Reason(), Reason::system(ENOSPC)};
    EXPECT_EQ(*reasons, (std::vector<std::vector<Reason>>{expected, expected}));
}

TEST_F(SystemReasons, AnUnwritableWriteDirectorySaysPermissionDenied) {
    for (const char* d : {"enc", "dec"}) {
        fs::permissions(dir / d,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }
    const std::vector<Reason> expected = {Reason::system(EACCES), Reason::system(EACCES)};
    EXPECT_EQ(both(unprivileged), (std::vector<std::vector<Reason>>{expected, expected}));
}

TEST_F(SystemReasons, AnUnreadableInputSaysPermissionDenied) {
    for (const char* name : {"in/мал.txt", "in/мал.txt.pelvar"}) {
        fs::permissions(dir / name, fs::perms::none);
    }
    for (const char* d : {"enc", "dec"}) fs::permissions(dir / d, fs::perms::all);
    const std::vector<Reason> expected = {Reason::system(EACCES), Reason()};
    EXPECT_EQ(both(unprivileged), (std::vector<std::vector<Reason>>{expected, expected}));
}

TEST_F(SystemReasons, TooManyOpenFilesSaysSo) {
    // Room for the write directory and one input, and not one more.
    const auto few = [] {
        const rlimit files{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return false;
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        if (taken.size() < 2) return false;
        ::close(taken.back());
        ::close(taken[taken.size() - 2]);
        return true;
    };
    const std::vector<Reason> expected = {Reason::system(EMFILE), Reason::system(EMFILE)};
    EXPECT_EQ(both(few), (std::vector<std::vector<Reason>>{expected, expected}));
}

// A sanitizer's runtime reserves more address space than any limit here leaves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Running out of memory, in a process of its own started afresh (a forked child would find free
// memory in what the allocator of this process already holds, beyond any limit): the files of
// `BRIMSOLET_TIGHT_FILES` encrypted into `BRIMSOLET_TIGHT_OUT` with this many bytes more address
// space than the process has (`BRIMSOLET_TIGHT`), each file's reason written to descriptor 3.
constexpr const char* kTightFilter = "MemoryReasons.OutOfMemorySaysSo";

void encryptTightly(const char* extra) {
    std::vector<std::string> paths;
    std::istringstream names(std::getenv("BRIMSOLET_TIGHT_FILES"));
    for (std::string path; std::getline(names, path, '\n');) paths.push_back(path);
    pelvar::BatchArguments args{paths, Text(kPassword), std::getenv("BRIMSOLET_TIGHT_OUT")};
    std::string bytes;
    bytes.reserve(4096);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    statm >> pages;
    const rlim_t space = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         std::stoul(extra);
    const rlimit limit{space, space};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    const pelvar::BatchReport report = pelvar::encryptFiles(std::move(args));
    for (const pelvar::FileReport& file : report.files) {
        bytes += std::to_string(static_cast<int>(file.reason.kind())) + ' ' +
                 std::to_string(file.reason.error()) + " 0\n";
    }
    ::_exit(::write(3, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : 1);
}

TEST(MemoryReasons, OutOfMemorySaysSo) {
    if (const char* extra = std::getenv("BRIMSOLET_TIGHT")) encryptTightly(extra);
    TempDir dir;
    fs::create_directory(dir / "out");
    writeFile(dir / "мал.txt", "small");
    writeFile(dir / "大.bin", std::string(16 << 20, 'b'));
    // Two MiB more: the small file is encrypted, the large one's pieces find no room (one MiB
    // to eight give the same).
    const auto restart = [&] {
        const std::string files = dir / "мал.txt" + "\n" + dir / "大.bin";
        const std::string filter = std::string("--gtest_filter=") + kTightFilter;
        return ::setenv("BRIMSOLET_TIGHT", "2097152", 1) == 0 &&
               ::setenv("BRIMSOLET_TIGHT_FILES", files.c_str(), 1) == 0 &&
               ::setenv("BRIMSOLET_TIGHT_OUT", (dir / "out").c_str(), 1) == 0 &&
               ::execl("/proc/self/exe", "files_tests", filter.c_str(), nullptr) == 0;
    };
    const auto reasons = reasonsInChild(restart, [] { return pelvar::BatchReport(); });
    ASSERT_TRUE(reasons) << "the test program could not be started again";
    EXPECT_EQ(*reasons, (std::vector<Reason>{Reason(), Reason::system(ENOMEM)}));
    EXPECT_EQ(entries(dir / "out"), std::vector<std::string>{"мал.txt.pelvar"});
}
#endif

}  // namespace
}  // namespace files_test
