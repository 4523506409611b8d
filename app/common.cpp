#include "common.h"

#include <array>
#include <utility>

#include "process_values.h"
#include "translated.h"

namespace {

using look::colours::black;
using look::colours::white;
using look::colours::yellowAccent;

constexpr std::string_view nbsp = "\u00A0";
constexpr const char* filesHowToText = marked(
    // TRANSLATORS: the file screen's help; 'Change This' is the name of a button. Left and right
    // as the window shows them: a right-to-left language mirrors it (the browser on the right).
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
    "fields or not on action with the 'Change This' button.");
constexpr const char* textHowToText = marked(
    "Enter the text to be encrypted or decrypted into the input section, the result is produced in "
    "the output section.  Decrypt only works with text encrypted by this app.  The entire "
    "unmodified encrypted text must be entered for the decryption to work.");
// The keys, after the how-to text: both screens', then the file screen's own.
constexpr const char* keysText = marked(
    "Keys: Tab and Shift+Tab move between controls, Enter or Space presses a button, Escape "
    "closes a message, Ctrl+Q or Ctrl+W closes the window.");
constexpr const char* filesKeysText = marked(
    // TRANSLATORS: left as the window shows it: on the right in a right-to-left language.
    "  In the left pane, Enter opens a folder or adds a file, Shift+Enter adds a folder whole, and "
    "typing a name's first letters moves to it; on the list, Enter takes a file off.");
// The notes under the password fields, the minimum and the maximum length first.
constexpr const char* filesPasswordNotes = marked(
    // TRANSLATORS: %1$s and %2$s are the least and the most characters a password may have.
    "To encrypt passwords must match, min length %1$s, max length %2$s.  Decrypt uses top password "
    "only.  60 plus minutes of inactivity, password entries may "
    "automatically clear in some but not all circumstances.  Caution advised if using copy / paste "
    "re: passwords etc. It is vital passwords are 'remembered' as otherwise recovering encrypted "
    "data approaches impossible.  An encryption is only as strong and secure as your password!");
constexpr const char* textPasswordNotes = marked(
    // TRANSLATORS: %1$s and %2$s are the least and the most characters a password may have.
    "To encrypt passwords must match, min length %1$s, max length %2$s.  Decrypt uses top password "
    "only.  60 plus minutes of inactivity, password entries and "
    "output text field may automatically clear in some but not all circumstances.  Caution advised "
    "if using copy / paste re: passwords etc. It is vital passwords are 'remembered' as otherwise "
    "recovering encrypted data approaches impossible.  An encryption is only as strong and secure "
    "as your password!");
// The paragraphs after the one that names the version.
constexpr const char* aboutParagraphsAfterVersion[] = {
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): each paragraph is several lines long
    marked(
        "Later versions will decrypt the output of earlier versions, but encrypt using a method "
        "designed to defeat attempts to brute force user passwords to decrypt app output.  Earlier "
        "versions of the app will not decrypt output from later versions."),
    marked("Initial development of the app came about following reports of a UK Government effort "
           "to gain "
           "backdoor access to user's files stored and encrypted by a major technology company, "
           "giving "
           "rise to the brimsolet name.  The app enables users to encrypt and decrypt their own "
           "files, "
           "and blocks of text that could for example, be copied and pasted to and from email, "
           "subject to "
           "it being in plain text format."),
    marked(
        "THE APP DOES NOT DELETE OR MODIFY EXISTING FILES IT MAKES NEW ONES, BUT ONLY IF IT CAN.  "
        "Input files are neither changed nor deleted by the app.  With encryption, an encrypted "
        "version of the input file is written to the write directory or folder.  With decryption, "
        "a "
        "decrypted version of the input file is written to the write directory or folder."),
    marked("PASSWORD SECURITY: With password based encryption, security depends entirely on the "
           "strength "
           "of the passwords you use.  Note, there can be legal obligations to disclose passwords "
           "so that "
           "'the authorities' can look at what might have been encrypted."),
    marked(
        "The exact password used to encrypt must be used for decrypt, the password fields accept "
        "passwords for encrypt and decrypt operations to use in building the encryption key.  "
        "Password "
        "entry is not for any kind of system log-in."),
    marked(
        "Use passwords unique to the app.  There is no password strength check, the system\u2019s "
        "weakness is the user password.  Mitigate this by combining uppercase and lowercase "
        "letters, "
        "with numbers to result in unpredictable passwords.  Use special characters to increase "
        "variability.  Avoid dictionary words and proper nouns that are not combined with "
        "substantial "
        "genuinely unpredictable elements.  Examples of unpredictable elements are things like "
        "'Rw5#28hQ9z4x' and 'uP306182Vk<N'.  Generally, longer is better - the system allows "
        "password "
        "length up to 100 characters."),
    marked(  // TRANSLATORS: right as the window shows it: on the left in a right-to-left language.
        "The default setting is to clear passwords from the password fields on an encrypt or "
        "decrypt "
        "action.  So that multiple operations can be performed with the same or altered "
        "passwords and "
        "passwords not repeatedly re-entered, there is a toggle switch to the right of the "
        "password "
        "fields that switches between keeping passwords in place or removing them on action.  "
        "Whilst "
        "passwords are not passed between screens, the toggle switch setting is."),
    marked("The always on inactivity timeout password clear function only works in some, not all "
           "circumstances.  In regard to text functions, it also clears any output text - if it "
           "triggers."),
    marked(
        "GLOSSARY: Plain text is text as it is without any obvious or hidden formatting "
        "information. "
        "Encrypted plain text is anything that has been encrypted and the output is in plain text "
        "format, either as a block of text or the contents of a file."),
    marked("DO NOT EDIT ENCRYPTED OUTPUT!  It needs to be exactly as outputted following "
           "encryption to be "
           "successfully decrypted later.  Any copy / pasting of encrypted plain text, needs to be "
           "through the medium of plain text only, from the beginning to the end of the encrypted "
           "plain "
           "text, into applications that will not alter the encrypted plain text in any way.  "
           "Things like "
           "word processors may adulterate the encrypted plain text, for example by embedding "
           "'invisible' "
           "formatting information and other metadata into it.  This will prevent decryption "
           "working.  "
           "Test your applications by copy pasting encrypted plain text into and out of them to "
           "see if it "
           "decrypts, with an eye on apps that deal with plain text, as in output appended with "
           "dot txt.  "
           " These issues can be circumvented by encrypting and decrypting files, and never "
           "opening and "
           "saving the encrypt with any application."),
    marked(
        "The app assigns the file extension .pelvar when it writes files and uses it to identify "
        "files "
        "it can decrypt.  The user can change the name of files encrypted by the app, but will "
        "need to "
        "ensure anything being put through the decryption process has the .pelvar file extension."),
    marked("The app uses its own modifiers to encrypt and decrypt.  Bear in mind without access to "
           "the "
           "app, material encrypted by it cannot ordinarily be decrypted.  There are no plans "
           "presently "
           "to produce the app in variants that will run on all operating systems / versions of "
           "them.  If "
           "you use the app, you are advised to keep a copy in case support for it ceases, and "
           "ensure you "
           "always have a machine that will run it."),
    marked(
        "Looking at the source code to see how the app itself works, it makes no difference.  The "
        "security of the system relies on the unpredictability of the user password used for "
        "encryption, and it remaining secret.  There is no password recovery with this system, "
        "retaining a reference to any passwords used is vital."),
    marked(
        "The user is advised to be aware of technologies such as screen recorders, and keystroke "
        "loggers \u2013 these can very obviously compromise a password, and therefore encrypted "
        "material when a user might assume everything is secure.  The threat posed by screen "
        "recorders "
        "is one reason why obscured password entry makes sense.  With caveats, the highest level "
        "of "
        "security is achieved encrypting on a ring-fenced standalone machine not connected to any "
        "kind "
        "of network, and if the encrypted data is shared or transmitted elsewhere, transferring "
        "the "
        "encrypt from it on a usb stick for example, to a networked machine."),
    marked("The app itself does not connect to the internet, so no worries there - but other "
           "applications "
           "running at the same time as brimsolet, and your operating system may do so."),
    marked(
        "Your device may retain sensitive data created by using the app in volatile (RAM) memory.  "
        "Whilst functions completing and closing the app should clear this, it is not always the "
        "case. "
        " Switching your device off ensures volatile memory fades quickly. Volatile memory hacks "
        "are "
        "elite hacker type threats that on an uncompromised machine, would require access to it "
        "powered up and data residing in memory."),
    marked(
        "The app only writes files to a user device, upon user instruction to do so.  If a file "
        "with "
        "the target name already exists where the app is set to write a file, it does not "
        "overwrite.  "
        "It does not delete or modify files on the user's system, only writes on an instruction to "
        "encrypt or decrypt a file when it produces an encrypted or decrypted version of it.  It "
        "is "
        "vital to test anything encrypted decrypts, before deleting any unencrypted source "
        "material.  "
        "Note, files are written by the app through instructions to the operating system of your "
        "device. Certain metadata, such as the creation date, is automatically stored by the "
        "operating "
        "system in the file allocation table or equivalent file system structures.  Similarly, "
        "such "
        "data is also created when transferring a file to a usb stick for example.  Encrypted "
        "files "
        "written by the app have data inserted into them enabling decrypt, this will identify them "
        "as "
        "having been written by the app."),
    marked("Users are advised to educate themselves in regard to file deletion protocols on their "
           "device "
           "to avoid any security pitfalls in regard to residual data should they be encrypting "
           "files and "
           "then deleting the source material."),
    marked("brimsolet is developed by the brimsolet project, which has no postal address."),
    marked(
        "brimsolet@example.org, if you do not receive a timely reply your correspondence will have "
        "been deleted."),
    marked("On the technical level, the app uses the AES-256 algorithm to encrypt, the key is "
           "based on an "
           "instance specific heavily modified version of the password used for an encryption, "
           "SHA-256 "
           "hashed."),
};

