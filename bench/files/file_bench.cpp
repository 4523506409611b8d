// Encrypts and decrypts one large file with brimsolet-cli and with `openssl enc -aes-256-cbc -a
// -A` (key and IV given in hex, no key derivation, no checksum), several rounds in turn, and
// reports the wall time, CPU time and peak resident memory of each child process. Then the same
// for a large text through encrypt-text and decrypt-text, whose peak memory is also given as a
// multiple of the text's size.
//
//   file_bench [--dir DIR] [--size-mib N] [--text-mib T] [--rounds R] [--cli PATH] [--progress]
//
// --progress has brimsolet-cli draw its progress line (to /dev/null), as on a terminal.
//
// DIR (default: the working directory) receives the input, the outputs and a password file;
// its file system is part of what is measured (brimsolet-cli flushes each file to disk before
// it names it, openssl does not).
#include <openssl/rand.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peakKiB = 0;
    bool ok = false;
};

// Runs a command with its standard input from `in` (none: as it is) and its output sent to
// `out` (none: /dev/null), and measures it alone.
Run measure(const std::vector<std::string>& command, const std::string& in = {},
            const std::string& out = "/dev/null", bool quiet = false) {
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!in.empty() && !std::freopen(in.c_str(), "r", stdin)) ::_exit(127);
        if (!std::freopen(out.c_str(), "w", stdout)) ::_exit(127);
        if (quiet && !std::freopen("/dev/null", "w", stderr)) ::_exit(127);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    Run run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    run.peakKiB = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), p.size());
        y.read(q.data(), q.size());
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin())) {
            return false;
        }
    }
    return x.eof() && y.eof();
}

std::string hex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    RAND_bytes(raw.data(), static_cast<int>(raw.size()));
    std::string out;
    char two[3];
    for (unsigned char b : raw) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// A text of printable ASCII (Base64 of random bytes), as mail or a log would hold.
void makeText(const std::string& path, std::uintmax_t size) {
    std::error_code error;
    if (fs::file_size(path, error) == size) return;
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<unsigned char> random(1 << 20);
    std::string chunk(random.size(), ' ');
    for (std::uintmax_t done = 0; done < size; done += chunk.size()) {
        RAND_bytes(random.data(), static_cast<int>(random.size()));
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = kAlphabet[random[i] & 63];
        out.write(chunk.data(), static_cast<std::streamsize>(
                                    std::min<std::uintmax_t>(chunk.size(), size - done)));
    }
}

