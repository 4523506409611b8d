#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common.h"
#include "fake_toolkit.h"

namespace {

const std::string filesHowTo =
    "Select a write folder / directory for encrypted or decrypted files to be written to.  Select "
    "the files on your system to be encrypted or decrypted using the left pane, drag or click them "
    "so that they appear in the right pane.   The app produces an encrypted or decrypted file "
    "based on the input file without altering the input file.  The system does not delete files, "
    "that is for the user to do independently.   An input file exists as it was following the "
    "production of an encrypted or decrypted file based on it.  Always check anything encrypted "
    "will decrypt before deleting the file it is based on!  Encrypted files written to the write "
    "directory, have .pelvar added to the end of their names so they can be identified.  Files "
    "with the .pelvar extension will be skipped if selected for encrypting again.  Decrypted files "
    "are written to the write directory with the .pelvar extension lopped off, a file so named "
    "cannot exist in the write directory before processing.  Toggle passwords remaining in their "
    "fields or not on action with the 'Change This' button.";
const std::string textHowTo =
    "Enter the text to be encrypted or decrypted into the input section, the result is produced in "
    "the output section.  Decrypt only works with text encrypted by this app.  The entire "
    "unmodified encrypted text must be entered for the decryption to work.";
const std::string filesNotes =
    ".  Decrypt uses top password only.  60 plus minutes of inactivity, password entries may "
    "automatically clear in some but not all circumstances.  Caution advised if using copy / paste "
    "re: passwords etc. It is vital passwords are 'remembered' as otherwise recovering encrypted "
    "data approaches impossible.  An encryption is only as strong and secure as your password!";
const std::string textNotes =
    ".  Decrypt uses top password only.  60 plus minutes of inactivity, password entries and "
    "output text field may automatically clear in some but not all circumstances.  Caution advised "
    "if using copy / paste re: passwords etc. It is vital passwords are 'remembered' as otherwise "
    "recovering encrypted data approaches impossible.  An encryption is only as strong and secure "
    "as your password!";
// Every paragraph but the two about the developer (22 and 23), by number.
const std::map<int, std::string> aboutParagraphs = {
    {1, "You may need to scroll to the bottom to read all of this text."},
    {2, "  "},
    {3, "USE THE LATEST VERSION OF THE APP [This Version " BRIMSOLET_VERSION
        " (DE ZI-01) supersedes all previous versions]."},
    {4,
     "Later versions will decrypt the output of earlier versions, but encrypt using a method "
     "designed to defeat attempts to brute force user passwords to decrypt app output.  Earlier "
     "versions of the app will not decrypt output from later versions."},
    {5,
     "Initial development of the app came about following reports of a UK Government effort to "
     "gain backdoor access to user's files stored and encrypted by a major technology company, "
     "giving rise to the brimsolet name.  The app enables users to encrypt and decrypt their own "
     "files, and blocks of text that could for example, be copied and pasted to and from email, "
     "subject to it being in plain text format."},
    {6,
     "THE APP DOES NOT DELETE OR MODIFY EXISTING FILES IT MAKES NEW ONES, BUT ONLY IF IT CAN.  "
     "Input files are neither changed nor deleted by the app.  With encryption, an encrypted "
     "version of the input file is written to the write directory or folder.  With decryption, a "
     "decrypted version of the input file is written to the write directory or folder."},
    {7,
     "PASSWORD SECURITY: With password based encryption, security depends entirely on the strength "
     "of the passwords you use.  Note, there can be legal obligations to disclose passwords so "
     "that 'the authorities' can look at what might have been encrypted."},
    {8,
     "The exact password used to encrypt must be used for decrypt, the password fields accept "
     "passwords for encrypt and decrypt operations to use in building the encryption key.  "
     "Password entry is not for any kind of system log-in."},
    {9,
     "Use passwords unique to the app.  There is no password strength check, the system’s weakness "
     "is the user password.  Mitigate this by combining uppercase and lowercase letters, with "
     "numbers to result in unpredictable passwords.  Use special characters to increase "
     "variability.  Avoid dictionary words and proper nouns that are not combined with substantial "
     "genuinely unpredictable elements.  Examples of unpredictable elements are things like "
     "'Rw5#28hQ9z4x' and 'uP306182Vk<N'.  Generally, longer is better - the system allows password "
     "length up to 100 characters."},
    {10,
     "The default setting is to clear passwords from the password fields on an encrypt or decrypt "
     "action.  So that multiple operations can be performed with the same or altered passwords and "
     "passwords not repeatedly re-entered, there is a toggle switch to the right of the password "
     "fields that switches between keeping passwords in place or removing them on action.  Whilst "
     "passwords are not passed between screens, the toggle switch setting is."},
    {11,
     "The always on inactivity timeout password clear function only works in some, not all "
     "circumstances.  In regard to text functions, it also clears any output text - if it "
     "triggers."},
    {12,
     "GLOSSARY: Plain text is text as it is without any obvious or hidden formatting information. "
     "Encrypted plain text is anything that has been encrypted and the output is in plain text "
     "format, either as a block of text or the contents of a file."},
    {13,
     "DO NOT EDIT ENCRYPTED OUTPUT!  It needs to be exactly as outputted following encryption to "
     "be successfully decrypted later.  Any copy / pasting of encrypted plain text, needs to be "
     "through the medium of plain text only, from the beginning to the end of the encrypted plain "
     "text, into applications that will not alter the encrypted plain text in any way.  Things "
     "like word processors may adulterate the encrypted plain text, for example by embedding "
     "'invisible' formatting information and other metadata into it.  This will prevent decryption "
     "working.  Test your applications by copy pasting encrypted plain text into and out of them "
     "to see if it decrypts, with an eye on apps that deal with plain text, as in output appended "
     "with dot txt.   These issues can be circumvented by encrypting and decrypting files, and "
     "never opening and saving the encrypt with any application."},
    {14,
     "The app assigns the file extension .pelvar when it writes files and uses it to identify "
     "files it can decrypt.  The user can change the name of files encrypted by the app, but will "
     "need to ensure anything being put through the decryption process has the .pelvar file "
     "extension."},
    {15,
     "The app uses its own modifiers to encrypt and decrypt.  Bear in mind without access to the "
     "app, material encrypted by it cannot ordinarily be decrypted.  There are no plans presently "
     "to produce the app in variants that will run on all operating systems / versions of them.  "
     "If you use the app, you are advised to keep a copy in case support for it ceases, and ensure "
     "you always have a machine that will run it."},
    {16,
     "Looking at the source code to see how the app itself works, it makes no difference.  The "
     "security of the system relies on the unpredictability of the user password used for "
     "encryption, and it remaining secret.  There is no password recovery with this system, "
     "retaining a reference to any passwords used is vital."},
    {17,
     "The user is advised to be aware of technologies such as screen recorders, and keystroke "
     "loggers – these can very obviously compromise a password, and therefore encrypted material "
     "when a user might assume everything is secure.  The threat posed by screen recorders is one "
     "reason why obscured password entry makes sense.  With caveats, the highest level of security "
     "is achieved encrypting on a ring-fenced standalone machine not connected to any kind of "
     "network, and if the encrypted data is shared or transmitted elsewhere, transferring the "
     "encrypt from it on a usb stick for example, to a networked machine."},
    {18,
     "The app itself does not connect to the internet, so no worries there - but other "
     "applications running at the same time as brimsolet, and your operating system may do so."},
    {19,
     "Your device may retain sensitive data created by using the app in volatile (RAM) memory.  "
     "Whilst functions completing and closing the app should clear this, it is not always the "
     "case.  Switching your device off ensures volatile memory fades quickly. Volatile memory "
     "hacks are elite hacker type threats that on an uncompromised machine, would require access "
     "to it powered up and data residing in memory."},
    {20,
     "The app only writes files to a user device, upon user instruction to do so.  If a file with "
     "the target name already exists where the app is set to write a file, it does not overwrite.  "
     "It does not delete or modify files on the user's system, only writes on an instruction to "
     "encrypt or decrypt a file when it produces an encrypted or decrypted version of it.  It is "
     "vital to test anything encrypted decrypts, before deleting any unencrypted source material.  "
     "Note, files are written by the app through instructions to the operating system of your "
     "device. Certain metadata, such as the creation date, is automatically stored by the "
     "operating system in the file allocation table or equivalent file system structures.  "
     "Similarly, such data is also created when transferring a file to a usb stick for example.  "
     "Encrypted files written by the app have data inserted into them enabling decrypt, this will "
     "identify them as having been written by the app."},
    {21,
     "Users are advised to educate themselves in regard to file deletion protocols on their device "
     "to avoid any security pitfalls in regard to residual data should they be encrypting files "
     "and then deleting the source material."},
    {24,
     "On the technical level, the app uses the AES-256 algorithm to encrypt, the key is based on "
     "an instance specific heavily modified version of the password used for an encryption, "
     "SHA-256 hashed."},
};

const std::string nbsp = "\xC2\xA0";

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        auto at = text.find(separator, from);
        pieces.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return pieces;
        from = at + separator.size();
    }
}

