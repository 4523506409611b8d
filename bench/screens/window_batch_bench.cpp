// A large file encrypted and decrypted from the file screen's real window and by brimsolet-cli,
// in turns on the same file: the window's time from the confirming press to its report against
// the CLI's whole run. Then a folder of 10,000 small files the same way (the window's folder row,
// brimsolet-cli -r). Every round trip is checked byte for byte; the times are only printed.
//
// Runs as a GoogleTest program (the window helpers of the GTK tests) on a display, e.g.
//   xvfb-run -a dbus-run-session -- build/bench/screens/bench_window_batch
// Environment: BENCH_DIR (default /dev/shm), BENCH_SIZE_MIB (default 1024), BENCH_ROUNDS
// (default 3, after a warm-up round), BENCH_FOLDER_FILES (default 10000).

#include <gtest/gtest.h>

#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <glibmm/main.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>

#include "gtk/app_frame.h"
#include "gtk/file_man_view.h"
#include "gtk/folder_chooser.h"
#include "gtk_test_support.h"
#include "process_values.h"

namespace {

using namespace gtk_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kPassword = "a benchmark password of some length";

std::string setting(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void writeRandomFile(const std::string& path, std::uint64_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(20261215);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        const std::uint64_t n = std::min<std::uint64_t>(size - written, block.size() * 8);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    std::vector<char> p(1 << 20), q(1 << 20);
    while (x && y) {
        x.read(p.data(), static_cast<std::streamsize>(p.size()));
        y.read(q.data(), static_cast<std::streamsize>(q.size()));
        if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
            return false;
    }
    return x.eof() && y.eof();
}

// brimsolet-cli's wall time for one batch of one file or folder (with -r), or a negative time
// when it failed.
double cliRun(const std::string& command, const std::string& input, const std::string& out,
              const std::string& passwordFile) {
    std::vector<std::string> args = {BRIMSOLET_CLI, command, "--password-file", passwordFile,
                                     "--write-dir", out,     "--recursive",     input};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int status = 0;
    const auto start = Clock::now();
    const bool spawned = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                                      nullptr, nullptr, nullptr, nullptr, &status, nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return spawned && g_spawn_check_wait_status(status, nullptr) ? seconds : -1;
}

// The file screen in a window, as a user leaves it after each batch: a fresh one per run.
struct WindowBatch : AppWindowTest {
    // The CPU time of the window's thread (the main loop: progress, overlay, report) during the
    // last batch.
    double mainThreadCpu = 0;

    static double threadCpu() {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
               (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    FileManState& state() { return dynamic_cast<FileScreen&>(frame->screen()).state(); }

    // The window's time for one batch of one file, from the confirming press to the report.
    double run(bool encrypt, const std::string& input, const std::string& out) {
        openWindow(1280, 720);
        button("File Functions").clicked();
        if (!pumpUntil([&] { return dynamic_cast<FileScreen*>(&frame->screen()); })) return -1;
        pump();
        state().acceptDrop(input);
        if (!encrypt) {
            button("Change mode from Encrypt to Decrypt").clicked();
            pump();
        }
        button("Select Folder").clicked();
        GtkFileChooser* chooser = openFileChooser();
        if (!chooser) return -1;
        gtk_file_chooser_set_current_folder(chooser, out.c_str());
        pumpFor(0.3);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        if (!pumpUntil([&] { return state().writeDirectory() == out; })) return -1;
        for (const char* name :
             {"Password - use strong passwords unique to the app", "Encrypt password check"}) {
            for (auto* entry : findAll<Gtk::Entry>(*frame, name)) entry->set_text(kPassword);
        }
        const char* action = encrypt ? "Encrypt" : "Decrypt";
        button(action).clicked();
        pump();
        // The screen's button, and the question's (asked once a folder's files are planned).
        std::vector<Gtk::Button*> confirm;
        if (!pumpUntil(
                [&] {
                    confirm = findAll<Gtk::Button>(*frame, action);
                    return confirm.size() == 2;
                },
                120)) {
            return -1;
        }
        const double cpuBefore = threadCpu();
        const auto start = Clock::now();
        confirm.back()->clicked();
        if (!waitIdle([&] { return !state().busy(); })) return -1;
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        mainThreadCpu = threadCpu() - cpuBefore;
        pump();
        return seconds;
    }
    // Runs the main loop as the program does, asleep until something happens (pumpUntil would
    // keep a processor busy beside the batch's threads), until `done` holds.
    static bool waitIdle(const std::function<bool()>& done) {
        auto context = Glib::MainContext::get_default();
        const auto deadline = Clock::now() + std::chrono::hours(1);
        // Wakes the loop now and then to look at `done` and the deadline.
        sigc::connection tick = Glib::signal_timeout().connect([] { return true; }, 50);
        while (!done() && Clock::now() < deadline) context->iteration(true);
        tick.disconnect();
        return done();
    }
    // The seconds of one round trip of `input`, by the window or by brimsolet-cli, through
    // `enc` and `dec` (made anew), and the window's own CPU time during the encryption.
    struct RoundTrip {
        double encrypt, decrypt, encryptCpu;
    };
    RoundTrip roundTrip(bool window, const std::string& input, const fs::path& enc,
                        const fs::path& dec, const std::string& passwordFile) {
        fs::remove_all(enc);
        fs::remove_all(dec);
        fs::create_directories(enc);
        fs::create_directories(dec);
        const std::string name = fs::path(input).filename();
        const std::string encrypted =
            fs::is_directory(input) ? enc / name : enc / (name + ".pelvar");
        const double e =
            window ? run(true, input, enc) : cliRun("encrypt-files", input, enc, passwordFile);
        const double encryptCpu = mainThreadCpu;
        const double d = window ? run(false, encrypted, dec)
                                : cliRun("decrypt-files", encrypted, dec, passwordFile);
        return {e, d, encryptCpu};
    }
    void pumpFor(double seconds) {
        pumpUntil([] { return false; }, seconds);
    }
};

// Whether two trees hold the same files with the same bytes.
bool sameTrees(const fs::path& a, const fs::path& b) {
    std::vector<std::string> left, right;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        if (entry.is_regular_file()) left.push_back(fs::relative(entry.path(), a));
    }
    for (const auto& entry : fs::recursive_directory_iterator(b)) {
        if (entry.is_regular_file()) right.push_back(fs::relative(entry.path(), b));
    }
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    if (left != right) return false;
    return std::all_of(left.begin(), left.end(),
                       [&](const std::string& file) { return sameBytes(a / file, b / file); });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

TEST_F(WindowBatch, AgainstTheCli) {
    ASSERT_EQ(folder_picker::registerDesktopChooser(), std::nullopt);
    const std::uint64_t mib = std::stoull(setting("BENCH_SIZE_MIB", "1024"));
    const int rounds = std::stoi(setting("BENCH_ROUNDS", "3"));
    const fs::path work = fs::path(setting("BENCH_DIR", "/dev/shm")) / "brimsolet-window-bench";
    fs::remove_all(work);
    fs::create_directories(work / "in");
    const std::string input = work / "in" / "Отчёт 2026.bin";
    const std::string passwordFile = work / "password";
    std::ofstream(passwordFile) << kPassword << "\n";
    ::chmod(passwordFile.c_str(), 0600);
    writeRandomFile(input, mib << 20);
    std::printf("input: %s, %llu MiB; %d rounds after a warm-up\n", input.c_str(),
                static_cast<unsigned long long>(mib), rounds);

    std::vector<double> windowEncrypt, cliEncrypt, windowDecrypt, cliDecrypt;
    for (int round = 0; round <= rounds; ++round) {
        for (const bool windowFirst : {round % 2 == 0, round % 2 != 0}) {
            const std::string tag = windowFirst ? "window" : "cli";
            const fs::path enc = work / ("enc-" + tag), dec = work / ("dec-" + tag);
            const auto [e, d, encryptCpu] = roundTrip(windowFirst, input, enc, dec, passwordFile);
            ASSERT_GT(e, 0) << tag << " encryption failed";
            ASSERT_GT(d, 0) << tag << " decryption failed";
            ASSERT_TRUE(sameBytes(input, dec / "Отчёт 2026.bin")) << tag << " round trip";
            std::printf("round %d%s: %-6s encrypt %.2f s, decrypt %.2f s", round,
                        round == 0 ? " (warm-up)" : "", tag.c_str(), e, d);
            if (windowFirst) {
                std::printf("; the window's own thread meanwhile: %.3f s / %.3f s of CPU",
                            encryptCpu, mainThreadCpu);
            }
            std::printf("\n");
            if (round == 0) continue;
            (windowFirst ? windowEncrypt : cliEncrypt).push_back(e);
            (windowFirst ? windowDecrypt : cliDecrypt).push_back(d);
            fs::remove_all(enc);
            fs::remove_all(dec);
        }
    }
    std::printf(
        "\nmedians: encrypt window %.2f s, cli %.2f s (%+.1f %%); "
        "decrypt window %.2f s, cli %.2f s (%+.1f %%)\n",
        median(windowEncrypt), median(cliEncrypt),
        100 * (median(windowEncrypt) / median(cliEncrypt) - 1), median(windowDecrypt),
        median(cliDecrypt), 100 * (median(windowDecrypt) / median(cliDecrypt) - 1));
    fs::remove_all(work);
}

// A folder of many small files (1 B to 4 KiB, in 100 folders, names in several scripts), once
// each way by the window (one folder row) and by brimsolet-cli -r.
TEST_F(WindowBatch, AFolderOfSmallFilesAgainstTheCli) {
    ASSERT_EQ(folder_picker::registerDesktopChooser(), std::nullopt);
    const int files = std::stoi(setting("BENCH_FOLDER_FILES", "10000"));
    const fs::path work = fs::path(setting("BENCH_DIR", "/dev/shm")) / "brimsolet-window-folder";
    fs::remove_all(work);
    const fs::path input = work / "in" / "Фото 2026";
    const std::string passwordFile = work / "password";
    fs::create_directories(input);
    std::ofstream(passwordFile) << kPassword << "\n";
    ::chmod(passwordFile.c_str(), 0600);
    std::mt19937_64 random(20261218);
    const char* const names[] = {"notes", "写真", "Отчёт", "صورة", "résumé"};
    for (int i = 0; i < files; ++i) {
        const fs::path folder = input / ("part " + std::to_string(i % 100));
        fs::create_directories(folder);
        std::ofstream out(folder / (std::string(names[i % 5]) + " " + std::to_string(i) + ".txt"),
                          std::ios::binary);
        const std::string bytes(random() % 4096 + 1, static_cast<char>('a' + i % 26));
        out << bytes;
    }
    std::printf("input: %s, %d files of 1 B-4 KiB\n", input.c_str(), files);
    for (const bool window : {true, false}) {
        const std::string tag = window ? "window" : "cli";
        const fs::path enc = work / ("enc-" + tag), dec = work / ("dec-" + tag);
        const auto [e, d, encryptCpu] = roundTrip(window, input, enc, dec, passwordFile);
        ASSERT_GT(e, 0) << tag << " encryption failed";
        ASSERT_GT(d, 0) << tag << " decryption failed";
        ASSERT_TRUE(sameTrees(input, dec / input.filename())) << tag << " round trip";
        std::printf("%-6s encrypt %.2f s, decrypt %.2f s\n", tag.c_str(), e, d);
    }
    fs::remove_all(work);
}

}  // namespace
