/*
 * Checks the head that the screens share (its two password fields, the inactivity clearing, the
 * clear-on-action toggle, the eye and the navigation) and the text field underneath it. A fake
 * toolkit stands in for clock, timers, window, dialogs and navigator, so a test moves time by hand
 * and then reads what the fakes recorded. The usual path is to start a head, fill its fields,
 * advance the timers and compare. The last-activity stamp and the toggle live in process_values,
 * outside the head, so two heads in one test see the same values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <openssl/crypto.h>

#include "common.h"
#include "fake_toolkit.h"
#include "screen_head.h"

namespace {

using Nav = ScreenHead::NavAction;
using toolkit::ScreenKind;

// A head with two more fields, as a screen would wire it: `kept` is listened to but survives the
// inactivity clearing, `cleared` is emptied with the passwords.
struct HeadTest : testing::Test {
    // Declared before the fields, so it is destroyed after them. The heads are locals of the test
    // bodies and are gone before the fixture's members are.
    fake::Toolkit kit;
    Common common;
    TextField kept, cleared;

    // initState sets the activity stamp and starts the timer, so tests that depend on time come
    // through here, while others construct a ScreenHead directly. `cleared` stands in both lists:
    // its changes count as activity and it is emptied too.
    std::unique_ptr<ScreenHead> started(ScreenKind kind) {
        auto head = std::make_unique<ScreenHead>(kit.context, common, kind);
        head->initState({&kept, &cleared}, {&cleared});
        return head;
    }
    // Each setText that changes a field also renews the activity stamp. As the clock stands still
    // meanwhile, the hour still counts from the same moment when this directly follows started().
    void fill(ScreenHead& head) {
        head.password.setText("0123456789abcdef");
        head.check.setText("0123456789abcdef");
        kept.setText("input");
        cleared.setText("output");
    }
    // Keeps the order of the entries, so comparing the whole vector checks order and number as
    // well as wording.
    std::vector<std::string> navLabels(const ScreenHead& head) {
        std::vector<std::string> labels;
        for (const auto& entry : head.navEntries()) labels.push_back(entry.face.label);
        return labels;
    }
};

TEST_F(HeadTest, ThePasswordFieldsAndTheirCopiesAreOnTheSecureHeapTheOtherFieldsNot) {
    // Without a secure heap OpenSSL falls back to the ordinary one and CRYPTO_secure_allocated
    // answers 0, so the checks below would say nothing about the fields. Hence the test stops
    // here.
    ASSERT_NE(pelvar::startSecureHeap(), pelvar::SecureHeap::absent);
    auto head = started(ScreenKind::Files);
    fill(*head);
    EXPECT_TRUE(CRYPTO_secure_allocated(head->password.text().data()));
    EXPECT_TRUE(CRYPTO_secure_allocated(head->check.text().data()));
    // The pointer is used within the same full expression, while a temporary copy would still be
    // alive.
    EXPECT_TRUE(CRYPTO_secure_allocated(head->password.trimmedPassword().data()));
    EXPECT_FALSE(CRYPTO_secure_allocated(kept.text().data()));
    EXPECT_FALSE(CRYPTO_secure_allocated(kept.trimmedText().data()));
}

TEST(TextField, TakesAPartOfItsOwnTextAndTextsInUtf16) {
    TextField field;
    int heard = 0;
    auto subscription = field.changes.listen([&] { ++heard; });
    field.setText("  Grüße 😀 ");
    // The argument comes from the field's own text, so setText has to cope with a source that lies
    // in the storage it is about to replace. Cutting two bytes removes the two leading spaces.
    field.setText(field.text().substr(2));
    EXPECT_EQ(field.text(), "Grüße 😀 ");
    field.setText(pelvar::TextView(u"Grüße 😀 "));  // the same text: nobody hears of it
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(field.trimmedText(), u"Grüße 😀");
    EXPECT_EQ(field.trimmedUtf8().view(), "Grüße 😀");
    // A no-break space is trimmed only by the trimmed calls. setText keeps it, as the two bytes C2
    // A0 in UTF-8.
    field.setText(pelvar::TextView(u"\u00A0x"));
    EXPECT_EQ(field.text(), "\xC2\xA0x");
    EXPECT_EQ(heard, 3);
}

// Whether a field has a trimmed text is told without making it, the same as making it tells.
TEST(TextField, TellsWhetherItHasATrimmedTextAsTrimmingDoes) {
    // The NUL entry passes its length, since a std::string made from the bare literal would be
    // empty and repeat the first case. The malformed byte runs are here because both ways of
    // asking must agree on them too, whatever trimming makes of them.
    const std::vector<std::string> texts = {
        "",
        " \t\r\n\v\f",
        "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xEF\xBB\xBF\xC2\x85",  // only trimmed spaces
        "\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F",      // and more of them
        "x",
        "  \xE2\x80\x8B  ",    // a zero-width space stays
        " \xF0\x9F\x98\x80 ",  // outside the BMP
        std::string("\0", 1),
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
        "abc\xC3",              // cut short
        "\xC0\xAF",             // overlong
        " \xED\xA0\x80 ",       // an encoded surrogate
        "ok \xF4\x90\x80\x80",  // above U+10FFFF
        "\xFF",
    };
    for (const auto& text : texts) {
        TextField field;
        field.setText(text);
        EXPECT_EQ(field.hasTrimmedText(), !field.trimmedText().empty())
            << testing::PrintToString(text);
    }
}

TEST(TextField, TakesOverATextWithoutACopyAndAPasswordFieldCopiesIt) {
    TextField field;
    int heard = 0;
    auto subscription = field.changes.listen([&] { ++heard; });
    const auto before = field.revision();
    pelvar::WipedUtf8 text("Grüße 😀");
    // The address must be read before the move. Finding the same address in the field afterwards
    // shows that the buffer itself changed hands.
    const char* storage = text.data();
    field.takeText(std::move(text));
    EXPECT_EQ(field.text(), "Grüße 😀");
    EXPECT_EQ(field.text().data(), storage);
    EXPECT_EQ(heard, 1);
    EXPECT_NE(field.revision(), before);
    const auto after = field.revision();
    field.takeText(pelvar::WipedUtf8("Grüße 😀"));  // the same text: nobody hears of it
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(field.revision(), after);

    TextField password(TextField::Holds::password);
    // Only the content is compared here: a password field copies the text, so the address is not
    // expected to survive.
    password.takeText(pelvar::WipedUtf8("a password of length"));
    EXPECT_EQ(password.text(), "a password of length");
}

TEST_F(HeadTest, StartUpSetsTheStampAndStartsOneThirtySecondTimer) {
    auto head = started(ScreenKind::Text);
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    // An ASSERT, because the next lines index the first timer entry.
    ASSERT_EQ(kit.timers.running(), 1);
    EXPECT_EQ(kit.timers.entries[0]->period, 30'000);
    // The first tick comes a full period after the start, which puts later ticks at multiples of
    // 30 seconds from it.
    EXPECT_EQ(kit.timers.entries[0]->next, kit.clock.now + 30'000);
}

TEST_F(HeadTest, NothingIsClearedAtExactlyAnHourAndEverythingButTheKeptFieldAtTheNextTick) {
    auto head = started(ScreenKind::Text);
    fill(*head);
    const auto lastActivity = process_values::lastActivity();

    kit.timers.advance(3'600'000);  // the 120th tick comes at exactly one hour
    EXPECT_EQ(head->password.text(), "0123456789abcdef");
    EXPECT_EQ(head->check.text(), "0123456789abcdef");
    EXPECT_EQ(cleared.text(), "output");
    // The ticks themselves are not activity: after 120 of them the stamp still holds the start
    // time.
    EXPECT_EQ(process_values::lastActivity(), lastActivity);

    // Tick 121 finds 3,630,000 ms of idleness, which is more than the hour. At tick 120 it was
    // exactly 3,600,000, so the limit itself does not yet clear.
    kit.timers.advance(30'000);
    EXPECT_EQ(head->password.text(), "");
    EXPECT_EQ(head->check.text(), "");
    EXPECT_EQ(cleared.text(), "");
    EXPECT_EQ(kept.text(), "input");
    // The clearing changed the fields, whose listeners count that as activity.
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
}

TEST_F(HeadTest, AClearingThatChangesNothingLeavesTheStamp) {
    auto head = started(ScreenKind::Files);
    const auto lastActivity = process_values::lastActivity();
    // This passes tick 121, where the clearing runs. The fields are already empty, so no change is
    // announced and the stamp keeps the start time.
    kit.timers.advance(3'630'000);
    EXPECT_EQ(process_values::lastActivity(), lastActivity);
    // Typing later starts a new hour from the keystroke.
    head->password.setText("x");
    // The keystroke falls on a tick, so the tick an hour later again measures exactly 3,600,000 ms
    // and clears nothing; the one after it does.
    const auto typedAt = kit.clock.now;
    EXPECT_EQ(process_values::lastActivity(), typedAt);
    kit.timers.advance(3'600'000);
    EXPECT_EQ(head->password.text(), "x");
    kit.timers.advance(30'000);
    EXPECT_EQ(head->password.text(), "");
}

TEST_F(HeadTest, ActivityPostponesTheClearingToBetweenSixtyAndSixtyAndAHalfMinutes) {
    auto head = started(ScreenKind::Text);
    fill(*head);
    kit.timers.advance(10'000);
    kept.cursorMoved();  // moving the cursor counts as activity
    const auto activity = kit.clock.now;
    // The clock now stands 3,600,000 ms after the start, on tick 120, but the cursor moved at
    // 10,000, so the idle time is only 3,590,000.
    kit.timers.advance(3'600'000 - 10'000);
    EXPECT_FALSE(head->password.empty());
    kit.timers.advance(30'000);
    EXPECT_TRUE(head->password.empty());
    // The clearing tick comes at 3,630,000, so this is 3,620,000 ms. The check runs once per tick,
    // which is why the delay may exceed the hour by up to one period.
    const auto clearedAfter = kit.clock.now - activity;
    EXPECT_GT(clearedAfter, 3'600'000);
    EXPECT_LE(clearedAfter, 3'630'000);
}

TEST_F(HeadTest, DisposeEmptiesTheFieldsDropsTheListenersAndStopsTheTimer) {
    auto head = started(ScreenKind::Text);
    fill(*head);
    // The head empties its own two fields and the ones listed here, including `kept`, which the
    // inactivity clearing spares.
    head->dispose({&kept, &cleared});
    EXPECT_TRUE(head->password.empty());
    EXPECT_TRUE(head->check.empty());
    EXPECT_TRUE(kept.empty());
    EXPECT_TRUE(cleared.empty());
    EXPECT_EQ(kit.timers.running(), 0);
    // Read after dispose, so the emptying itself does not matter. The clock then moves on, and a
    // listener still attached would show as a newer stamp.
    const auto lastActivity = process_values::lastActivity();
    kit.clock.now += 1000;
    kept.setText("later");
    EXPECT_EQ(process_values::lastActivity(), lastActivity);
}

TEST_F(HeadTest, ClearOnActionFollowsTheProcessWideToggle) {
    auto head = started(ScreenKind::Text);
    // One fill serves both halves: the call with the toggle off leaves the fields full, so the
    // second call has something to empty.
    fill(*head);
    process_values::setClearOnAction(false);
    head->clearPasswordFieldsIfRequired();
    EXPECT_FALSE(head->password.empty());
    process_values::setClearOnAction(true);
    head->clearPasswordFieldsIfRequired();
    EXPECT_TRUE(head->password.empty());
    EXPECT_TRUE(head->check.empty());
    EXPECT_EQ(kept.text(), "input");
}

TEST_F(HeadTest, TheToggleIsSharedBetweenScreens) {
    auto text = started(ScreenKind::Text);
    EXPECT_EQ(text->toggleStatus(), "Passwords cleared on action");
    EXPECT_EQ(text->toggleColour(), look::colours::blue);
    text->changeThisPress();
    text->dispose({});

    // Built after the first head flipped the toggle and was disposed of, so the status it shows
    // comes from the process-wide value.
    ScreenHead files(kit.context, common, ScreenKind::Files);
    EXPECT_EQ(files.toggleStatus(), "Passwords not cleared on action");
    EXPECT_EQ(files.toggleColour(), look::colours::deepPurple);
    EXPECT_EQ(files.changeThisFace().fill, look::colours::deepPurple);
    EXPECT_EQ(files.changeThisFace().label, "Change This");
    files.changeThisPress();
    EXPECT_TRUE(process_values::clearOnAction());
}

TEST_F(HeadTest, WhileBusyOnlyTheEyeAndOnTheTextScreenChangeThisWork) {
    struct Case {
        ScreenKind kind;
        bool toggleFlips;
    };
    // A new head for each kind, so the passwords start hidden again. The toggle is set back as
    // well, because the Text case leaves it off.
    for (const auto& c : {Case{ScreenKind::Text, true}, Case{ScreenKind::Files, false}}) {
        process_values::setClearOnAction(true);
        ScreenHead head(kit.context, common, c.kind);
        head.setBusy(true);

        // The clock moves before the press, so a stamp equal to the present time can only come
        // from that press.
        kit.clock.now += 100;
        head.changeThisPress();
        EXPECT_EQ(process_values::clearOnAction(), !c.toggleFlips);
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now);

        kit.clock.now += 100;
        head.eyePress();
        EXPECT_FALSE(head.passwordHidden());
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
        EXPECT_EQ(head.eyeTooltip(), "Hide passwords");

        kit.clock.now += 100;
        head.navPress(Nav::About);
        head.navPress(Nav::HowTo);
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now);  // they count as activity
        kit.clock.now += 100;
        head.navPress(Nav::SwitchScreen);
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now - 100);  // it does not
        EXPECT_TRUE(kit.dialogs.stack.empty());
        EXPECT_TRUE(kit.navigator.requests.empty());
    }
}

TEST_F(HeadTest, TheEyeShowsAndHidesBothFields) {
    // Used without initState: the eye and its change notices need neither the timer nor the field
    // listeners.
    ScreenHead head(kit.context, common, ScreenKind::Text);
    int redraws = 0;
    auto subscription = head.changed.listen([&] { ++redraws; });
    EXPECT_TRUE(head.passwordHidden());
    EXPECT_EQ(head.eyeTooltip(), "Show passwords");
    head.eyePress();
    EXPECT_FALSE(head.passwordHidden());
    head.eyePress();
    EXPECT_TRUE(head.passwordHidden());
    EXPECT_EQ(redraws, 2);
}

TEST_F(HeadTest, NavigationLeadsToTheOtherScreenHelpAndAbout) {
    ScreenHead text(kit.context, common, ScreenKind::Text);
    ScreenHead files(kit.context, common, ScreenKind::Files);
    text.navPress(Nav::SwitchScreen);
    files.navPress(Nav::SwitchScreen);
    EXPECT_EQ(kit.navigator.requests,
              (std::vector<ScreenKind>{ScreenKind::Files, ScreenKind::Text}));

    text.navPress(Nav::About);
    // The dialogs pile up, as none is closed here, so top() reads the one opened last.
    EXPECT_EQ(kit.dialogs.top()->text(), common.aboutText);
    EXPECT_TRUE(kit.dialogs.top()->message.dismissible);
    text.navPress(Nav::HowTo);
    EXPECT_EQ(kit.dialogs.top()->text(), common.howTo("text").joined());
    files.navPress(Nav::HowTo);
    EXPECT_EQ(kit.dialogs.top()->text(), common.howTo("files").joined());
}

TEST_F(HeadTest, LayoutFlagAndNavigationEntriesFollowTheWindowSize) {
    struct Case {
        int width, height;
        bool shortHeight;
    };
    // A window is short when either side is below 800: 799x1000 fails by width, 1000x799 by
    // height, and 800x800 just passes.
    const std::vector<Case> cases = {{799, 1000, true},
                                     {800, 800, false},
                                     {1000, 799, true},
                                     {1280, 720, true},
                                     {1920, 1080, false}};
    ScreenHead text(kit.context, common, ScreenKind::Text);
    ScreenHead files(kit.context, common, ScreenKind::Files);
    for (const auto& c : cases) {
        kit.window.w = c.width;
        kit.window.h = c.height;
        // The flag and the entries are read after build(), which has to run again for a new window
        // size to count.
        text.build();
        files.build();
        EXPECT_EQ(text.shortHeight(), c.shortHeight) << c.width << "x" << c.height;
        EXPECT_EQ(text.showsHowToText(), !c.shortHeight);
        // "How to use" is a navigation entry just when the help text itself is not shown on the
        // screen, so the help stays within reach either way.
        if (c.shortHeight) {
            EXPECT_EQ(navLabels(text), (std::vector<std::string>{"File Functions", "How to use",
                                                                 "About, Important!"}));
            EXPECT_EQ(navLabels(files), (std::vector<std::string>{"Text Functions", "How to use",
                                                                  "About, Important!"}));
        } else {
            EXPECT_EQ(navLabels(text),
                      (std::vector<std::string>{"File Functions", "About, Important!"}));
        }
    }
    EXPECT_EQ(files.howToText().joined(), common.howTo("files").joined());
    EXPECT_EQ(files.passwordNote().text.joined(), common.filesPasswordInfo);
    EXPECT_EQ(text.passwordNote().text.joined(), common.textPasswordInfo);
}

}  // namespace