struct CommonTest : testing::Test {
    fake::Toolkit kit;
    Common common;
};

TEST_F(CommonTest, HowToTextsAreExact) {
    EXPECT_EQ(common.filesHowTo, filesHowTo);
    EXPECT_EQ(common.textHowTo, textHowTo);
}

TEST_F(CommonTest, PasswordInfoIsBuiltFromTheLimitsBetweenNoBreakSpaces) {
    const std::string opening = "To encrypt passwords must match, min length 16, max length 100";
    EXPECT_EQ(common.filesPasswordInfo, nbsp + opening + filesNotes + nbsp);
    EXPECT_EQ(common.textPasswordInfo, nbsp + opening + textNotes + nbsp);
    EXPECT_TRUE(common.filesPasswordInfo.starts_with(nbsp + opening +
                                                     ".  Decrypt uses top password only."));
    EXPECT_NE(common.filesPasswordInfo[2], ' ');
    EXPECT_NE(common.textPasswordInfo.back(), ' ');
}

TEST_F(CommonTest, AboutTextHasItsTwentyFourParagraphsSeparatedByBlankLines) {
    auto paragraphs = split(common.aboutText, "\n\n");
    ASSERT_EQ(paragraphs.size(), 24u);
    for (const auto& [number, expected] : aboutParagraphs) {
        EXPECT_EQ(paragraphs[number - 1], expected) << "paragraph " << number;
    }
    for (const auto& paragraph : paragraphs) {
        EXPECT_EQ(paragraph.find('\n'), std::string::npos) << paragraph;
    }
    // The developer: the project, with no postal address; the contact in example.org.
    EXPECT_NE(paragraphs[21].find("brimsolet project"), std::string::npos);
    const std::string replyNote =
        ", if you do not receive a timely reply your correspondence will have been deleted.";
    const std::string& contact = paragraphs[22];
    ASSERT_GT(contact.size(), replyNote.size());
    EXPECT_EQ(contact.substr(contact.size() - replyNote.size()), replyNote);
    const std::string address = contact.substr(0, contact.size() - replyNote.size());
    EXPECT_NE(address.find('@'), std::string::npos);
    EXPECT_EQ(address.substr(address.size() - 12), "@example.org");
}

