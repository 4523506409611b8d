// A batch followed and stopped from another thread: wherever the cancel falls (before the first
// file, inside a large file, between two files, while a file is flushed), nothing stands under a
// target name that is not complete, no input changes, every input has its report line, and the
// progress only grows, up to the whole batch's work when nothing stops it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include <pelvar/batch_control.h>
#include <pelvar/crypto.h>
#include <pelvar/file_batch.h>
#include "pel_var.h"
#include "support.h"

namespace files_test {
namespace {

using pelvar::BatchControl;
using pelvar::FileOutcome;

constexpr pelvar::TextView kPassword = u"a password for cancelled batches";

// Watches a batch from another thread: keeps every progress it sees, and cancels once `when`
// says so.
class Watcher {
public:
    Watcher(BatchControl& control, std::function<bool(const BatchControl::Progress&)> when)
        : control_(control), when_(std::move(when)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const BatchControl::Progress p = control_.progress();
                seen_.push_back(p);
                if (when_ && when_(p)) control_.cancel();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    ~Watcher() { join(); }
    void join() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const std::vector<BatchControl::Progress>& seen() const { return seen_; }

private:
    BatchControl& control_;
    std::function<bool(const BatchControl::Progress&)> when_;
    std::atomic<bool> stop_ = false;
    std::vector<BatchControl::Progress> seen_;
    std::thread thread_;
};

struct CancelPoint {
    std::string name;
    // Cancels when this holds for the progress seen; none: cancelled before the batch starts.
    std::function<bool(const BatchControl::Progress&)> when;
};

// The inputs' sizes: a large file in the middle, and the one after it large enough that the
// watcher, polling, sees the batch at it even on a busy machine.
constexpr std::array<std::size_t, 4> kSizes = {1000, 48 << 20, (8 << 20) + 70000, 0};
constexpr std::uint64_t kAllSizes = kSizes[0] + kSizes[1] + kSizes[2] + kSizes[3];

// Whether the batch has done at least `percent` % of the work up to the end of the large file
// (the same share of the total in both directions: encryption reads every file twice), or is
// past it: a watcher that a busy machine left asleep through the last per cent of the large file
// (a millisecond in decryption) still cancels, later, rather than not at all.
bool largeFileDone(const BatchControl::Progress& p, std::uint64_t percent) {
    return p.file > 1 ||
           (p.file == 1 && p.done * kAllSizes * 100 >= p.total * (kSizes[0] + kSizes[1]) * percent);
}

std::vector<CancelPoint> cancelPoints() {
    return {
        {"before_the_first_file", nullptr},
        {"inside_the_large_file",
         [](const BatchControl::Progress& p) { return largeFileDone(p, 33); }},
        {"between_files", [](const BatchControl::Progress& p) { return p.file == 2; }},
        // The large file's work nearly all read: it is being encoded, flushed and named.
        {"while_the_large_file_is_flushed",
         [](const BatchControl::Progress& p) { return largeFileDone(p, 97); }},
        {"not_at_all", [](const BatchControl::Progress&) { return false; }},
    };
}

class CancelledBatch : public ::testing::TestWithParam<CancelPoint> {
protected:
    void SetUp() override {
        for (const char* d : {"in", "enc", "dec"}) fs::create_directory(dir / d);
        // Names as on a real disk.
        inputs = {dir / "in/r\xc3\xa9sum\xc3\xa9.txt", dir / "in/\xe5\x86\x99\xe7\x9c\x9f.jpg",
                  dir / "in/\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82.pdf", dir / "in/notes"};
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            contents.push_back(randomBytes(kSizes[k], static_cast<std::uint32_t>(k)));
            writeFile(inputs[k], contents[k]);
        }
    }

    // Runs a batch with a watcher that cancels at the point under test.
    pelvar::BatchReport run(bool encrypting, const std::vector<std::string>& paths,
                            const std::string& out, std::vector<BatchControl::Progress>& seen) {
        BatchControl control;
        if (!GetParam().when) control.cancel();
        Watcher watcher(control, GetParam().when);
        pelvar::BatchOptions options;
        options.control = &control;
        pelvar::BatchArguments args{paths, pelvar::Text(kPassword), out};
        pelvar::BatchReport report = encrypting ? pelvar::encryptFiles(std::move(args), options)
                                                : pelvar::decryptFiles(std::move(args), options);
        watcher.join();
        seen = watcher.seen();
        seen.push_back(control.progress());
        return report;
    }

    void expectInputsUnchanged() {
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            EXPECT_TRUE(readFile(inputs[k]) == contents[k]) << inputs[k];
        }
    }

