/*
 * Drives the text screen's state through whole actions, from a button press to the text in the
 * output field, with a fake toolkit and mostly a fake cipher. An action checks the trimmed fields,
 * goes busy under the wait overlay, empties the passwords if the toggle says so, copies the input,
 * hands a job to the worker, shows the result, drops the overlay and then announces the outcome or
 * opens a dialog. Jobs wait until a test calls kit.worker.runAll(), and with holdFrames set the
 * steps also wait for kit.dialogs.draw(), so the moments in between can be examined. One test near
 * the end runs the real cipher core.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <pelvar/messages.h>
#include "fake_toolkit.h"
#include "sample_passwords.h"
#include "text_functions.h"

namespace {

using pelvar::Text;
using pelvar::TextArguments;
using sample_passwords::emoji;
using sample_passwords::pw16;

// These messages are written out by hand, so a change of wording on the screen has to be repeated
// here.
const std::string lengthMessage = "Password min length is 16, max length is 100.";
const std::string mismatchMessage = "System requires the check to match the password to encrypt.";
const std::string emptyInputMessage = "Input does not have a valid length.";
const std::string checksumMessage = "Checksums do not match there may be a problem.";

// A cipher that records what it was handed and answers as told.
struct FakeCipher {
    // One entry per call, holding the text first and the password second.
    std::vector<std::vector<Text>> calls;
    Text encrypted = u"ENCRYPTED";
    // One text is a plain result; a second one tells the screen that the checksums differ.
    std::vector<Text> decrypted = {u"plain"};
    // Whether the answers are results or the core's failure texts.
    bool encryptedOk = true;
    bool decryptedOk = true;
    // Makes the call throw a general error, while outOfMemory throws std::bad_alloc. The screen
    // treats the two differently, and outOfMemory wins if both are set.
    bool fail = false;
    bool outOfMemory = false;

    // The lambdas hold `this`, so the fake must outlive them and stay at its address. They read
    // the answers when the job runs, so a test can change `encrypted` or `decrypted` between two
    // actions.
    TextCipher cipher() {
        return {[this](TextArguments args) {
                    record(args);
                    return Pelvar::EncryptedText{encryptedOk, encrypted};
                },
                [this](TextArguments args) {
                    record(args);
                    return Pelvar::TextDecryption{
                        decryptedOk,
                        std::vector<pelvar::WipedText>(decrypted.begin(), decrypted.end())};
                }};
    }

    // Copies the arguments into texts of its own, and does so before throwing, so that a call that
    // fails is counted too.
    void record(const TextArguments& args) {
        calls.push_back({Text(args.text.view()), Text(args.password.view())});
        if (outOfMemory) throw std::bad_alloc();
        if (fail) throw std::runtime_error("worker lost");
    }
};

// `state` comes last because its initialiser uses `kit` and `core`, and because it must be
// destroyed before them. It is a pointer so that a test can destroy the screen early, while a job,
// a frame or a clipboard answer is still outstanding.
struct TextScreenTest : testing::Test {
    fake::Toolkit kit;
    FakeCipher core;
    std::unique_ptr<TextFunctionsState> state =
        std::make_unique<TextFunctionsState>(kit.context, core.cipher());

    // Attaches the activity listeners and starts the inactivity timer that some tests advance.
    void SetUp() override { state->initState(); }

    // Replaces all three fields and leaves the output alone. Tests call it again before a further
    // action, since with the toggle on the previous one emptied the passwords.
    void type(const std::string& password, const std::string& check, const std::string& input) {
        state->head.password.setText(password);
        state->head.check.setText(check);
        state->input.setText(input);
    }
};

struct CheckCase {
    std::string password, check, input;
    std::string message;  // empty: the checks pass
};

// The order is length, then match, then input. Cases that break several rules prove it: three
// empty fields give the length message, and a good password with empty check and input gives the
// mismatch.
TEST_F(TextScreenTest, EncryptChecksRunInOrderAndTheFirstFailureIsShown) {
    // Lengths are taken after trimming, in UTF-16 code units, and 16 and 100 are both allowed.
    // Fifteen letters within four spaces make 19 characters but count as 15, too short. Eight
    // emoji are 8 x 2 = 16 units and pass; 51 are 102 and fail. An accented letter with 15 others
    // is 17 bytes but 16 units, so it passes. The check field is trimmed before it is compared,
    // and the comparison heeds case.
    const std::vector<CheckCase> cases = {
        {"  " + std::string(15, 'p') + "  ", "  " + std::string(15, 'p') + "  ", "x",
         lengthMessage},
        {std::string(16, 'p'), std::string(16, 'p'), "x", ""},
        {std::string(100, 'p'), std::string(100, 'p'), "x", ""},
        {std::string(101, 'p'), std::string(101, 'p'), "x", lengthMessage},
        {"", "", "", lengthMessage},
        // Characters outside the Basic Multilingual Plane count two code units each.
        {emoji(8), emoji(8), "x", ""},
        {emoji(51), emoji(51), "x", lengthMessage},
        {"\xC3\xA9" + std::string(15, 'p'), "\xC3\xA9" + std::string(15, 'p'), "x", ""},
        {pw16, " \t" + pw16 + "\n ", "x", ""},
        {pw16, pw16 + "q", "x", mismatchMessage},
        {pw16, "ABCDEFGHIJKLMNOP", "x", mismatchMessage},
        {pw16, "", "", mismatchMessage},
        {pw16, pw16, " \n\t \r\n ", emptyInputMessage},
        {pw16, pw16, "\xC2\xA0\xE3\x80\x80", emptyInputMessage},
    };
    for (const auto& c : cases) {
        type(c.password, c.check, c.input);
        state->encryptPress();
        if (c.message.empty()) {
            EXPECT_TRUE(state->busy()) << c.password;
            // Runs the queued job to its end, so the next case starts with the screen idle again.
            kit.worker.runAll();
            EXPECT_FALSE(state->busy());
            EXPECT_TRUE(kit.dialogs.stack.empty()) << kit.dialogs.topText();
        } else {
            EXPECT_FALSE(state->busy()) << c.password;
            EXPECT_EQ(kit.dialogs.topText(), c.message)
                << c.password << "|" << c.check << "|" << c.input;
            // Closes the message, otherwise the stack would not be empty when a later passing case
            // looks at it.
            kit.dialogs.press("OK");
            // A failed check changes nothing.
            EXPECT_EQ(state->head.password.text(), c.password);
            EXPECT_EQ(state->input.text(), c.input);
        }
    }
    // No failed check left a job behind.
    EXPECT_TRUE(kit.worker.pending.empty());
}

TEST_F(TextScreenTest, DecryptChecksIgnoreTheCheckField) {
    // The password's length and the input are still checked, in that order. An empty or different
    // check field passes, where encrypting would report a mismatch.
    const std::vector<CheckCase> cases = {
        {"  " + std::string(15, 'p') + "  ", "", "x", lengthMessage},
        {std::string(101, 'p'), "", "x", lengthMessage},
        {pw16, "", "x", ""},
        {pw16, "something else", "x", ""},
        {std::string(100, 'p'), "", "x", ""},
        {pw16, "", " \r\n ", emptyInputMessage},
    };
    for (const auto& c : cases) {
        type(c.password, c.check, c.input);
        state->decryptPress();
        if (c.message.empty()) {
            EXPECT_TRUE(state->busy());
            kit.worker.runAll();
            EXPECT_TRUE(kit.dialogs.stack.empty()) << kit.dialogs.topText();
        } else {
            EXPECT_FALSE(state->busy());
            EXPECT_EQ(kit.dialogs.topText(), c.message);
            kit.dialogs.press("OK");
        }
    }
}

TEST_F(TextScreenTest, EncryptHandsTrimmedCopiesToTheWorkerAndShowsTheWaitMeanwhile) {
    type("  " + pw16 + " ", pw16, "\n  hello world \n");
    state->encryptPress();

    // Running: busy, overlay up, passwords already emptied while the worker has its copies.
    EXPECT_TRUE(state->busy());
    EXPECT_TRUE(process_values::waitShown());
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_EQ(kit.dialogs.top()->text(), "Please wait the text is being encrypted / decrypted");
    EXPECT_TRUE(state->head.password.empty());
    EXPECT_TRUE(state->head.check.empty());
    ASSERT_EQ(kit.worker.pending.size(), 1u);

    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    // Both texts arrive trimmed at the ends only: the space inside "hello world" stays. The input
    // field itself keeps its original spaces, as the check on it below shows.
    EXPECT_EQ(core.calls[0], (std::vector<Text>{u"hello world", u"abcdefghijklmnop"}));
    EXPECT_EQ(state->output.text(), "ENCRYPTED");
    EXPECT_EQ(state->input.text(), "\n  hello world \n");
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

TEST_F(TextScreenTest, WithTheToggleOffThePasswordsStay) {
    process_values::setClearOnAction(false);
    type(pw16, pw16, "text");
    state->encryptPress();
    kit.worker.runAll();
    // This press works only because the passwords are still there. Emptied ones would fail the
    // length check, and the count of calls below would stay at one.
    state->decryptPress();
    kit.worker.runAll();
    EXPECT_EQ(state->head.password.text(), pw16);
    EXPECT_EQ(state->head.check.text(), pw16);
    EXPECT_EQ(core.calls.size(), 2u);
}

TEST_F(TextScreenTest, DecryptPutsTheFirstTextOutAndWarnsOnAChecksumMismatch) {
    type(pw16, "", "ciphertext");
    state->output.setText("old");
    state->decryptPress();
    EXPECT_TRUE(state->head.password.empty());
    kit.worker.runAll();
    EXPECT_EQ(state->output.text(), "plain");
    EXPECT_TRUE(kit.dialogs.stack.empty());

    // Two texts stand for a checksum mismatch. The first is shown all the same, and the dialog
    // uses the screen's own message instead of the second text.
    core.decrypted = {u"tampered", u"checksum warning"};
    type(pw16, "", "ciphertext");
    state->decryptPress();
    kit.worker.runAll();
    EXPECT_EQ(state->output.text(), "tampered");
    EXPECT_FALSE(state->busy());
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);  // the overlay went before the warning came
    EXPECT_EQ(kit.dialogs.topText(), checksumMessage);
}

TEST_F(TextScreenTest, AFailureTextLandsInTheOutputWithoutADialog) {
    // A single text never raises the checksum dialog, whatever it says: that depends on a second
    // text being there.
    core.decrypted = {u"Nothing done, error code 000."};
    type(pw16, "", "not an encrypted text");
    state->decryptPress();
    kit.worker.runAll();
    EXPECT_EQ(state->output.text(), "Nothing done, error code 000.");
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

// What a screen reader is told when an action ends.
struct OutcomeCase {
    const char* what;
    bool encrypt;
    bool ok;                   // the core's answer is a result, not a failure text
    std::vector<Text> answer;  // the core's texts (the first alone when encrypting)
    std::string announced;     // empty: nothing (a dialog tells it)
};

TEST_F(TextScreenTest, TheOutcomeIsToldToScreenReadersOnceTheOverlayHasGone) {
    // The flag picks the announcement, not the wording: "Failed to decrypt." with ok set is told
    // as "Decrypted text in Output", and with ok unset it is read out itself. With differing
    // checksums nothing is announced, since the dialog speaks for it.
    const std::vector<OutcomeCase> cases = {
        {"encrypted", true, true, {u"ENCRYPTED"}, "Encrypted text in Output"},
        {"encryption failed", true, false, {u"Failed to encrypt"}, "Failed to encrypt"},
        {"decrypted", false, true, {u"Грüße 世界"}, "Decrypted text in Output"},
        {"a decrypted text that reads like a failure",
         false,
         true,
         {u"Failed to decrypt."},
         "Decrypted text in Output"},
        {"wrong password", false, false, {u"Failed to decrypt."}, "Failed to decrypt."},
        {"not an encrypted text",
         false,
         false,
         {u"Nothing done, error code 000"},
         "Nothing done, error code 000"},
        {"checksums differ", false, true, {u"tampered", u"checksum warning"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fakes collect across the cases, so their records are emptied first; otherwise the
        // exact comparisons below would see the earlier outcomes.
        kit.dialogs.announced.clear();
        kit.dialogs.openWhenAnnounced.clear();
        kit.dialogs.stack.clear();
        // Both directions get the same answer, so one table serves encrypting and decrypting. The
        // encrypting side can return just one text and takes the first.
        core.encryptedOk = core.decryptedOk = c.ok;
        core.encrypted = c.answer.front();
        core.decrypted = c.answer;
        type(pw16, pw16, "text");
        c.encrypt ? state->encryptPress() : state->decryptPress();
        // The press alone says nothing; the outcome is known only once the worker has run.
        EXPECT_TRUE(kit.dialogs.announced.empty());
        kit.worker.runAll();
        if (c.announced.empty()) {
            EXPECT_TRUE(kit.dialogs.announced.empty());
            EXPECT_EQ(kit.dialogs.topText(), checksumMessage);
        } else {
            EXPECT_EQ(kit.dialogs.announced, std::vector<std::string>{c.announced});
            // Told with no overlay or dialog left open.
            EXPECT_EQ(kit.dialogs.openWhenAnnounced, std::vector<std::size_t>{0});
        }
    }
    // Nothing is told when the worker delivers nothing.
    kit.dialogs.announced.clear();
    // The last case leaves its checksum dialog open, so it is removed before the run that fails.
    kit.dialogs.stack.clear();
    core.fail = true;
    type(pw16, pw16, "text");
    state->encryptPress();
    kit.worker.runAll();
    EXPECT_TRUE(kit.dialogs.announced.empty());
}

// The window goes on drawing while a long text is handled: the input is taken once the wait
// overlay is on screen, the overlay goes once the output field shows the result, and the outcome is
// told once the window shows the field without the overlay.
struct FrameCase {
    const char* what;
    bool encrypt;
    std::vector<Text> answer;
    std::string output;
    std::string told;  // what is announced, or the dialog's text
    bool dialog;
};

TEST_F(TextScreenTest, EachStepWaitsForTheWindowToDrawTheOneBefore) {
    const std::vector<FrameCase> cases = {
        {"encrypt", true, {u"ENCRYPTED"}, "ENCRYPTED", "Encrypted text in Output", false},
        {"decrypt", false, {u"Grüße 😀"}, "Grüße 😀", "Decrypted text in Output", false},
        {"checksums differ", false, {u"tampered", u"warning"}, "tampered", checksumMessage, true},
    };
    // Steps that wait for a frame now stay queued until draw() is called, instead of running on at
    // once.
    kit.dialogs.holdFrames = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit.dialogs.announced.clear();
        // Each case expects exactly one call, so those of the previous case are dropped.
        core.calls.clear();
        core.encrypted = c.answer.front();
        core.decrypted = c.answer;
        type(pw16, pw16, " hello ");
        c.encrypt ? state->encryptPress() : state->decryptPress();
        // The overlay is up and the passwords gone, but the input is not taken yet.
        EXPECT_TRUE(kit.dialogs.waitOnTop());
        EXPECT_TRUE(state->head.password.empty());
        EXPECT_TRUE(kit.worker.pending.empty());
        // First frame: the overlay has been drawn, so the input is copied and the job queued. A
        // short input needs no further frame.
        kit.dialogs.draw();
        ASSERT_EQ(kit.worker.pending.size(), 1u);
        kit.worker.runAll();
        ASSERT_EQ(core.calls.size(), 1u);
        EXPECT_EQ(core.calls[0], (std::vector<Text>{u"hello", u"abcdefghijklmnop"}));
        // The result is in the field; the overlay stays until the field has been drawn.
        EXPECT_EQ(state->output.text(), c.output);
        EXPECT_TRUE(kit.dialogs.waitOnTop());
        EXPECT_TRUE(state->busy());
        // Second frame: the output field has been drawn with the result, so the overlay goes and
        // the screen is no longer busy. The outcome is still untold.
        kit.dialogs.draw();
        EXPECT_FALSE(state->busy());
        EXPECT_TRUE(kit.dialogs.stack.empty());
        EXPECT_TRUE(kit.dialogs.announced.empty());
        // Third frame: the window has been drawn without the overlay, so the announcement or the
        // dialog comes now.
        kit.dialogs.draw();
        if (c.dialog) {
            EXPECT_TRUE(kit.dialogs.announced.empty());
            EXPECT_EQ(kit.dialogs.topText(), c.told);
            kit.dialogs.press("OK");
        } else {
            EXPECT_EQ(kit.dialogs.announced, std::vector<std::string>{c.told});
            EXPECT_EQ(kit.dialogs.openWhenAnnounced.back(), 0u);
        }
        // Three frames finish the action; a callback left here would run in the middle of the next
        // case.
        EXPECT_TRUE(kit.dialogs.waitingForFrame.empty());
    }
}

// A long input is copied a part per frame; one that changes meanwhile is taken anew, whole.
TEST_F(TextScreenTest, ALongInputIsTakenOverSeveralFramesAndAnewWhenItChanges) {
    kit.dialogs.holdFrames = true;
    // 5 << 19 is 2,621,440. Two fewer letters and one space at each end give exactly that many
    // bytes, and trimming leaves 2,621,438 letters.
    const std::string longText = " " + std::string((5 << 19) - 2, 'x') + " ";  // 2.5 MiB
    type(pw16, pw16, longText);
    state->encryptPress();
    int frames = 0;
    // The limit of ten keeps the test from looping for ever if the job is never queued.
    while (kit.worker.pending.empty() && frames < 10) {
        kit.dialogs.draw();
        ++frames;
    }
    // Three parts of at most a MiB: the first once the overlay is drawn, one per frame after.
    EXPECT_EQ(frames, 3);
    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 1u);
    EXPECT_EQ(core.calls[0][0], Text((5 << 19) - 2, u'x'));
    while (!kit.dialogs.waitingForFrame.empty()) kit.dialogs.draw();

    type(pw16, pw16, longText);
    state->encryptPress();
    // Two frames take two of the three parts, so the change below comes in the middle of the
    // copying.
    kit.dialogs.draw();
    kit.dialogs.draw();
    state->input.setText("  changed meanwhile ");
    while (kit.worker.pending.empty()) kit.dialogs.draw();
    kit.worker.runAll();
    ASSERT_EQ(core.calls.size(), 2u);
    // The job gets the new text alone, trimmed, with nothing of the two parts already copied.
    EXPECT_EQ(core.calls[1][0], Text(u"changed meanwhile"));
}

TEST_F(TextScreenTest, AScreenThatGoesBeforeTheOverlayIsDrawnTakesNothing) {
    kit.dialogs.holdFrames = true;
    type(pw16, pw16, "secret text");
    state->encryptPress();
    state->dispose();
    state.reset();
    // The callback held for this frame outlives the screen. It must notice that the state is gone:
    // it may neither touch it nor queue a job.
    kit.dialogs.draw();
    EXPECT_TRUE(kit.worker.pending.empty());
    EXPECT_TRUE(core.calls.empty());
}

TEST_F(TextScreenTest, AWorkerThatDeliversNothingStillEndsTheAction) {
    // The job throws an error other than std::bad_alloc. The action still has to end, or the
    // screen would stay busy under its overlay; no dialog opens and the output keeps its text.
    core.fail = true;
    type(pw16, pw16, "text");
    state->output.setText("before");
    state->encryptPress();
    kit.worker.runAll();
    EXPECT_FALSE(state->busy());
    EXPECT_FALSE(process_values::waitShown());
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_EQ(state->output.text(), "before");
    // The first action emptied the passwords, so they are typed again for the decrypting side,
    // which has to end the same way.
    type(pw16, pw16, "text");
    state->decryptPress();
    kit.worker.runAll();
    EXPECT_FALSE(state->busy());
    EXPECT_TRUE(kit.dialogs.stack.empty());
}

// Running out of memory is said as it is, after the overlay has gone; the output keeps what it
// held, so nothing reads like a wrong password.
TEST_F(TextScreenTest, RunningOutOfMemoryIsSaidAndChangesNothing) {
    core.outOfMemory = true;
    // Both buttons must give the same message and leave input and output alone.
    for (const bool encrypt : {true, false}) {
        SCOPED_TRACE(encrypt ? "encrypt" : "decrypt");
        type(pw16, pw16, "a very large text");
        state->output.setText("before");
        encrypt ? state->encryptPress() : state->decryptPress();
        kit.worker.runAll();
        EXPECT_FALSE(state->busy());
        EXPECT_FALSE(process_values::waitShown());
        // Exactly one dialog: the message, with the wait overlay already gone.
        ASSERT_EQ(kit.dialogs.stack.size(), 1u);
        EXPECT_EQ(kit.dialogs.topText(),
                  "There is not enough memory to encrypt or decrypt this text. Nothing was "
                  "changed.");
        EXPECT_EQ(state->output.text(), "before");
        EXPECT_EQ(state->input.text(), "a very large text");
        // Closes the message so that the second round counts its own dialog only.
        kit.dialogs.press("OK");
    }
}

TEST_F(TextScreenTest, EveryBodyButtonIsIgnoredWhileBusy) {
    type(pw16, pw16, "input");
    state->output.setText("output ");
    kit.clipboard.content = "clipboard";
    state->encryptPress();
    ASSERT_TRUE(state->busy());
    kit.dialogs.stack.clear();  // as if the overlay did not cover the buttons
    // The press above emptied the passwords. They are typed again so that the later presses would
    // pass the length check, and only being busy can stop them.
    type(pw16, pw16, "input");

    // Moves the clock after the typing, so that a fresh stamp can only come from the buttons.
    kit.clock.now += 500;
    state->clearInput();
    state->pasteButton();
    state->clearOutput();
    state->copyOutputText();
    state->encryptPress();
    state->decryptPress();
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);  // each still counts as activity
    EXPECT_EQ(state->input.text(), "input");
    EXPECT_EQ(state->output.text(), "output ");
    EXPECT_EQ(kit.clipboard.content, "clipboard");
    // The one job is that of the first press; neither of the later two added another.
    EXPECT_EQ(kit.worker.pending.size(), 1u);
    EXPECT_TRUE(kit.dialogs.stack.empty());

    // The eye and "Change This" still work on this screen.
    state->head.eyePress();
    EXPECT_FALSE(state->head.passwordHidden());
    // The toggle was on, so one press turns it off.
    state->head.changeThisPress();
    EXPECT_FALSE(process_values::clearOnAction());
}

TEST_F(TextScreenTest, AResultForAScreenThatWentAwayIsDropped) {
    type(pw16, pw16, "input");
    state->encryptPress();
    // The job is still queued at this point and keeps its own copies of the texts, so it can run
    // after the state is gone.
    state->dispose();
    state.reset();
    kit.worker.runAll();  // must not touch the destroyed state
    // The cipher was still called, so it is the result that is dropped, not the job.
    EXPECT_EQ(core.calls.size(), 1u);
}

TEST_F(TextScreenTest, PasteReplacesTheInputAndAnEmptyClipboardChangesNothing) {
    state->input.setText("old text");
    kit.clipboard.content = "pasted";
    state->pasteButton();
    EXPECT_EQ(state->input.text(), "pasted");

    // A clipboard without text and one holding an empty text are separate answers, and both must
    // leave the input as it is.
    for (const auto& empty : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        kit.clipboard.content = empty;
        state->pasteButton();
        EXPECT_EQ(state->input.text(), "pasted");
    }
}

TEST_F(TextScreenTest, APasteAnsweredAfterTheScreenWentAwayIsDropped) {
    // Holds the clipboard's answer back until answerAll().
    kit.clipboard.answerAtOnce = false;
    kit.clipboard.content = "late";
    state->pasteButton();
    // The screen is destroyed without dispose() here, so dropping the late answer cannot depend on
    // that call.
    state.reset();
    kit.clipboard.answerAll();
}

TEST_F(TextScreenTest, CopyPutsTheTrimmedOutputOnTheClipboardAndLeavesTheField) {
    // The cases with nothing to copy still write: the clipboard then holds an empty text and no
    // longer the "a b" of the case before.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"result  \n", "result"}, {"\t a b \r\n", "a b"}, {"", ""}, {" \n ", ""}};
    for (const auto& [output, copied] : cases) {
        state->output.setText(output);
        state->copyOutputText();
        EXPECT_EQ(kit.clipboard.content, copied);
        EXPECT_EQ(state->output.text(), output);
    }
}

// "Copy" and "Clear & Paste" tell screen readers, once each, how much they copied or pasted
// (characters, not bytes), never the text itself, which can be a secret.
TEST_F(TextScreenTest, CopyAndPasteTellScreenReadersHowMuchOnce) {
    struct Case {
        std::string text;
        std::string copied;  // what "Copy" says with this output
        std::string pasted;  // what "Clear & Paste" says with this clipboard
    };
    // Copy counts the trimmed text and paste the whole one: "result" with two spaces and a line
    // break gives 6 and 9. The mixed line is 5 + 1 + 2 + 1 + 1 = 10 characters, though it has 11
    // UTF-16 units and 22 bytes, so an emoji counts once here but twice in the password's length.
    const std::vector<Case> cases = {
        {"result  \n", "Copied 6 characters from Output", "Pasted 9 characters into Input"},
        {"Отчёт 写真 \xF0\x9F\x98\x80", "Copied 10 characters from Output",
         "Pasted 10 characters into Input"},
        {"x", "Copied 1 character from Output", "Pasted 1 character into Input"},
        {" \n ", "Copied 0 characters from Output", "Pasted 3 characters into Input"},
    };
    for (const auto& c : cases) {
        kit.dialogs.announced.clear();
        state->output.setText(c.text);
        state->copyOutputText();
        kit.clipboard.content = c.text;
        state->pasteButton();
        EXPECT_EQ(state->input.text(), c.text);
        // The exact list shows one announcement per button, in the order of the presses.
        EXPECT_EQ(kit.dialogs.announced, (std::vector<std::string>{c.copied, c.pasted}));
    }
    for (const auto& empty : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        kit.dialogs.announced.clear();
        kit.clipboard.content = empty;
        state->pasteButton();
        EXPECT_EQ(kit.dialogs.announced,
                  std::vector<std::string>{"The clipboard holds no text. Input is unchanged."});
    }
}

TEST_F(TextScreenTest, ClearButtonsEmptyTheirFieldAndCountAsActivity) {
    state->input.setText("in");
    state->output.setText("out");
    // Setting the fields was activity too, so the clock moves on before the button is tried.
    kit.clock.now += 1000;
    state->clearInput();
    EXPECT_EQ(state->input.text(), "");
    EXPECT_EQ(state->output.text(), "out");
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    state->clearOutput();
    EXPECT_EQ(state->output.text(), "");
}

TEST_F(TextScreenTest, InactivityEmptiesPasswordsAndOutputButKeepsTheInput) {
    type(pw16, pw16, "input");
    state->output.setText("output");
    // Exactly an hour clears nothing; the next tick, 30 seconds later, does. The output goes with
    // the passwords, while the input is only listened to.
    kit.timers.advance(3'600'000);
    EXPECT_EQ(state->output.text(), "output");
    kit.timers.advance(30'000);
    EXPECT_EQ(state->head.password.text(), "");
    EXPECT_EQ(state->head.check.text(), "");
    EXPECT_EQ(state->output.text(), "");
    EXPECT_EQ(state->input.text(), "input");
}

TEST_F(TextScreenTest, EveryFieldCountsAsActivity) {
    for (TextField* field :
         {&state->head.password, &state->head.check, &state->input, &state->output}) {
        kit.clock.now += 1000;
        // The clock's value gives a new text each time. Setting an equal text would announce no
        // change and so leave the stamp as it was.
        field->setText(std::to_string(kit.clock.now));
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    }
}

TEST_F(TextScreenTest, DisposeEmptiesEveryFieldAndStopsTheTimer) {
    type(pw16, pw16, "input");
    state->output.setText("output");
    // Unlike the inactivity clearing, this empties the input as well.
    state->dispose();
    EXPECT_TRUE(state->head.password.empty());
    EXPECT_TRUE(state->head.check.empty());
    EXPECT_TRUE(state->input.empty());
    EXPECT_TRUE(state->output.empty());
    EXPECT_EQ(kit.timers.running(), 0);
}

TEST_F(TextScreenTest, ANewScreenStartsEmpty) {
    type(pw16, pw16, "input");
    state->dispose();
    // This state is not started with initState, so the empty fields and the hidden passwords come
    // from its construction alone.
    auto next = TextFunctions().createState(kit.context);
    EXPECT_TRUE(next->head.password.empty());
    EXPECT_TRUE(next->input.empty());
    EXPECT_TRUE(next->output.empty());
    EXPECT_TRUE(next->head.passwordHidden());
    EXPECT_FALSE(next->busy());
}

// The faces the state hands to the view: the mode colours on "Encrypt" and "Decrypt" in the
// larger type, grey on the rest; every fill one of the listed button fills that the theme check
// knows.
TEST(TextScreenFaces, EachButtonHasItsLabelFillAndSize) {
    // The faces come from static functions, so this test needs neither a toolkit nor a state.
    struct Case {
        look::ButtonFace face;
        std::string label;
        look::Colour fill;
        double labelSize;
    };
    using namespace look::colours;
    const std::vector<Case> cases = {
        {TextFunctionsState::encryptFace(), "Encrypt", green, 20},
        {TextFunctionsState::decryptFace(), "Decrypt", indigo, 20},
        {TextFunctionsState::clearFace(), "Clear", grey, 0},
        {TextFunctionsState::pasteFace(), "Clear & Paste", grey, 0},
        {TextFunctionsState::copyFace(), "Copy", grey, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.face.label, c.label);
        EXPECT_EQ(c.face.fill, c.fill) << c.label;
        EXPECT_EQ(c.face.labelSize, c.labelSize) << c.label;
        EXPECT_TRUE(std::ranges::find(button_fills::all, c.face.fill) !=
                    std::end(button_fills::all))
            << c.label;
    }
}

// The real cipher core, run through the screen.
TEST(TextScreenWithCore, EncryptsAndDecryptsBackToTheTrimmedText) {
    fake::Toolkit kit;
    auto state = TextFunctions().createState(kit.context);
    state->initState();
    // With the toggle off the password survives each action and need not be typed again for the
    // decrypting.
    process_values::setClearOnAction(false);
    state->head.password.setText(" correct horse battery staple ");
    state->head.check.setText("correct horse battery staple");
    state->input.setText("\n  Grüße, 世界 \xF0\x9F\x98\x8A  \n");
    state->encryptPress();
    kit.worker.runAll();
    // A copy, because the next actions overwrite the output while this text is needed twice more
    // as input.
    const std::string encrypted(state->output.text());
    EXPECT_NE(encrypted.find("have_a_nice_day="), std::string::npos) << encrypted;

    state->input.setText(encrypted);
    state->decryptPress();
    kit.worker.runAll();
    // The line breaks and spaces around the input are gone: the text was trimmed before it was
    // encrypted, so the way back cannot restore them.
    EXPECT_EQ(state->output.text(), "Grüße, 世界 \xF0\x9F\x98\x8A");
    EXPECT_TRUE(kit.dialogs.stack.empty());

    state->input.setText("not an encrypted text at all");
    state->decryptPress();
    kit.worker.runAll();
    EXPECT_FALSE(state->output.text().empty());
    EXPECT_NE(state->output.text(), "not an encrypted text at all");
    EXPECT_TRUE(kit.dialogs.stack.empty());
    // Kept for the comparison of the announcements at the end, where this failure must be told in
    // the words that the field showed.
    const std::string notEncrypted(state->output.text());

    // A wrong password: the failure lands in the output and is told as it reads there.
    state->input.setText(encrypted);
    // The check field still holds the old password, which does not matter, as decrypting ignores
    // it.
    state->head.password.setText("a wrong password, long enough");
    state->decryptPress();
    kit.worker.runAll();
    const std::string failed(pelvar::messages::kDecryptFailed);
    EXPECT_EQ(state->output.text(), failed);
    // Four actions gave four announcements, in order: two results told by a fixed sentence and two
    // failures told by their own text.
    EXPECT_EQ(kit.dialogs.announced,
              (std::vector<std::string>{"Encrypted text in Output", "Decrypted text in Output",
                                        notEncrypted, failed}));
    state->dispose();
}

// "Copy" of a decrypted text offers it as a secret (kept out of clipboard histories that honour
// the hint) and says so; an encrypted text, a failure text and anything after "Clear" or an
// encryption are copied as before, without a word.
TEST_F(TextScreenTest, CopyOffersADecryptedTextAsASecretAndSaysSo) {
    // `secret` is set where decrypting gave a result, also when the checksums differ; a failure
    // text and an encrypted text are not secrets.
    const struct {
        const char* what;
        bool encrypt;
        bool ok;
        std::vector<Text> answer;
        bool secret;
    } cases[] = {
        {"decrypted", false, true, {u"Грüße 世界 line"}, true},
        {"decrypted, checksums differ", false, true, {u"tampered", u"checksum warning"}, true},
        {"wrong password", false, false, {u"Failed to decrypt."}, false},
        {"encrypted", true, true, {u"ENCRYPTED"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit.dialogs.stack.clear();
        core.encryptedOk = core.decryptedOk = c.ok;
        core.encrypted = c.answer.front();
        core.decrypted = c.answer;
        type(pw16, pw16, "text");
        c.encrypt ? state->encryptPress() : state->decryptPress();
        kit.worker.runAll();
        // Removes the checksum warning, so that topText() below can only show a dialog opened by
        // the copying. With an empty stack it returns "(none)".
        kit.dialogs.stack.clear();
        state->copyOutputText();
        EXPECT_EQ(kit.clipboard.content, pelvar::encodeUtf8(c.answer.front()));
        EXPECT_EQ(kit.clipboard.secret, c.secret);
        EXPECT_EQ(kit.dialogs.topText(), c.secret ? TextFunctionsState::copiedSecretMessage(
                                                        pelvar::encodeUtf8(c.answer.front()))
                                                  : "(none)");
    }
    // After "Clear" and new output typed in, or after an encryption, no longer a decrypted text.
    core.decryptedOk = true;
    core.decrypted = {u"plain"};
    // Two ways to end the secret state after the same decryption: clearing the output and typing a
    // new one, or encrypting, which puts its own result there.
    for (const bool byClear : {true, false}) {
        type(pw16, pw16, "text");
        state->decryptPress();
        kit.worker.runAll();
        if (byClear) {
            state->clearOutput();
            state->output.setText("typed by hand");
        } else {
            core.encryptedOk = true;
            core.encrypted = u"ENCRYPTED";
            type(pw16, pw16, "text");
            state->encryptPress();
            kit.worker.runAll();
        }
        kit.dialogs.stack.clear();
        state->copyOutputText();
        // The decryption at the top of the loop would have made this true, so false shows that the
        // mark was taken back.
        EXPECT_FALSE(kit.clipboard.secret);
        EXPECT_EQ(kit.dialogs.topText(), "(none)");
    }
}

}  // namespace