TEST_F(CommonTest, AboutTextKeepsItsTypography) {
    EXPECT_NE(common.aboutText.find("the system\xE2\x80\x99s weakness"), std::string::npos);
    EXPECT_NE(common.aboutText.find("keystroke loggers \xE2\x80\x93 these"), std::string::npos);
    EXPECT_NE(common.aboutText.find("dot txt.   These issues"), std::string::npos);
    EXPECT_EQ(common.aboutText.find("\n\n\n"), std::string::npos);
}

TEST_F(CommonTest, HowToSelectsTheFileTextOnlyForExactlyFiles) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"files", filesHowTo}, {"text", textHowTo}, {"", textHowTo}, {"FILES", textHowTo}};
    for (const auto& [kind, text] : cases) {
        auto howTo = common.howTo(kind);
        ASSERT_EQ(howTo.spans.size(), 3u) << kind;
        EXPECT_EQ((std::vector<std::string>{howTo.spans[0], howTo.spans[1]}),
                  (std::vector<std::string>{text, " \xF0\x9F\x98\x8A"}))
            << kind;
        // Then, in a paragraph of their own, the keys; the file screen's lists have their own.
        const std::string& keys = howTo.spans[2];
        EXPECT_EQ(keys.substr(0, 2), "\n\n") << kind;
        EXPECT_NE(keys.find("Ctrl+Q or Ctrl+W closes the window."), std::string::npos) << kind;
        EXPECT_NE(keys.find("Escape closes a message"), std::string::npos) << kind;
        EXPECT_EQ(keys.find("In the left pane, Enter opens a folder") != std::string::npos,
                  kind == "files")
            << kind;
        EXPECT_TRUE(howTo.style.bold);
        EXPECT_EQ(howTo.style.colour, look::colours::black);
        EXPECT_EQ(howTo.style.align, look::Align::Centre);

        auto note = common.passwordEntryInfo(kind);
        EXPECT_EQ(note.text.joined(),
                  kind == "files" ? common.filesPasswordInfo : common.textPasswordInfo);
        EXPECT_EQ(note.background, look::colours::black);
        EXPECT_EQ(note.margin, 4);
        EXPECT_TRUE(note.text.style.bold);
        EXPECT_EQ(note.text.style.colour, look::colours::yellowAccent);
        EXPECT_EQ(note.text.style.align, look::Align::Centre);
    }
}