// The About text up to the paragraphs.
constexpr const char* aboutOpening = marked(
    // TRANSLATORS: %s is the version, such as "1.4.0 (DE ZI-01)".
    "You may need to scroll to the bottom to read all of this text.\n\n  \n\n"
    "USE THE LATEST VERSION OF THE APP [This Version %s supersedes all previous versions].");

std::string passwordInfo(const char* notes) {
    std::string info(nbsp);
    info += fill(tr(notes), {std::to_string(process_values::minPasswordLength),
                             std::to_string(process_values::maxPasswordLength)});
    info += nbsp;
    return info;
}

std::string about() {
    std::string text = fill(tr(aboutOpening), {process_values::appVersion});
    for (const char* paragraph : aboutParagraphsAfterVersion) {
        text += "\n\n";
        text += tr(paragraph);
    }
    return text;
}

bool isFiles(std::string_view kind) {
    return kind == "files";
}

enum DialogValue { cancelValue = 0, confirmValue = 1 };

// What screen readers call the dialogs that have no title: the About and how-to texts after the
// entries that open them, the batch report by what it is, and every other message by its first
// line.
constexpr const char* aboutName = marked("About, Important!");
constexpr const char* howToName = marked("How to use");
// TRANSLATORS: what screen readers call the dialog with a file batch's report.
constexpr const char* reportName = marked("Report");

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

}  // namespace

