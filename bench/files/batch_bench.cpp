// Many small files through brimsolet-cli: 1,000 files of 1 to 100 KiB on every processor against
// the same batch on one (the child bound to processor 0, as `taskset -c 0` binds it), and a folder
// of 10,000 small files encrypted and decrypted with -r. Reports each run's time and the child's
// peak resident memory, and checks the round trip. Not part of the tests; see bench/README.md.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kPassword = "a password for the batch benchmark";

// Filled in by runCli and read by report. `status` is the raw value from wait4, not an exit code,
// so it has to go through the W* macros first.
struct Run {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
};

// Runs brimsolet-cli with `args`, the password on descriptor 3, on processor 0 only when
// `oneProcessor`.
Run runCli(const std::vector<std::string>& args, bool oneProcessor) {
    int fds[2];
    if (::pipe(fds) != 0) std::exit(2);
    // The clock starts before the fork and stops after wait4, so a run's time includes process
    // start-up and exit.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (oneProcessor) {
            // The affinity mask survives execv, so setting it here binds the whole CLI process,
            // and the threads it starts inherit it.
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(0, &set);
            ::sched_setaffinity(0, sizeof set, &set);
        }
        ::close(fds[1]);
        ::dup2(fds[0], 3);
        // Only standard output is discarded; the child's error messages still reach the terminal.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> argv;
        std::string cli = BRIMSOLET_CLI;
        argv.push_back(cli.data());
        // execv wants mutable char pointers, so argv points into these copies. They must not be
        // resized or moved once the pointers are taken.
        std::vector<std::string> copies = args;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    // The password is sent without a newline. Closing the write end right after gives the child
    // end of file, which also needs the child to have closed its own copy of that end, as it does
    // above.
    [[maybe_unused]] const auto written = ::write(fds[1], kPassword, std::strlen(kPassword));
    ::close(fds[1]);
    Run run;
    // wait4 gives the usage of this child alone; RUSAGE_CHILDREN would give the largest peak of
    // all children so far. Linux counts ru_maxrss in KiB.
    rusage usage{};
    ::wait4(child, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    return run;
}

// Each byte is the low byte of one draw, so the content follows from the generator's state, which
// advances from file to file. The temporary stream is flushed and closed at the end of its
// statement. The parent folder must already exist.
void writeFile(const fs::path& path, std::size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
}

// One direction only: a file that exists just in `b` goes unnoticed, so the caller compares both
// ways. Empty folders are not compared.
bool sameTree(const fs::path& a, const fs::path& b) {
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (!entry.is_regular_file()) continue;
        const fs::path other = b / fs::relative(entry.path(), a);
        std::ifstream x(entry.path(), std::ios::binary), y(other, std::ios::binary);
        // A missing counterpart fails to open. With both ends given, std::equal also returns false
        // when one file is merely a prefix of the other.
        if (!y || !std::equal(std::istreambuf_iterator<char>(x), {},
                              std::istreambuf_iterator<char>(y), {})) {
            return false;
        }
    }
    return true;
}

// A child that did not exit normally, such as one ended by a signal, is shown as exit -1.
void report(const char* what, const Run& run) {
    std::printf("  %-44s %8.3f s   peak %6.1f MiB   exit %d\n", what, run.seconds,
                run.peakKiB / 1024.0, WIFEXITED(run.status) ? WEXITSTATUS(run.status) : -1);
}

constexpr const char* kScripts[] = {"photo", "фото", "写真", "صورة"};