TEST(CommonFaces, EachBuilderHasItsMarginsPaddingAndSize) {
    struct Case {
        look::ButtonFace face;
        std::string label;
        look::Colour fill;
        look::Margins margin;
        int padding;
        double labelSize;
    };
    const look::Colour pink = look::colours::pinkAccent, grey = look::colours::grey;
    const std::vector<Case> cases = {
        {Common::smallColourChoiceButton("A", pink), "A", pink, {4, 4, 4, 4}, 8, 0},
        {Common::marginallySmallerColourChoiceButton("B", pink), "B", pink, {2, 2, 2, 2}, 2, 0},
        {Common::smallRightPaddedGreyButton("C"), "C", grey, {4, 4, 10, 4}, 8, 0},
        {Common::smallCentrePaddedGreyButton(), "Clear", grey, {4, 4, 4, 4}, 8, 0},
        {Common::largerButton("D", pink), "D", pink, {8, 8, 8, 8}, 8, 20},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.face.label, c.label);
        EXPECT_EQ(c.face.fill, c.fill) << c.label;
        EXPECT_EQ(c.face.margin, c.margin) << c.label;
        EXPECT_EQ(c.face.padding, c.padding) << c.label;
        EXPECT_EQ(c.face.labelSize, c.labelSize) << c.label;
        // Black reads better than white on both the pink and the grey.
        EXPECT_EQ(c.face.labelColour, look::colours::black) << c.label;
        EXPECT_EQ(c.face.cornerRadius, 8);
    }
}

// Every fill keeps its colour; the label on it is black or white, whichever reaches 4.5:1.
TEST(CommonFaces, EveryButtonFillGetsALabelThatReadsOnIt) {
    using namespace look::colours;
    const std::vector<std::pair<look::Colour, look::Colour>> expected = {
        {grey, black}, {green, black},      {blue, black},       {indigo, white},
        {teal, white}, {deepPurple, white}, {deepOrange, white}, {darkRed, white},
    };
    for (const auto& [fill, label] : expected) {
        for (const look::ButtonFace& face : {Common::smallColourChoiceButton("A", fill),
                                             Common::marginallySmallerColourChoiceButton("B", fill),
                                             Common::largerButton("C", fill)}) {
            EXPECT_EQ(face.fill, fill) << face.label;
            EXPECT_EQ(face.labelColour, label) << face.label << " on " << fill.hex();
        }
    }
    for (look::Colour fill : button_fills::all) {
        const look::ButtonFace face = Common::smallColourChoiceButton("A", fill);
        EXPECT_GE(look::contrastRatio(face.labelColour, fill), 4.5) << fill.hex();
    }
    for (const look::ButtonFace& face :
         {Common::smallRightPaddedGreyButton("Copy"), Common::smallCentrePaddedGreyButton()}) {
        EXPECT_EQ(face.labelColour, black) << face.label;
    }
}

TEST_F(CommonTest, MessageUserShowsTheAboutTextOnlyForExactlyAbout) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"about", common.aboutText}, {"About", "About"}, {" about", " about"}, {"", ""}};
    for (const auto& [text, shown] : cases) {
        common.messageUser(text, kit.context);
        ASSERT_NE(kit.dialogs.top(), nullptr);
        EXPECT_EQ(kit.dialogs.top()->text(), shown);
        EXPECT_TRUE(kit.dialogs.top()->message.title.empty());
        EXPECT_EQ(kit.dialogs.top()->labels(), std::vector<std::string>{"OK"});
        kit.dialogs.closeTopmost();
    }
}