    // Every line in list order; each file either written whole or cancelled, and nothing else
    // in the write directory.
    void expectReport(const pelvar::BatchReport& report, const std::vector<std::string>& paths,
                      const std::string& out, FileOutcome written) {
        ASSERT_EQ(report.files.size(), paths.size());
        std::vector<std::string> names;
        bool cancelledSeen = false;
        for (std::size_t k = 0; k < paths.size(); ++k) {
            const pelvar::FileReport& file = report.files[k];
            EXPECT_EQ(file.path, paths[k]);
            if (file.outcome == FileOutcome::cancelled) {
                cancelledSeen = true;
                continue;
            }
            EXPECT_FALSE(cancelledSeen) << "a file done after one that was cancelled";
            EXPECT_EQ(file.outcome, written) << paths[k];
            names.push_back(fs::path(file.target).filename().string());
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(entries(out), names) << "only whole files under their names";
        EXPECT_EQ(report.cancelled, cancelledSeen);
    }

    void expectProgress(const std::vector<BatchControl::Progress>& seen, bool cancelled) {
        ASSERT_FALSE(seen.empty());
        for (std::size_t k = 1; k < seen.size(); ++k) {
            EXPECT_LE(seen[k - 1].done, seen[k].done) << "progress went back";
            EXPECT_LE(seen[k].done, seen[k].total);
        }
        const BatchControl::Progress& last = seen.back();
        EXPECT_TRUE(last.finished);
        if (!cancelled) {
            EXPECT_EQ(last.done, last.total);
        }
    }

    TempDir dir{true};
    std::vector<std::string> inputs;
    std::vector<std::string> contents;
};

TEST_P(CancelledBatch, LeavesOnlyWholeFilesAndReportsEveryInput) {
    // Encrypted beforehand, whole, for the decryption.
    std::vector<std::string> encrypted;
    for (const std::string& input : inputs) {
        encrypted.push_back(dir / ("enc/" + fs::path(input).filename().string() + ".pelvar"));
    }
    {
        const std::string ready = dir / "ready";
        fs::create_directory(ready);
        const pelvar::BatchReport report =
            pelvar::encryptFiles({inputs, pelvar::Text(kPassword), ready});
        ASSERT_EQ(report.files.size(), inputs.size());
        for (const pelvar::FileReport& file : report.files) {
            ASSERT_EQ(file.outcome, FileOutcome::encrypted) << file.path;
        }
        for (const std::string& path : encrypted) {
            fs::rename(ready + "/" + fs::path(path).filename().string(), path + ".ready");
        }
    }

    std::vector<BatchControl::Progress> seen;
    const std::string out = dir / "out";
    fs::create_directory(out);
    const pelvar::BatchReport encryption = run(true, inputs, out, seen);
    expectReport(encryption, inputs, out, FileOutcome::encrypted);
    expectProgress(seen, encryption.cancelled);
    expectInputsUnchanged();
    // What was written decrypts to its input.
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (encryption.files[k].outcome != FileOutcome::encrypted) continue;
        const std::string back = dir / "back";
        fs::create_directory(back);
        ASSERT_EQ(fileLines(pelvar::decryptFiles(
                      {{encryption.files[k].target}, pelvar::Text(kPassword), back})),
                  (std::vector<FileLine>{{FileOutcome::decryptedMatch, encryption.files[k].target,
                                          back + "/" + fs::path(inputs[k]).filename().string()}}));
        EXPECT_TRUE(readFile(back + "/" + fs::path(inputs[k]).filename().string()) == contents[k]);
        fs::remove_all(back);
    }

    std::vector<std::string> toDecrypt;
    for (const std::string& path : encrypted) {
        fs::rename(path + ".ready", path);
        toDecrypt.push_back(path);
    }
    const pelvar::BatchReport decryption = run(false, toDecrypt, dir / "dec", seen);
    expectReport(decryption, toDecrypt, dir / "dec", FileOutcome::decryptedMatch);
    expectProgress(seen, decryption.cancelled);
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        if (decryption.files[k].outcome != FileOutcome::decryptedMatch) continue;
        EXPECT_TRUE(readFile(decryption.files[k].target) == contents[k]);
    }
    if (GetParam().name == "before_the_first_file") {
        EXPECT_TRUE(entries(out).empty());
        EXPECT_TRUE(entries(dir / "dec").empty());
    }
    const bool cancels = GetParam().name != "not_at_all";
    EXPECT_EQ(encryption.cancelled, cancels);
    EXPECT_EQ(decryption.cancelled, cancels);
}

INSTANTIATE_TEST_SUITE_P(Points, CancelledBatch, ::testing::ValuesIn(cancelPoints()),
                         [](const auto& info) { return info.param.name; });

// Progress counts each file's share: both passes of encryption, a file that is skipped or
// missing all at once, and nothing beyond a file's size even when it grew meanwhile.
TEST(BatchProgress, CountsTheWholeBatchsWorkOnce) {
    TempDir dir(true);
    fs::create_directory(dir / "out");
    writeFile(dir / "a.bin", std::string(3 << 20, 'a'));
    writeFile(dir / "b.pelvar", std::string(5000, 'b'));
    BatchControl control;
    pelvar::BatchOptions options;
    options.control = &control;
    const auto report = pelvar::encryptFiles(
        {{dir / "a.bin", dir / "missing", dir / "b.pelvar"}, pelvar::Text(kPassword), dir / "out"},
        options);
    const BatchControl::Progress p = control.progress();
    EXPECT_EQ(p.files, 3u);
    EXPECT_EQ(p.bytes, (3u << 20) + 5000u);
    EXPECT_EQ(p.total, 2 * p.bytes);
    EXPECT_EQ(p.done, p.total);
    EXPECT_TRUE(p.finished);
    EXPECT_FALSE(p.cancelled);
    EXPECT_EQ(report.files[0].outcome, FileOutcome::encrypted);
}

}  // namespace
}  // namespace files_test
