// Encrypts and decrypts one large file with brimsolet-cli and with `openssl enc -aes-256-cbc -a
// -A` (key and IV given in hex, no key derivation, no checksum), several rounds in turn, and
// reports the wall time, CPU time and peak resident memory of each child process, and the busy
// time of each of its threads. Each round also measures the floor that the format sets, in this
// process between the children: one SHA-256 pass over as many bytes as the file holds (the
// checksum comes before the content, so encryption cannot start before it), and AES-256-CBC
// encryption of them (serial); the encryption's floor is the two, the decryption's the hash
// alone (its CBC is parallel). Each direction is reported as the median of its rounds' ratios
// to that round's floor, by the wall clock and by the busiest path of its threads' CPU time
// against the floor's CPU time (on a busy machine, the wall clock counts the time the threads
// waited for a processor). The encrypted file is also checked with verify-files, which decrypts
// it and writes nothing, and is set beside decrypt-files. Then the same for a large text through
// encrypt-text and decrypt-text, whose peak memory is also given as a multiple of the text's size.
//
//   file_bench [--dir DIR] [--size-mib N] [--text-mib T] [--rounds R] [--cli PATH] [--progress]
//
// --progress has brimsolet-cli draw its progress line (to /dev/null), as on a terminal.
//
// DIR (default: the working directory) receives the input, the outputs and a password file;
// its file system is part of what is measured (brimsolet-cli flushes each file to disk before
// it names it, openssl does not).
#include <openssl/evp.h>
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
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Run {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peakKiB = 0;
    bool ok = false;
    double mainThread = 0;    // CPU seconds of the process's first thread
    double otherThreads = 0;  // and of all the others together
    // The longest chain of busy time: for each other thread in the order they started, its own
    // time or what the first thread spent while it ran, whichever is more. What the run would
    // take if no thread ever waited for a processor.
    double busiestPath = 0;
};

// User + system CPU seconds of each thread of a process, by thread id, from /proc.
std::map<long, double> threadTimes(pid_t pid) {
    std::map<long, double> times;
    const long ticks = ::sysconf(_SC_CLK_TCK);
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, then fields 4 to 13, then utime and stime (fields 14 and 15).
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int k = 3; k <= 15 && fields >> field; ++k) {
            if (k == 14) utime = std::stod(field);
            if (k == 15) stime = std::stod(field);
        }
        times[std::stol(task.path().filename().string())] = (utime + stime) / ticks;
    }
    return times;
}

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
    // The threads' times, read every few milliseconds up to the child's end, and the first
    // thread's time when each other thread was last seen.
    std::map<long, double> threads, mainAtEnd;
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, WNOHANG, &usage) == 0) {
        const std::map<long, double> now = threadTimes(child);
        for (const auto& [tid, time] : now) {
            threads[tid] = time;
            if (tid != child && now.count(child)) mainAtEnd[tid] = now.at(child);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Run run;
    double mainBefore = 0;  // the first thread's time when the thread before ended
    for (const auto& [tid, time] : threads) {
        if (tid == child) {
            run.mainThread = time;
            continue;
        }
        run.otherThreads += time;
        const double mainDuring = mainAtEnd[tid] - mainBefore;
        run.busiestPath += std::max(time, mainDuring);
        mainBefore = mainAtEnd[tid];
    }
    run.busiestPath += run.mainThread - mainBefore;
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

// Seconds that libcrypto takes for one SHA-256 pass, and for AES-256-CBC encryption, over
// `size` bytes, a MiB at a time from the same buffer (as `openssl speed -bytes 1048576`).
struct Floor {
    double sha256 = 0;
    double cbcEncrypt = 0;
    double sha256Cpu = 0;  // the same in the thread's CPU time
    double cbcEncryptCpu = 0;
};

double threadCpu() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

Floor measureFloor(std::uintmax_t size) {
    std::vector<unsigned char> in(1 << 20), out(in.size() + 16);
    RAND_bytes(in.data(), static_cast<int>(in.size()));
    Floor floor;
    const auto seconds = [](auto start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadCpu();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        for (std::uintmax_t done = 0; done < size; done += in.size()) {
            EVP_DigestUpdate(ctx, in.data(), std::min<std::uintmax_t>(in.size(), size - done));
        }
        EVP_DigestFinal_ex(ctx, digest, &length);
        floor.sha256 = seconds(start);
        floor.sha256Cpu = threadCpu() - cpu;
        EVP_MD_CTX_free(ctx);
    }
    {
        unsigned char key[32], iv[16];
        RAND_bytes(key, sizeof key);
        RAND_bytes(iv, sizeof iv);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int n = 0;
        const auto start = std::chrono::steady_clock::now();
        const double cpu = threadCpu();
        EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
        for (std::uintmax_t done = 0; done < size; done += in.size()) {
            EVP_EncryptUpdate(ctx, out.data(), &n, in.data(),
                              static_cast<int>(std::min<std::uintmax_t>(in.size(), size - done)));
        }
        EVP_EncryptFinal_ex(ctx, out.data(), &n);
        floor.cbcEncrypt = seconds(start);
        floor.cbcEncryptCpu = threadCpu() - cpu;
        EVP_CIPHER_CTX_free(ctx);
    }
    return floor;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Options {
    std::string dir = ".";
    std::string cli = BRIMSOLET_CLI;
    std::string compare;  // another brimsolet-cli (an earlier build), run in the same rounds
    std::uintmax_t sizeMiB = 1024;
    std::uintmax_t textMiB = 256;
    int rounds = 3;
    bool progress = false;
};

// Sets an option that takes a value; false when there is no such option.
bool setOption(Options& options, const std::string& option, const char* value) {
    if (option == "--dir")
        options.dir = value;
    else if (option == "--size-mib")
        options.sizeMiB = std::stoull(value);
    else if (option == "--text-mib")
        options.textMiB = std::stoull(value);
    else if (option == "--rounds")
        options.rounds = std::stoi(value);
    else if (option == "--compare")
        options.compare = value;
    else if (option == "--cli")
        options.cli = value;
    else
        return false;
    return true;
}

// The command line's options; none, after the usage line, when one is not known or lacks its
// value.
std::optional<Options> readOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--progress") {
            options.progress = true;
            --i;
            continue;
        }
        if (i + 1 >= argc || !setOption(options, option, argv[i + 1])) {
            std::fprintf(stderr,
                         "usage: file_bench [--dir DIR] [--size-mib N] [--text-mib T] "
                         "[--rounds R] [--cli PATH] [--compare PATH] [--progress]\n");
            return std::nullopt;
        }
    }
    return options;
}