Common::Common()
    : filesPasswordInfo(passwordInfo(filesPasswordNotes)),
      textPasswordInfo(passwordInfo(textPasswordNotes)),
      filesHowTo(tr(filesHowToText)),
      textHowTo(tr(textHowToText)),
      aboutText(about()) {}

void Common::openDialog(toolkit::Context& context, toolkit::MessageDialog dialog,
                        std::function<void(std::optional<int>)> closed) const {
    toolkit::Clock& clock = context.clock;
    context.dialogs.openMessage(std::move(dialog),
                                [&clock, closed = std::move(closed)](std::optional<int> value) {
                                    // A button counts as activity; a click outside does not.
                                    if (value) process_values::setLastActivity(clock.nowMs());
                                    if (closed) closed(value);
                                    return true;
                                });
}

void Common::messageUser(const std::string& text, toolkit::Context& context,
                         std::function<void()> closed) const {
    toolkit::MessageDialog dialog{.body = {{text}, {}},
                                  .buttons = {{tr("OK"), confirmValue}},
                                  .dismissible = true,
                                  .name = firstLine(text)};
    if (text == "about") {
        dialog.body.spans = {aboutText};
        dialog.name = tr(aboutName);
        dialog.alert = false;
    }
    openDialog(context, std::move(dialog), [closed = std::move(closed)](std::optional<int>) {
        if (closed) closed();
    });
}

void Common::messageUserJustWait(const std::string& text, toolkit::Context& context,
                                 std::function<void(bool)> acknowledged) const {
    openDialog(
        context,
        {.body = {{text}, {}}, .buttons = {{tr("OK"), confirmValue}}, .name = tr(reportName)},
        [acknowledged = std::move(acknowledged)](std::optional<int>) {
            if (acknowledged) acknowledged(true);
        });
}

void Common::messageRequiresDecision(const std::string& text, bool isEncrypt,
                                     toolkit::Context& context,
                                     std::function<void(bool)> decided) const {
    openDialog(context,
               {.body = {{text}, {}},
                .buttons = {{tr("Cancel"), cancelValue},
                            {isEncrypt ? tr("Encrypt") : tr("Decrypt"), confirmValue}},
                .cancelValue = cancelValue,
                .name = firstLine(text)},
               [decided = std::move(decided)](std::optional<int> value) {
                   if (decided) decided(value == confirmValue);
               });
}

