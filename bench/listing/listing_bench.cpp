// Loading a folder of 100,000 entries as the file screen does (list, classify, drop hidden, sort)
// against `ls -f` on the same folder, which lists without sorting or classifying.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "directory_listing.h"

extern char** environ;

namespace {

constexpr int kEntries = 100'000;
std::string gFolder;

// 100,000 entries of mixed case and random order: mostly files, some directories, links to both
// and a tenth hidden.
void makeFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brimsolet-bench-XXXXXX").string();
    gFolder = mkdtemp(pattern.data());
    std::mt19937 rng(7);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < kEntries; ++i) {
        std::string name = (i % 10 == 0) ? "." : "";
        for (int k = 0; k < 12; ++k) name += letters[rng() % letters.size()];
        name.append("-").append(std::to_string(i));
        const std::string path = gFolder + "/" + name;
        if (i % 50 == 1) {
            std::filesystem::create_directory(path);
        } else if (i % 50 == 2) {
            std::filesystem::create_directory_symlink(gFolder, path);
        } else if (i % 50 == 3) {
            std::filesystem::create_symlink("/etc/hostname", path);
        } else {
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
        }
    }
}

void loadAsTheScreenDoes(benchmark::State& state) {
    const bool showHidden = state.range(0) != 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        auto listing = loadListing(gFolder, showHidden);
        shown = listing ? listing->size() : 0;
        benchmark::DoNotOptimize(listing);
    }
    state.counters["entries"] = static_cast<double>(shown);
}
BENCHMARK(loadAsTheScreenDoes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void listAndClassifyOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto listing = listDirectory(gFolder);
        benchmark::DoNotOptimize(listing);
    }
}
BENCHMARK(listAndClassifyOnly)->Unit(benchmark::kMillisecond);

// `ls -f` as a process of its own with its output thrown away (includes starting the process).
void lsMinusF(benchmark::State& state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string folder = gFolder;
    char ls[] = "ls";
    char flag[] = "-f";
    char* argv[] = {ls, flag, folder.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start ls");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(lsMinusF)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    makeFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
    return 0;
}