// The floor of a round: the faster of its two measurements (each is a lower bound).
struct RoundFloor {
    double sha, cbc, shaCpu, cbcCpu;
};

RoundFloor fasterOf(const Floor& before, const Floor& after) {
    return {std::min(before.sha256, after.sha256), std::min(before.cbcEncrypt, after.cbcEncrypt),
            std::min(before.sha256Cpu, after.sha256Cpu),
            std::min(before.cbcEncryptCpu, after.cbcEncryptCpu)};
}

// The whole measurement: its files in DIR, the rounds' runs and ratios, and whether all went
// well.
class FileBench {
public:
    explicit FileBench(const Options& options)
        : options_(options),
          work_(fs::absolute(options.dir).string() + "/brimsolet-file-bench"),
          input_(work_ + "/input.bin"),
          password_(work_ + "/password"),
          encDir_(work_ + "/enc"),
          decDir_(work_ + "/dec"),
          sslEncrypted_(work_ + "/openssl.b64"),
          sslDecrypted_(work_ + "/openssl.bin") {}

    bool run() {
        fs::create_directories(work_);
        std::ofstream(password_) << "a benchmark password of some length\n";
        std::printf("input: %s, %ju MiB; %d rounds\n", input_.c_str(), options_.sizeMiB,
                    options_.rounds);
        makeInput(input_, options_.sizeMiB << 20);
        key_ = hex(32);
        iv_ = hex(16);
        std::printf("load average at the start: %s\n", loadAverage().c_str());
        // Round 0 warms up (page cache, CPU clocks) and is not counted.
        for (int round = -1; round < options_.rounds; ++round) runRound(round);
        std::printf("load average at the end: %s\n", loadAverage().c_str());
        printRuns();
        printRatios();
        fs::remove_all(work_ + "/enc");
        fs::remove_all(work_ + "/dec");
        fs::remove(sslEncrypted_);
        fs::remove(sslDecrypted_);
        if (options_.textMiB > 0) runText();
        std::printf("\n%s\n", allOk_ ? "all runs succeeded and round-tripped" : "SOME RUNS FAILED");
        return allOk_;
    }

private:
    // A file command of `program` (this build's brimsolet-cli or the compared one) on one file.
    Run measureFiles(const std::string& program, const char* command, const std::string& dir,
                     const std::string& file) const {
        std::vector<std::string> args = {program,   command,       "--password-file",
                                         password_, "--write-dir", dir};
        if (options_.progress) args.push_back("--progress");
        args.push_back(file);
        return measure(args, {}, "/dev/null", options_.progress);
    }

    // The encrypted file checked: decrypted, nothing written.
    Run measureVerify(const std::string& file) const {
        std::vector<std::string> args = {options_.cli, "verify-files", "--password-file",
                                         password_};
        if (options_.progress) args.push_back("--progress");
        args.push_back(file);
        return measure(args, {}, "/dev/null", options_.progress);
    }