// 1,000 files of 1-100 KiB through encrypt-files on every processor and on one, in alternated
// rounds: the best times and the ratio.
void smallFiles(const fs::path& base, int rounds, std::mt19937& random) {
    fs::create_directories(base / "small");
    std::vector<std::string> names;
    std::uint64_t total = 0;
    for (int i = 0; i < 1000; ++i) {
        // The remainder runs from 0 to 101,376, so sizes run from 1,024 to 102,400 bytes, both
        // ends included.
        const std::size_t size = 1024 + random() % (100 * 1024 - 1024 + 1);
        const std::string name = std::string(kScripts[i % 4]) + "-" + std::to_string(i) + ".jpg";
        writeFile(base / "small" / name, size, random);
        names.push_back((base / "small" / name).string());
        total += size;
    }
    std::printf("1,000 files of 1-100 KiB (%.1f MiB in all), %u processors, %d rounds:\n",
                total / 1048576.0, std::max(1, static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN))),
                rounds);
    // Index 0 is every processor, index 1 the single one.
    double best[2] = {1e9, 1e9};
    long peak[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        // Alternated, the single processor first in even rounds.
        for (int k = 0; k < 2; ++k) {
            // Round 0 gives one, then every; round 1 gives every, then one. Neither mode always
            // gets the caches the other has just warmed.
            const bool one = (round + k) % 2 == 0;
            const fs::path out = base / "out";
            // Each run starts with an empty output folder, and the clearing falls outside the
            // timed span.
            fs::remove_all(out);
            fs::create_directory(out);
            std::vector<std::string> args = {"encrypt-files", "--password-fd", "3",
                                             "--no-progress", "--write-dir",   out.string()};
            args.insert(args.end(), names.begin(), names.end());
            const Run run = runCli(args, one);
            report(one ? "encrypt-files, one processor (taskset -c 0)"
                       : "encrypt-files, every processor",
                   run);
            best[one ? 1 : 0] = std::min(best[one ? 1 : 0], run.seconds);
            peak[one ? 1 : 0] = std::max(peak[one ? 1 : 0], run.peakKiB);
        }
    }
    // Below 1 means that using every processor was faster: 0.5 s against 2.0 s prints 0.25x.
    std::printf(
        "best: every processor %.3f s, one %.3f s: %.2fx of one processor's time; "
        "peak %.1f MiB\n\n",
        best[0], best[1], best[0] / best[1], std::max(peak[0], peak[1]) / 1024.0);
}

// A folder of 10,000 small files, encrypted and decrypted with -r; true when it came back byte
// for byte.
bool folderOfSmallFiles(const fs::path& base, std::mt19937& random) {
    const fs::path folder = base / "folder";
    for (int i = 0; i < 10000; ++i) {
        // 500 files to a subfolder, so sub0 to sub19.
        const fs::path sub = folder / ("sub" + std::to_string(i / 500));
        fs::create_directories(sub);
        writeFile(sub / (std::string(kScripts[i % 4]) + std::to_string(i)), 1 + random() % 4096,
                  random);
    }
    fs::create_directory(base / "enc");
    fs::create_directory(base / "dec");
    std::printf("a folder of 10,000 files of 1 B-4 KiB through brimsolet-cli -r:\n");
    const Run enc = runCli({"encrypt-files", "--password-fd", "3", "--no-progress", "-r",
                            "--write-dir", (base / "enc").string(), folder.string()},
                           false);
    report("encrypt-files -r", enc);
    const Run dec = runCli({"decrypt-files", "--password-fd", "3", "--no-progress", "-r",
                            "--write-dir", (base / "dec").string(), (base / "enc/folder").string()},
                           false);
    report("decrypt-files -r", dec);
    // The order matters: if decryption left files out, the first call returns false and the
    // second, whose iterator throws on a missing folder, is skipped.
    const bool same =
        sameTree(folder, base / "dec/folder") && sameTree(base / "dec/folder", folder);
    std::printf("round trip: %s\n", same ? "byte for byte" : "DIFFERS");
    return same;
}

}  // namespace

int main(int argc, char** argv) {
    // /dev/shm is held in memory, which keeps disk speed out of the default measurement.
    fs::path dir = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
    int rounds = 3;
    // Arguments are taken in pairs; an unknown option is skipped with its value, and a last option
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--dir") dir = argv[i + 1];
        if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);
    }
    const fs::path base = dir / ("brimsolet-batch-bench-" + std::to_string(::getpid()));
    // A fixed seed gives the same sizes and contents on every run. Both benchmarks draw from this
    // one generator, so swapping them would change their data.
    std::mt19937 random(29);
    smallFiles(base, rounds, random);
    const bool same = folderOfSmallFiles(base, random);
    fs::remove_all(base);
    return same ? 0 : 1;
}
