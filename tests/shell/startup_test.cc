// The library's start-up against a recording stand-in for the plug-in channel: the order of the
// window requests, each waiting for the one before, and the window listener's work on events.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "main.h"
#include "process_values.h"

namespace {

// Records every call and holds its answer back until the test gives it.
class RecordingChannel : public PluginChannel {
public:
    struct Call {
        std::string plugin;
        std::string method;
        std::string args;
    };

    void invoke(const std::string& plugin, const std::string& method, const Glib::VariantBase& args,
                ReplyHandler replied) override {
        // Arguments are kept in GVariant's printed form, so a test can compare a whole call as
        // text, such as "(700, 700)". A call without arguments is kept as an empty string.
        calls.push_back({plugin, method, args ? std::string(args.print()) : ""});
        // Calls and handlers are appended together, but only handlers are ever taken out, and from
        // the front. While that holds, calls.size() - pending.size() is the index of the oldest
        // call still waiting.
        pending.push_back(std::move(replied));
    }

    void listen(const std::string& plugin, EventHandler onEvent) override {
        // Only the latest listener is kept; a second listen() replaces the first.
        listenedTo = plugin;
        events = std::move(onEvent);
    }

    // Answers the oldest unanswered call.
    void answerNext(bool ok) {
        // A fatal assertion returns from this helper alone, so the calling test runs on, though
        // marked as failed.
        ASSERT_FALSE(pending.empty()) << "no call is waiting for an answer";
        // The handler leaves the queue before it runs, because it may call invoke() and queue the
        // next request; during the reply, pending then holds only unanswered calls.
        ReplyHandler replied = std::move(pending.front());
        pending.pop_front();
        PluginReply reply;
        reply.ok = ok;
        if (!ok) reply.error = "refused";
        replied(reply);
    }

    std::vector<std::string> methods() const {
        std::vector<std::string> names;
        for (const auto& call : calls) names.push_back(call.method);
        return names;
    }

    std::vector<Call> calls;
    std::deque<ReplyHandler> pending;
    std::string listenedTo;
    EventHandler events;
};

class Startup : public ::testing::Test {
protected:
    void start() {
        app::main(windows, [this] { rootStarted = true; });
    }

    RecordingChannel channel;
    // Declared after the channel it is built on, since members are constructed in order and
    // destroyed in reverse.
    WindowManager windows{channel};
    bool rootStarted = false;
};

using Methods = std::vector<std::string>;

TEST_F(Startup, EachWindowRequestWaitsForTheOneBefore) {
    start();
    EXPECT_EQ(channel.methods(), Methods{"ensureInitialized"});
    EXPECT_FALSE(rootStarted);

    channel.answerNext(true);
    EXPECT_EQ(channel.methods(), (Methods{"ensureInitialized", "waitUntilReadyToShow"}));
    // The angle brackets are GVariant's notation for values boxed as variants inside the
    // dictionary.
    EXPECT_EQ(channel.calls[1].args, "{'center': <true>, 'minimumSize': <(700, 700)>}");
    // The root does not wait for the window.
    EXPECT_TRUE(rootStarted);

    const Methods steps = {"show", "maximize", "focus"};
    Methods expected = channel.methods();
    for (const auto& step : steps) {
        channel.answerNext(true);
        expected.push_back(step);
        EXPECT_EQ(channel.methods(), expected);
    }
    // This answers "focus", the last step, and must bring no further call.
    channel.answerNext(true);
    EXPECT_EQ(channel.methods(), expected);
    for (const auto& call : channel.calls) EXPECT_EQ(call.plugin, "window_manager");
}

TEST_F(Startup, AFailedRequestEndsItsSequence) {
    struct Case {
        const char* failing;
        Methods callsMade;
        bool rootStarted;
    };
    const Case cases[] = {
        {"ensureInitialized", {"ensureInitialized"}, false},
        {"waitUntilReadyToShow", {"ensureInitialized", "waitUntilReadyToShow"}, true},
        {"show", {"ensureInitialized", "waitUntilReadyToShow", "show"}, true},
        {"maximize", {"ensureInitialized", "waitUntilReadyToShow", "show", "maximize"}, true},
    };
    for (const auto& c : cases) {
        // Each row gets its own channel, manager and flag, which hide the fixture's members, so no
        // calls carry over between rows.
        RecordingChannel channel;
        WindowManager windows(channel);
        bool rootStarted = false;
        app::main(windows, [&] { rootStarted = true; });
        // Ends once the refused request has been answered, because a refusal queues nothing more.
        while (!channel.pending.empty()) {
            // Looks up the oldest waiting call and refuses it only if it is the row's failing one.
            // With two calls made and one pending, the index is 2 - 1 = 1, "waitUntilReadyToShow".
            channel.answerNext(
                channel.calls[channel.calls.size() - channel.pending.size()].method != c.failing);
        }
        EXPECT_EQ(channel.methods(), c.callsMade) << c.failing;
        EXPECT_EQ(rootStarted, c.rootStarted) << c.failing;
    }
}

TEST_F(Startup, EveryWindowEventCountsAsActivityAndSetsTheMinimumAgain) {
    start();
    channel.answerNext(true);
    ASSERT_EQ(channel.listenedTo, "window_manager");
    const char* const events[] = {
        "focus",
        "blur",
        "move",
        "moved",
        "resize",
        "resized",
        "maximize",
        "unmaximize",
        "minimize",
        "restore",
        "enter-full-screen",
        "leave-full-screen",
        "close",
        "an-event-not-known-yet",
    };
    for (const char* event : events) {
        // Cleared so that the stamp left by the previous event, perhaps from the same millisecond,
        // cannot satisfy the bounds below.
        process_values::setLastActivity(0);
        std::size_t before = channel.calls.size();
        std::int64_t earliest = process_values::nowMs();
        channel.events(event);
        std::int64_t latest = process_values::nowMs();

        EXPECT_GE(process_values::lastActivity(), earliest) << event;
        EXPECT_LE(process_values::lastActivity(), latest) << event;
        // Nothing is answered inside this loop, so each event must send its request at once,
        // without waiting for earlier ones.
        ASSERT_EQ(channel.calls.size(), before + 1) << event;
        EXPECT_EQ(channel.calls.back().method, "setMinimumSize") << event;
        EXPECT_EQ(channel.calls.back().args, "(700, 700)") << event;
    }
}

TEST_F(Startup, AFailedMinimumSizeLeavesTheNextEventToTryAgain) {
    start();
    channel.answerNext(true);  // initialised; the ready-to-show request stays unanswered
    channel.events("resize");
    // Without this, the refusal below would go to the ready-to-show request, which is older than
    // the minimum-size one. Its entry in calls stays, so it still appears in the expected list.
    channel.pending.pop_front();  // drop the ready-to-show request
    channel.answerNext(false);
    channel.events("resized");
    EXPECT_EQ(channel.methods(), (Methods{"ensureInitialized", "waitUntilReadyToShow",
                                          "setMinimumSize", "setMinimumSize"}));
}

}  // namespace