TEST_F(CommonTest, DialogButtonsRefreshTheStampAndAClickOutsideDoesNot) {
    int closed = 0;
    common.messageUser("hello", kit.context, [&] { ++closed; });
    kit.clock.now += 5000;
    kit.dialogs.clickOutside();
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(process_values::lastActivity(), 0);

    common.messageUser("hello", kit.context, [&] { ++closed; });
    kit.clock.now += 5000;
    EXPECT_TRUE(kit.dialogs.press("OK"));
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);

    common.popupHowTo(kit.context, "files");
    EXPECT_EQ(kit.dialogs.top()->text(), common.howTo("files").joined());
    kit.dialogs.clickOutside();
    EXPECT_TRUE(kit.dialogs.stack.empty());
    common.popupHowTo(kit.context, "text");
    kit.clock.now += 5000;
    kit.dialogs.press("OK");
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
}

TEST_F(CommonTest, JustWaitIgnoresClicksOutsideAndAnswersTrue) {
    std::vector<bool> answers;
    common.messageUserJustWait("report", kit.context, [&](bool a) { answers.push_back(a); });
    kit.dialogs.clickOutside();
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.top()->labels(), std::vector<std::string>{"OK"});
    kit.clock.now += 7;
    kit.dialogs.press("OK");
    EXPECT_TRUE(kit.dialogs.stack.empty());
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
}

TEST_F(CommonTest, DecisionOffersCancelAndTheActionAndOnlyTheyClose) {
    struct Case {
        bool isEncrypt;
        std::string press;
        bool answer;
    };
    const std::vector<Case> cases = {{true, "Encrypt", true},
                                     {true, "Cancel", false},
                                     {false, "Decrypt", true},
                                     {false, "Cancel", false}};
    for (const auto& c : cases) {
        std::vector<bool> answers;
        common.messageRequiresDecision("sure?", c.isEncrypt, kit.context,
                                       [&](bool a) { answers.push_back(a); });
        EXPECT_EQ(kit.dialogs.top()->labels(),
                  (std::vector<std::string>{"Cancel", c.isEncrypt ? "Encrypt" : "Decrypt"}));
        kit.dialogs.clickOutside();
        EXPECT_TRUE(answers.empty());
        kit.clock.now += 11;
        EXPECT_TRUE(kit.dialogs.press(c.press));
        EXPECT_EQ(answers, std::vector<bool>{c.answer});
        EXPECT_TRUE(kit.dialogs.stack.empty());
        EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    }
}

// What the keyboard and screen readers get from each dialog: Escape closes a dismissible one as a
// click outside does, gives a question its "Cancel" and leaves the report open; each dialog has a
// name, and messages to answer are alerts while the help and About texts are dialogs.
TEST_F(CommonTest, EachDialogTellsWhatEscapeDoesAndWhatScreenReadersCallIt) {
    struct Case {
        std::function<void()> open;
        bool dismissible;
        std::optional<std::string> escapePresses;  // the button Escape answers as
        std::string name;
        bool alert;
    };
    const std::string question = "Are you sure?\n\nNothing is deleted.";
    const Case cases[] = {
        {[&] { common.messageUser("Input does not have a valid length.", kit.context); }, true,
         std::nullopt, "Input does not have a valid length.", true},
        {[&] { common.messageUser("about", kit.context); }, true, std::nullopt, "About, Important!",
         false},
        {[&] { common.popupHowTo(kit.context, "files"); }, true, std::nullopt, "How to use", false},
        {[&] { common.messageUserJustWait("line 1\nline 2", kit.context, {}); }, false,
         std::nullopt, "Report", true},
        {[&] { common.messageRequiresDecision(question, false, kit.context, {}); }, false, "Cancel",
         "Are you sure?", true},
    };
    for (const auto& c : cases) {
        c.open();
        ASSERT_EQ(kit.dialogs.stack.size(), 1u) << c.name;
        const toolkit::MessageDialog& dialog = kit.dialogs.top()->message;
        EXPECT_EQ(dialog.dismissible, c.dismissible) << c.name;
        EXPECT_EQ(dialog.name, c.name);
        EXPECT_EQ(dialog.alert, c.alert) << c.name;
        std::optional<int> escapeValue;
        for (const auto& button : dialog.buttons) {
            if (c.escapePresses && button.label == *c.escapePresses) escapeValue = button.value;
        }
        EXPECT_EQ(dialog.cancelValue, escapeValue) << c.name;
        kit.dialogs.closeTopmost();
    }
}