void makeInput(const std::string& path, std::uintmax_t size) {
    std::error_code error;
    if (fs::file_size(path, error) == size) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<unsigned char> chunk(1 << 20);
    for (std::uintmax_t done = 0; done < size; done += chunk.size()) {
        RAND_bytes(chunk.data(), static_cast<int>(chunk.size()));
        out.write(
            reinterpret_cast<const char*>(chunk.data()),
            static_cast<std::streamsize>(std::min<std::uintmax_t>(chunk.size(), size - done)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir = ".";
    std::string cli = BRIMSOLET_CLI;
    std::uintmax_t sizeMiB = 1024;
    std::uintmax_t textMiB = 256;
    int rounds = 3;
    bool progress = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--progress") {
            progress = true;
            --i;
            continue;
        }
        const bool known = option == "--dir" || option == "--size-mib" || option == "--rounds" ||
                           option == "--cli" || option == "--text-mib";
        if (!known || i + 1 >= argc) {
            std::fprintf(stderr,
                         "usage: file_bench [--dir DIR] [--size-mib N] [--text-mib T] "
                         "[--rounds R] [--cli PATH] [--progress]\n");
            return 2;
        }
        if (option == "--dir")
            dir = argv[i + 1];
        else if (option == "--size-mib")
            sizeMiB = std::stoull(argv[i + 1]);
        else if (option == "--text-mib")
            textMiB = std::stoull(argv[i + 1]);
        else if (option == "--rounds")
            rounds = std::stoi(argv[i + 1]);
        else
            cli = argv[i + 1];
    }
    const std::string work = fs::absolute(dir).string() + "/brimsolet-file-bench";
    fs::create_directories(work);
    const std::string input = work + "/input.bin";
    const std::string password = work + "/password";
    std::ofstream(password) << "a benchmark password of some length\n";
    std::printf("input: %s, %ju MiB; %d rounds\n", input.c_str(), sizeMiB, rounds);
    makeInput(input, sizeMiB << 20);

    const std::string key = hex(32), iv = hex(16);
    const std::string openssl = "/usr/bin/openssl";
    const std::string encDir = work + "/enc", decDir = work + "/dec";
    const std::string sslEncrypted = work + "/openssl.b64", sslDecrypted = work + "/openssl.bin";
    std::map<std::string, std::vector<Run>> runs;
    bool allOk = true;

    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(encDir);
        fs::remove_all(decDir);
        fs::remove(sslEncrypted);
        fs::remove(sslDecrypted);
        fs::create_directories(encDir);
        fs::create_directories(decDir);
        const auto files = [&](std::vector<std::string> command, const std::string& file) {
            if (progress) command.push_back("--progress");
            command.push_back(file);
            return command;
        };
        runs["brimsolet encrypt"].push_back(measure(
            files({cli, "encrypt-files", "--password-file", password, "--write-dir", encDir},
                  input),
            {}, "/dev/null", progress));
        runs["openssl encrypt"].push_back(
            measure({openssl, "enc", "-aes-256-cbc", "-a", "-A", "-K", key, "-iv", iv, "-in", input,
                     "-out", sslEncrypted}));
        runs["brimsolet decrypt"].push_back(measure(
            files({cli, "decrypt-files", "--password-file", password, "--write-dir", decDir},
                  encDir + "/input.bin.pelvar"),
            {}, "/dev/null", progress));
        runs["openssl decrypt"].push_back(
            measure({openssl, "enc", "-d", "-aes-256-cbc", "-a", "-A", "-K", key, "-iv", iv, "-in",
                     sslEncrypted, "-out", sslDecrypted}));
        const bool same = sameBytes(input, decDir + "/input.bin") && sameBytes(input, sslDecrypted);
        if (!same) std::printf("round %d: decrypted bytes differ from the input!\n", round + 1);
        allOk = allOk && same;
    }

    std::printf("\n%-20s %10s %10s %10s %12s\n", "", "wall min", "wall med", "CPU min",
                "peak memory");
    for (const char* name :
         {"brimsolet encrypt", "openssl encrypt", "brimsolet decrypt", "openssl decrypt"}) {
        std::vector<Run>& r = runs[name];
        std::vector<double> walls, cpus;
        long peak = 0;
        for (const Run& run : r) {
            allOk = allOk && run.ok;
            walls.push_back(run.wall);
            cpus.push_back(run.cpu);
            peak = std::max(peak, run.peakKiB);
        }
        std::sort(walls.begin(), walls.end());
        std::sort(cpus.begin(), cpus.end());
        std::printf("%-20s %9.2fs %9.2fs %9.2fs %9.1f MiB\n", name, walls.front(),
                    walls[walls.size() / 2], cpus.front(), peak / 1024.0);
    }
    fs::remove_all(work + "/enc");
    fs::remove_all(work + "/dec");
    fs::remove(sslEncrypted);
    fs::remove(sslDecrypted);

    if (textMiB > 0) {
        const std::string text = work + "/text.txt", encrypted = work + "/text.enc",
                          decrypted = work + "/text.dec";
        makeText(text, textMiB << 20);
        std::printf("\ntext: %ju MiB\n%-20s %10s %12s %14s\n", textMiB, "", "wall", "peak memory",
                    "memory / input");
        const Run enc =
            measure({cli, "encrypt-text", "--password-file", password}, text, encrypted);
        const Run dec =
            measure({cli, "decrypt-text", "--password-file", password}, encrypted, decrypted);
        const double textKiB = static_cast<double>(textMiB << 10);
        const double encryptedKiB = static_cast<double>(fs::file_size(encrypted)) / 1024;
        std::printf("%-20s %9.2fs %9.1f MiB %13.2fx\n", "encrypt-text", enc.wall,
                    enc.peakKiB / 1024.0, enc.peakKiB / textKiB);
        std::printf("%-20s %9.2fs %9.1f MiB %13.2fx  (of its input, the encrypted text)\n",
                    "decrypt-text", dec.wall, dec.peakKiB / 1024.0, dec.peakKiB / encryptedKiB);
        const bool same = enc.ok && dec.ok && sameBytes(text, decrypted);
        if (!same) std::printf("the text did not round-trip!\n");
        allOk = allOk && same;
        fs::remove(encrypted);
        fs::remove(decrypted);
    }
    std::printf("\n%s\n", allOk ? "all runs succeeded and round-tripped" : "SOME RUNS FAILED");
    return allOk ? 0 : 1;
}
