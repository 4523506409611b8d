#include <pelvar/relay.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

using Piece = std::vector<std::uint8_t>;

// A sink that fails once it has taken `limit` bytes.
class LimitedSink final : public pelvar::ByteSink {
public:
    explicit LimitedSink(std::size_t limit) : limit_(limit) {}
    bool write(pelvar::Bytes bytes) override {
        taken_ += bytes.size();
        return taken_ <= limit_;
    }

private:
    std::size_t limit_;
    std::size_t taken_ = 0;
};

// Pieces of every size around the write part, some empty, handed on while the check now and then
// stalls the second thread, so that both threads take turns at writing.
std::vector<Piece> piecesAroundThePart(std::mt19937& rng) {
    std::vector<Piece> pieces;
    for (int i = 0; i < 60; ++i) {
        const std::size_t size =
            i % 7 == 0 ? 0 : pelvar::kWritePart - 3 + rng() % (2 * pelvar::kWritePart + 6);
        Piece piece(size);
        for (auto& b : piece) b = static_cast<std::uint8_t>(rng());
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

using Ready = pelvar::Pipeline<Piece>::OutputReady;
using pelvar::PipelineThreads;

// What the check makes of each byte, when the output is made by the check.
std::uint8_t made(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte ^ 0x5a);
}

// Runs the pieces through a pipeline, loaded by this thread or the second one, with the output
// made by the check (when `ready` is Ready::checked: each byte as made() makes it) or not. With
// one thread asked for, everything is done in this one.
void expectEveryPieceWholeAndInOrder(const std::vector<Piece>& pieces, bool loadInTheSecondThread,
                                     Ready ready, PipelineThreads threads) {
    pelvar::MemorySink sink;
    std::size_t checks = 0, loaded = 0, elsewhere = 0;
    const std::thread::id caller = std::this_thread::get_id();
    pelvar::Pipeline<Piece>::Load load;
    if (loadInTheSecondThread) {
        load = [&](Piece& piece) -> std::optional<bool> {
            if (std::this_thread::get_id() != caller) ++elsewhere;
            if (loaded == pieces.size()) return false;
            piece = pieces[loaded++];
            return true;
        };
    }
    pelvar::Pipeline<Piece> pipeline(
        load,
        [&](Piece& piece) {
            if (std::this_thread::get_id() != caller) ++elsewhere;
            if (++checks % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (ready == Ready::checked)
                std::transform(piece.begin(), piece.end(), piece.begin(), made);
            return true;
        },
        [](const Piece& piece) { return pelvar::Bytes(piece); }, &sink, ready, threads);
    for (std::size_t i = 0; Piece* piece = pipeline.next(); ++i) {
        if (!loadInTheSecondThread) {
            if (i == pieces.size()) break;
            *piece = pieces[i];
        }
        pipeline.handOn();
    }
    ASSERT_TRUE(pipeline.finish());
    EXPECT_EQ(checks, pieces.size());
    if (threads == PipelineThreads::one) {
        EXPECT_EQ(elsewhere, 0U);
    }
    Piece expected;
    for (const Piece& piece : pieces) expected.insert(expected.end(), piece.begin(), piece.end());
    if (ready == Ready::checked)
        std::transform(expected.begin(), expected.end(), expected.begin(), made);
    ASSERT_TRUE(
        std::equal(sink.bytes().begin(), sink.bytes().end(), expected.begin(), expected.end()));
}

class PipelineOrder : public ::testing::TestWithParam<PipelineThreads> {};

// With the output made by the check, no piece is written before its check made it.
TEST_P(PipelineOrder, WritesEveryPieceWholeAndInOrderWhicheverThreadWrites) {
    std::mt19937 rng(17);
    const std::vector<Piece> pieces = piecesAroundThePart(rng);
    for (const auto& [loadInTheSecondThread, ready] :
         {std::pair(false, Ready::filled), std::pair(true, Ready::filled),
          std::pair(false, Ready::checked), std::pair(true, Ready::checked)}) {
        SCOPED_TRACE(testing::Message()
                     << "loading in the second thread: " << loadInTheSecondThread
                     << ", output made by the check: " << (ready == Ready::checked));
        expectEveryPieceWholeAndInOrder(pieces, loadInTheSecondThread, ready, GetParam());
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, PipelineOrder,
                         ::testing::Values(PipelineThreads::two, PipelineThreads::one),
                         [](const auto& info) {
                             return info.param == PipelineThreads::two ? "two" : "one";
                         });

TEST(Pipeline, AFailedCheckWriteOrLoadFailsTheStream) {
    std::mt19937 rng(23);
    const std::vector<Piece> pieces = piecesAroundThePart(rng);
    enum class Fault { check, write, load };
    for (const PipelineThreads threads : {PipelineThreads::two, PipelineThreads::one}) {
        for (const Fault fault : {Fault::check, Fault::write, Fault::load}) {
            LimitedSink sink(fault == Fault::write ? 5 * pelvar::kWritePart : SIZE_MAX);
            std::size_t checks = 0, loaded = 0;
            pelvar::Pipeline<Piece> pipeline(
                [&](Piece& piece) -> std::optional<bool> {
                    if (fault == Fault::load && loaded == 20) return std::nullopt;
                    if (loaded == pieces.size()) return false;
                    piece = pieces[loaded++];
                    return true;
                },
                [&](const Piece&) { return !(fault == Fault::check && ++checks == 20); },
                [](const Piece& piece) { return pelvar::Bytes(piece); }, &sink, Ready::filled,
                threads);
            while (pipeline.next()) pipeline.handOn();
            EXPECT_FALSE(pipeline.finish())
                << static_cast<int>(fault) << ", threads " << static_cast<int>(threads);
        }
    }
}

}  // namespace