    void runRound(int round) {
        fs::remove_all(encDir_);
        fs::remove_all(decDir_);
        fs::remove(sslEncrypted_);
        fs::remove(sslDecrypted_);
        fs::create_directories(encDir_);
        fs::create_directories(decDir_);
        const Floor before = measureFloor(options_.sizeMiB << 20);
        const Run encrypt = measureFiles(options_.cli, "encrypt-files", encDir_, input_);
        const Run sslEncrypt = measure({openssl_, "enc", "-aes-256-cbc", "-a", "-A", "-K", key_,
                                        "-iv", iv_, "-in", input_, "-out", sslEncrypted_});
        const Run decrypt =
            measureFiles(options_.cli, "decrypt-files", decDir_, encDir_ + "/input.bin.pelvar");
        const Run verify = measureVerify(encDir_ + "/input.bin.pelvar");
        if (!options_.compare.empty()) runCompared(round);
        const RoundFloor floor = fasterOf(before, measureFloor(options_.sizeMiB << 20));
        const Run sslDecrypt =
            measure({openssl_, "enc", "-d", "-aes-256-cbc", "-a", "-A", "-K", key_, "-iv", iv_,
                     "-in", sslEncrypted_, "-out", sslDecrypted_});
        const bool same =
            sameBytes(input_, decDir_ + "/input.bin") && sameBytes(input_, sslDecrypted_);
        if (!same) std::printf("round %d: decrypted bytes differ from the input!\n", round + 1);
        allOk_ = allOk_ && same && encrypt.ok && decrypt.ok && verify.ok;
        printRound(round, floor, encrypt, decrypt);
        if (round < 0) return;
        runs_["brimsolet encrypt"].push_back(encrypt);
        runs_["openssl encrypt"].push_back(sslEncrypt);
        runs_["brimsolet decrypt"].push_back(decrypt);
        runs_["brimsolet verify"].push_back(verify);
        verifyRatios_.push_back(verify.wall / decrypt.wall);
        runs_["openssl decrypt"].push_back(sslDecrypt);
        encryptRatios_.push_back(encrypt.wall / (floor.sha + floor.cbc));
        decryptRatios_.push_back(decrypt.wall / floor.sha);
        encryptCpuRatios_.push_back(encrypt.busiestPath / (floor.shaCpu + floor.cbcCpu));
        decryptCpuRatios_.push_back(decrypt.busiestPath / floor.shaCpu);
        if (!options_.compare.empty()) {
            const Run& e = runs_["compared encrypt"].back();
            const Run& d = runs_["compared decrypt"].back();
            compareRatios_[0].push_back(e.wall / (floor.sha + floor.cbc));
            compareRatios_[1].push_back(e.busiestPath / (floor.shaCpu + floor.cbcCpu));
            compareRatios_[2].push_back(d.wall / floor.sha);
            compareRatios_[3].push_back(d.busiestPath / floor.shaCpu);
        }
        shaFloors_.push_back(floor.sha);
        cbcFloors_.push_back(floor.cbc);
    }

    // The same with the other build, into folders of its own, beside this round's floor.
    void runCompared(int round) {
        const std::string cmpEnc = work_ + "/cmp-enc", cmpDec = work_ + "/cmp-dec";
        for (const std::string& d : {cmpEnc, cmpDec}) {
            fs::remove_all(d);
            fs::create_directories(d);
        }
        const Run e = measureFiles(options_.compare, "encrypt-files", cmpEnc, input_);
        const Run d =
            measureFiles(options_.compare, "decrypt-files", cmpDec, cmpEnc + "/input.bin.pelvar");
        allOk_ = allOk_ && e.ok && d.ok && sameBytes(input_, cmpDec + "/input.bin");
        if (round >= 0) {
            runs_["compared encrypt"].push_back(e);
            runs_["compared decrypt"].push_back(d);
        }
        fs::remove_all(cmpEnc);
        fs::remove_all(cmpDec);
    }

    static void printRound(int round, const RoundFloor& floor, const Run& encrypt,
                           const Run& decrypt) {
        std::printf(
            "round %d%s: encrypt %.2fs, floor %.2f + %.2f s, %.2fx; busiest path %.2f s CPU, "
            "floor %.2f + %.2f s CPU, %.2fx\n",
            round + 1, round < 0 ? " (warm-up)" : "", encrypt.wall, floor.sha, floor.cbc,
            encrypt.wall / (floor.sha + floor.cbc), encrypt.busiestPath, floor.shaCpu, floor.cbcCpu,
            encrypt.busiestPath / (floor.shaCpu + floor.cbcCpu));
        std::printf(
            "         decrypt %.2fs, floor %.2f s, %.2fx; busiest path %.2f s CPU, floor %.2f s "
            "CPU, %.2fx\n",
            decrypt.wall, floor.sha, decrypt.wall / floor.sha, decrypt.busiestPath, floor.shaCpu,
            decrypt.busiestPath / floor.shaCpu);
    }