TEST_F(CommonTest, WaitOverlayCompletesTheSentenceAndSpellsTheNameInColours) {
    common.showWait(kit.context, "text is being");
    EXPECT_TRUE(process_values::waitShown());
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    const auto& overlay = kit.dialogs.top()->wait;
    EXPECT_EQ(overlay.sentence, "Please wait the text is being encrypted / decrypted");
    EXPECT_EQ(Common::waitOverlay("file(s) is/are being").sentence,
              "Please wait the file(s) is/are being encrypted / decrypted");
    using namespace look::colours;
    const std::vector<look::Colour> colours = {green,           red,          blueAccent,
                                               yellowAccent,    purpleAccent, orangeAccent,
                                               lightBlueAccent, pinkAccent,   green};
    std::string name;
    ASSERT_EQ(overlay.name.size(), colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        name += overlay.name[i].letter;
        EXPECT_EQ(overlay.name[i].colour, colours[i]) << i;
    }
    EXPECT_EQ(name, "brimsolet");
    EXPECT_EQ(overlay.nameSize, 24);
}

TEST_F(CommonTest, DisappearWaitTwiceClosesOneDialog) {
    common.messageUser("beneath", kit.context);
    common.showWait(kit.context, "text is being");
    common.disappearWait(kit.context);
    EXPECT_FALSE(process_values::waitShown());
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    common.disappearWait(kit.context);
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.top()->text(), "beneath");
}

TEST_F(CommonTest, AWaitThatCanBeStoppedShowsProgressAndACancelThatCountsAsActivity) {
    int cancelled = 0;
    common.showWait(kit.context, "file(s) is/are being", [&] { ++cancelled; });
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_EQ(kit.dialogs.top()->wait.sentence,
              "Please wait the file(s) is/are being encrypted / decrypted");
    EXPECT_EQ(kit.dialogs.top()->wait.progress, toolkit::WaitProgress{});

    const toolkit::WaitProgress progress{"1 of 2: a.txt", 0.25, "250 bytes of 1.0 kB", ""};
    common.updateWait(kit.context, progress);
    EXPECT_EQ(kit.dialogs.top()->wait.progress, progress);

    kit.clock.now += 5'000;
    ASSERT_TRUE(kit.dialogs.pressCancel());
    EXPECT_EQ(process_values::lastActivity(), kit.clock.now);
    EXPECT_EQ(cancelled, 1);
    // The overlay stays until its work has ended.
    EXPECT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_TRUE(process_values::waitShown());
    common.disappearWait(kit.context);
    EXPECT_TRUE(kit.dialogs.stack.empty());
    const auto updates = kit.dialogs.updates.size();
    common.updateWait(kit.context, progress);  // no overlay: nothing
    EXPECT_EQ(kit.dialogs.updates.size(), updates);
}

TEST_F(CommonTest, AWaitThatCannotBeStoppedHasNeitherProgressNorCancel) {
    common.showWait(kit.context, "text is being");
    ASSERT_TRUE(kit.dialogs.waitOnTop());
    EXPECT_EQ(kit.dialogs.top()->wait.progress, std::nullopt);
    EXPECT_FALSE(kit.dialogs.pressCancel());
}

TEST_F(CommonTest, DisappearWaitClosesTheOverlayNotADialogAboveIt) {
    common.showWait(kit.context, "file(s) is/are being", [] {});
    common.messageUser("above", kit.context);
    common.disappearWait(kit.context);
    ASSERT_EQ(kit.dialogs.stack.size(), 1u);
    EXPECT_EQ(kit.dialogs.topText(), "above");
}

TEST_F(CommonTest, DisappearWaitWithoutShowWaitClosesNothing) {
    common.messageUser("stays", kit.context);
    Common other;
    other.disappearWait(kit.context);
    EXPECT_EQ(kit.dialogs.stack.size(), 1u);
}

}  // namespace
