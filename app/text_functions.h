#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common.h"
#include "pel_var.h"
#include "screen_head.h"
#include "text_field.h"
#include "toolkit.h"
#include "translated.h"

// The two cipher calls of the text screen. Each action copies them onto its worker, so a copy
// must be usable on another thread; core() wraps a copy of the cipher core.
struct TextCipher {
    // {trimmed input, trimmed password} -> the encrypted text or a failure text, and which.
    std::function<Pelvar::EncryptedText(pelvar::TextArguments)> encrypt;
    // {trimmed input, trimmed password} -> {text} or {text, checksum warning}, and whether the
    // text was decrypted or is a failure text.
    std::function<Pelvar::TextDecryption(pelvar::TextArguments)> decrypt;

    // The cipher core itself.
    static TextCipher core();
};

class TextFunctionsState;

// The text screen (the home screen): encrypts and decrypts a block of text.
class TextFunctions {
public:
    std::unique_ptr<TextFunctionsState> createState(toolkit::Context& context) const;
};

// The text screen's state and operations: the head, the input and output fields, the checks
// before an action, and the two actions, which run the cipher on a worker.
class TextFunctionsState {
public:
    static constexpr std::string_view inputHint =
        marked("Enter or paste text to be encrypted / decrypted.");
    static constexpr std::string_view emptyInputMessage =
        marked("Input does not have a valid length.");
    static constexpr std::string_view checksumMessage =
        marked("Checksums do not match there may be a problem.");
    static constexpr std::string_view waitSubject = "text is being";
    // What screen readers are told when an action has put a result into the output field (a
    // failure is told by its own text).
    static constexpr std::string_view encryptedAnnouncement = marked("Encrypted text in Output");
    static constexpr std::string_view decryptedAnnouncement = marked("Decrypted text in Output");
    // What screen readers are told after "Copy" and "Clear & Paste": how much was copied from
    // Output or pasted into Input ("Copied 1 character from Output", "Pasted 250 characters into
    // Input"), or that the clipboard held no text.
    static std::string copiedAnnouncement(std::string_view copied);
    static std::string pastedAnnouncement(std::string_view pasted);
    // What "Copy" of a decrypted text says, in a message: how much it copied, on the first line
    // (the message's name, as screen readers hear it), and copiedSecretNote under it.
    static std::string copiedSecretMessage(std::string_view copied);
    static constexpr std::string_view nothingToPasteAnnouncement =
        marked("The clipboard holds no text. Input is unchanged.");
    // When the cipher runs out of memory (a text of hundreds of megabytes): said as it is, since
    // a failure text in the output would read like a wrong password.
    static constexpr std::string_view outOfMemoryMessage =
        marked("There is not enough memory to encrypt or decrypt this text. Nothing was changed.");
    // Said, under what was copied, when "Copy" put a decrypted text on the clipboard (as a secret
    // text): copiedSecretMessage.
    static constexpr std::string_view copiedSecretNote = marked(
        "The decrypted text is marked as secret, so that clipboard histories that honour "
        "the mark (KDE's) leave it out; others may still keep it. brimsolet takes it off "
        "the clipboard when its window closes.");

    TextFunctionsState(toolkit::Context& context, TextCipher cipher);
    TextFunctionsState(const TextFunctionsState&) = delete;
    TextFunctionsState& operator=(const TextFunctionsState&) = delete;
    ~TextFunctionsState();

    // "Password min length is 16, max length is 100."
    static std::string passwordLengthMessage();

    Common common;
    ScreenHead head;
    TextField input;
    TextField output;

    bool busy() const { return head.busy(); }

    // ---- Start-up and shut-down ----
    void initState();
    void dispose();
    // Recomputes the layout flag; true when it changed.
    bool build() { return head.build(); }

    // ---- Gestures ----
    void clearInput();
    void pasteButton();
    void clearOutput();
    void copyOutputText();
    void encryptPress();
    void decryptPress();

    // ---- What the screen shows ----
    // The faces of its buttons: "Encrypt" and "Decrypt" above the input, each section's "Clear",
    // the input's "Clear & Paste" and the output's "Copy".
    static look::ButtonFace encryptFace();
    static look::ButtonFace decryptFace();
    static look::ButtonFace clearFace();
    static look::ButtonFace pasteFace();
    static look::ButtonFace copyFace();

    // ---- Actions (after the checks) ----
    void encryptAction();
    void decryptAction();

private:
    // The failed check's message, or none when the password (and, to encrypt, the check) and
    // the input pass.
    std::optional<std::string> failedCheck(bool encrypt) const;
    // What an action's worker hands back: whether the core gave a result rather than a failure
    // text, whether the checksums differed, and the text for the output field, already in UTF-8
    // so that the user-interface thread only moves it in (none: the core gave no text).
    struct Outcome {
        bool succeeded = false;
        bool checksumMismatch = false;
        std::optional<pelvar::WipedUtf8> shown = std::nullopt;
    };
    // Starts the action: the screen turns busy and the wait overlay opens; once it has been
    // drawn, the trimmed password and a copy of the input go to the worker, which trims and
    // decodes the input there. `finish` gets the outcome on the user-interface thread; an
    // outcome that arrives after the screen has gone is dropped (and wiped, as every text).
    void startAction(std::function<Outcome(pelvar::TextArguments)> call,
                     std::function<void(std::optional<Outcome>)> finish);
    // The input on its way to the worker: copied a part per drawn frame, so that a long text
    // never holds the window; started again when the input changes meanwhile.
    struct Taking;
    void takeInput(std::shared_ptr<Taking> taking);
    // Puts the outcome's text into the output field; once it is drawn, closes the wait overlay,
    // leaves the busy state and, once that is drawn, runs `told`.
    void showOutcome(std::optional<Outcome> outcome, std::function<void()> told);

    toolkit::Context& context_;
    TextCipher cipher_;
    // The output holds a decrypted text (from the last decryption; until an encryption or
    // "Clear" replaces it): "Copy" offers it as a secret text.
    bool outputDecrypted_ = false;
    // Results of a worker check this token and are dropped once the state is gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
