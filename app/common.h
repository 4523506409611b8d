#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "look.h"
#include "toolkit.h"

// What each of the screens' buttons is filled with, by what it does. Every button face the
// screens hand to their views takes its fill from here, and the views draw it as given (under the
// high-contrast theme the theme's own colours win).
namespace button_fills {
// The modes: green for encryption, indigo for decryption ("Encrypt" and "Decrypt", the file
// screen's action and its "Change mode", which shows the other mode).
inline constexpr look::Colour encrypt = look::colours::green;
inline constexpr look::Colour decrypt = look::colours::indigo;
constexpr look::Colour mode(bool encryptMode) {
    return encryptMode ? encrypt : decrypt;
}
// "File Functions" and "Text Functions".
inline constexpr look::Colour switchScreen = look::colours::teal;
// The file screen's "Select Folder".
inline constexpr look::Colour writeFolder = look::colours::teal;
// The buttons that clear, paste or copy: "Clear", "Clear & Paste", "Copy".
inline constexpr look::Colour neutral = look::colours::grey;
// "Change This", while passwords are cleared on action and while they are kept.
inline constexpr look::Colour clearOnAction = look::colours::blue;
inline constexpr look::Colour keepOnAction = look::colours::deepPurple;
// "How to use" and "About, Important!".
inline constexpr look::Colour howTo = look::colours::deepOrange;
inline constexpr look::Colour about = look::colours::darkRed;

// Every fill above.
inline constexpr look::Colour all[] = {encrypt,      decrypt, switchScreen,
                                       writeFolder,  neutral, clearOnAction,
                                       keepOnAction, howTo,   about};
}  // namespace button_fills

// Shared screen services: the message dialogs and the wait overlay, the help and About texts,
// the password notes and the button faces. Each screen state owns one; its texts are built once
// by the constructor from the limits and version current at that moment. The context of the
// dialog operations is the toolkit of the screen that opens them; every dialog opens at the root
// of the window.
class Common {
public:
    Common();

    const std::string filesPasswordInfo;
    const std::string textPasswordInfo;
    const std::string filesHowTo;
    const std::string textHowTo;
    const std::string aboutText;

    // ---- Dialogs ----
    // The dismissible "OK" dialog; the text "about" (exactly) shows the About text instead.
    // `closed` runs once the dialog has gone (by "OK" or by a click outside).
    void messageUser(const std::string& text, toolkit::Context& context,
                     std::function<void()> closed = {}) const;
    // The "OK" dialog that only its button closes; `acknowledged` gets true.
    void messageUserJustWait(const std::string& text, toolkit::Context& context,
                             std::function<void(bool)> acknowledged) const;
    // "Cancel" (false) and "Encrypt" or "Decrypt" (true); only the buttons close it.
    void messageRequiresDecision(const std::string& text, bool isEncrypt, toolkit::Context& context,
                                 std::function<void(bool)> decided) const;
    // Opens the wait overlay ("Please wait the " + subject + " encrypted / decrypted") and
    // returns at once. Work that can be stopped (`cancel` given) can also be followed: the
    // overlay then shows progress (`updateWait`) and a "Cancel" button, which counts as activity,
    // then calls `cancel` and leaves the overlay open until the work has ended.
    void showWait(toolkit::Context& context, const std::string& subject,
                  std::function<void()> cancel = {}) const;
    // Shows new progress on the wait overlay if it is up.
    void updateWait(toolkit::Context& context, const toolkit::WaitProgress& progress) const;
    // Closes the wait overlay if it is up, wherever it stands among the open dialogs; otherwise
    // closes nothing.
    void disappearWait(toolkit::Context& context) const;

    // ---- Help ----
    // The how-to text, then the keys the screen answers to. Only "files" selects the file
    // screen's texts; every other kind the text screen's.
    look::StyledText howTo(std::string_view kind) const;
    void popupHowTo(toolkit::Context& context, std::string_view kind) const;
    look::TextBand passwordEntryInfo(std::string_view kind) const;

    // ---- Button faces ----
    // The shapes of the screens' buttons; the grey ones are filled with button_fills::neutral.
    static look::ButtonFace smallColourChoiceButton(std::string label, look::Colour colour);
    static look::ButtonFace marginallySmallerColourChoiceButton(std::string label,
                                                                look::Colour colour);
    static look::ButtonFace smallRightPaddedGreyButton(std::string label);
    static look::ButtonFace smallCentrePaddedGreyButton();
    static look::ButtonFace largerButton(std::string label, look::Colour colour);

    // The wait overlay's description for a subject.
    static toolkit::WaitOverlay waitOverlay(const std::string& subject);

private:
    void openDialog(toolkit::Context& context, toolkit::MessageDialog dialog,
                    std::function<void(std::optional<int>)> closed) const;
};