    void printRuns() {
        std::printf("\n%-20s %10s %10s %10s %12s %22s\n", "", "wall min", "wall med", "CPU min",
                    "peak memory", "threads med (1st + rest)");
        for (const char* name :
             {"brimsolet encrypt", "compared encrypt", "openssl encrypt", "brimsolet decrypt",
              "compared decrypt", "openssl decrypt", "brimsolet verify"}) {
            std::vector<Run>& r = runs_[name];
            if (r.empty()) continue;
            std::vector<double> walls, cpus, mains, others;
            long peak = 0;
            for (const Run& run : r) {
                allOk_ = allOk_ && run.ok;
                walls.push_back(run.wall);
                cpus.push_back(run.cpu);
                mains.push_back(run.mainThread);
                others.push_back(run.otherThreads);
                peak = std::max(peak, run.peakKiB);
            }
            std::sort(walls.begin(), walls.end());
            std::sort(cpus.begin(), cpus.end());
            std::printf("%-20s %9.2fs %9.2fs %9.2fs %9.1f MiB %10.2f + %.2f s\n", name,
                        walls.front(), walls[walls.size() / 2], cpus.front(), peak / 1024.0,
                        median(mains), median(others));
        }
    }

    void printRatios() const {
        std::printf(
            "\nfloor, median of the rounds: SHA-256 pass %.2f s, AES-256-CBC encryption %.2f s\n",
            median(shaFloors_), median(cbcFloors_));
        std::printf(
            "brimsolet encrypt / (SHA-256 pass + CBC encryption): median %.2fx wall, %.2fx "
            "busiest path in CPU time\n",
            median(encryptRatios_), median(encryptCpuRatios_));
        std::printf(
            "brimsolet decrypt / SHA-256 pass: median %.2fx wall, %.2fx busiest path in CPU "
            "time\n",
            median(decryptRatios_), median(decryptCpuRatios_));
        std::printf("brimsolet verify / brimsolet decrypt: median %.2fx wall\n",
                    median(verifyRatios_));
        if (!options_.compare.empty()) {
            std::printf(
                "compared build: encrypt %.2fx wall, %.2fx busiest path; decrypt %.2fx wall, "
                "%.2fx busiest path\n",
                median(compareRatios_[0]), median(compareRatios_[1]), median(compareRatios_[2]),
                median(compareRatios_[3]));
        }
    }

    void runText() {
        const std::string text = work_ + "/text.txt", encrypted = work_ + "/text.enc",
                          decrypted = work_ + "/text.dec";
        makeText(text, options_.textMiB << 20);
        std::printf("\ntext: %ju MiB\n%-20s %10s %12s %14s\n", options_.textMiB, "", "wall",
                    "peak memory", "memory / input");
        const Run enc =
            measure({options_.cli, "encrypt-text", "--password-file", password_}, text, encrypted);
        const Run dec = measure({options_.cli, "decrypt-text", "--password-file", password_},
                                encrypted, decrypted);
        const double textKiB = static_cast<double>(options_.textMiB << 10);
        const double encryptedKiB = static_cast<double>(fs::file_size(encrypted)) / 1024;
        std::printf("%-20s %9.2fs %9.1f MiB %13.2fx\n", "encrypt-text", enc.wall,
                    enc.peakKiB / 1024.0, enc.peakKiB / textKiB);
        std::printf("%-20s %9.2fs %9.1f MiB %13.2fx  (of its input, the encrypted text)\n",
                    "decrypt-text", dec.wall, dec.peakKiB / 1024.0, dec.peakKiB / encryptedKiB);
        const bool same = enc.ok && dec.ok && sameBytes(text, decrypted);
        if (!same) std::printf("the text did not round-trip!\n");
        allOk_ = allOk_ && same;
        fs::remove(encrypted);
        fs::remove(decrypted);
    }

    const Options& options_;
    const std::string work_, input_, password_, encDir_, decDir_, sslEncrypted_, sslDecrypted_;
    const std::string openssl_ = "/usr/bin/openssl";
    std::string key_, iv_;
    std::map<std::string, std::vector<Run>> runs_;
    std::vector<double> encryptRatios_, decryptRatios_, verifyRatios_, shaFloors_, cbcFloors_;
    std::vector<double> encryptCpuRatios_, decryptCpuRatios_;
    std::vector<double> compareRatios_[4];  // the compared build: encrypt wall, CPU; decrypt
    bool allOk_ = true;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> options = readOptions(argc, argv);
    if (!options) return 2;
    return FileBench(*options).run() ? 0 : 1;
}