namespace {

// The wait overlay's sentences, for the catalogue: the English is built from the subject (as
// "Please wait the " + subject + " encrypted / decrypted") and shown in the user's language.
[[maybe_unused]] constexpr const char* waitSentences[] = {
    // TRANSLATORS: shown while files are encrypted or decrypted.
    marked("Please wait the file(s) is/are being encrypted / decrypted"),
    // TRANSLATORS: shown while a text is encrypted or decrypted.
    marked("Please wait the text is being encrypted / decrypted"),
};

}  // namespace

toolkit::WaitOverlay Common::waitOverlay(const std::string& subject) {
    using namespace look::colours;
    const std::string sentence = "Please wait the " + subject + " encrypted / decrypted";
    // The program's name in its colours, one letter each; a name is not translated.
    return {tr(sentence.c_str()),
            {{"b", green},
             {"r", red},
             {"i", blueAccent},
             {"m", yellowAccent},
             {"s", purpleAccent},
             {"o", orangeAccent},
             {"l", lightBlueAccent},
             {"e", pinkAccent},
             {"t", green}},
            24};
}

void Common::showWait(toolkit::Context& context, const std::string& subject,
                      std::function<void()> cancel) const {
    process_values::setWaitShown(true);
    toolkit::WaitOverlay overlay = waitOverlay(subject);
    std::function<void()> pressed;
    if (cancel) {
        overlay.progress = toolkit::WaitProgress{};
        toolkit::Clock& clock = context.clock;
        pressed = [&clock, cancel = std::move(cancel)] {
            // A button counts as activity.
            process_values::setLastActivity(clock.nowMs());
            cancel();
        };
    }
    context.dialogs.openWait(std::move(overlay), std::move(pressed));
}

void Common::updateWait(toolkit::Context& context, const toolkit::WaitProgress& progress) const {
    if (process_values::waitShown()) context.dialogs.updateWait(progress);
}

void Common::disappearWait(toolkit::Context& context) const {
    if (!process_values::waitShown()) return;
    process_values::setWaitShown(false);
    context.dialogs.closeWait();
}

look::StyledText Common::howTo(std::string_view kind) const {
    std::string keys = "\n\n" + std::string(tr(keysText));
    if (isFiles(kind)) keys += tr(filesKeysText);
    return {{isFiles(kind) ? filesHowTo : textHowTo, " \U0001F60A", std::move(keys)},
            {.bold = true, .colour = black, .background = white, .align = look::Align::Centre}};
}

void Common::popupHowTo(toolkit::Context& context, std::string_view kind) const {
    openDialog(context,
               {.body = howTo(kind),
                .buttons = {{tr("OK"), confirmValue}},
                .dismissible = true,
                .name = tr(howToName),
                .alert = false},
               {});
}

look::TextBand Common::passwordEntryInfo(std::string_view kind) const {
    return {{{isFiles(kind) ? filesPasswordInfo : textPasswordInfo},
             {.bold = true, .colour = yellowAccent, .align = look::Align::Centre}},
            black,
            4};
}

namespace {

// A face on `fill` whose label is drawn black or white, whichever reads better on it (on every
// fill of button_fills at least 4.5:1).
look::ButtonFace face(std::string label, look::Colour fill, look::Margins margin, int padding,
                      double labelSize = 0) {
    return {.label = std::move(label),
            .fill = fill,
            .margin = margin,
            .padding = padding,
            .labelSize = labelSize,
            .labelColour = look::readableOn(fill)};
}

}  // namespace

look::ButtonFace Common::smallColourChoiceButton(std::string label, look::Colour colour) {
    return face(std::move(label), colour, {4, 4, 4, 4}, 8);
}

look::ButtonFace Common::marginallySmallerColourChoiceButton(std::string label,
                                                             look::Colour colour) {
    return face(std::move(label), colour, {2, 2, 2, 2}, 2);
}

look::ButtonFace Common::smallRightPaddedGreyButton(std::string label) {
    return face(std::move(label), button_fills::neutral, {4, 4, 10, 4}, 8);
}

look::ButtonFace Common::smallCentrePaddedGreyButton() {
    // TRANSLATORS: a button that empties a field.
    return face(tr("Clear"), button_fills::neutral, {4, 4, 4, 4}, 8);
}

look::ButtonFace Common::largerButton(std::string label, look::Colour colour) {
    return face(std::move(label), colour, {8, 8, 8, 8}, 8, 20);
}
