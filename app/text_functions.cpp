#include "text_functions.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <utility>

#include "pel_var.h"
#include "process_values.h"

using pelvar::Text;
using pelvar::TextArguments;
using pelvar::WipedText;

TextCipher TextCipher::core() {
    Pelvar cipher;
    return {[cipher](TextArguments args) { return cipher.encryptTextWithOutcome(std::move(args)); },
            [cipher](TextArguments args) { return cipher.decryptText(std::move(args)); }};
}

std::unique_ptr<TextFunctionsState> TextFunctions::createState(toolkit::Context& context) const {
    return std::make_unique<TextFunctionsState>(context, TextCipher::core());
}

TextFunctionsState::TextFunctionsState(toolkit::Context& context, TextCipher cipher)
    : head(context, common, toolkit::ScreenKind::Text),
      context_(context),
      cipher_(std::move(cipher)) {}

TextFunctionsState::~TextFunctionsState() = default;

std::string TextFunctionsState::passwordLengthMessage() {
    // TRANSLATORS: %1$s and %2$s are the least and the most characters a password may have.
    return fill(tr("Password min length is %1$s, max length is %2$s."),
                {std::to_string(process_values::minPasswordLength),
                 std::to_string(process_values::maxPasswordLength)});
}

namespace {

// The characters of a UTF-8 text (its bytes that begin one).
std::size_t characters(std::string_view utf8) {
    std::size_t count = 0;
    for (const char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace

std::string TextFunctionsState::copiedAnnouncement(std::string_view copied) {
    const std::size_t count = characters(copied);
    // TRANSLATORS: said after "Copy"; "Output" is the name of the lower text field.
    return fill(trn("Copied %s character from Output", "Copied %s characters from Output", count),
                {std::to_string(count)});
}

std::string TextFunctionsState::copiedSecretMessage(std::string_view copied) {
    return copiedAnnouncement(copied) + ".\n" + std::string(tr(copiedSecretNote));
}

std::string TextFunctionsState::pastedAnnouncement(std::string_view pasted) {
    const std::size_t count = characters(pasted);
    // TRANSLATORS: said after "Clear & Paste"; "Input" is the name of the upper text field.
    return fill(trn("Pasted %s character into Input", "Pasted %s characters into Input", count),
                {std::to_string(count)});
}

look::ButtonFace TextFunctionsState::encryptFace() {
    return Common::largerButton(
        // TRANSLATORS: the text screen's large button. A soft hyphen (U+00AD) marks where a long
        // word may break when the window is narrow.
        trc("large button", "Encrypt"), button_fills::encrypt);
}

look::ButtonFace TextFunctionsState::decryptFace() {
    return Common::largerButton(
        // TRANSLATORS: the text screen's large button; a soft hyphen as for "Encrypt".
        trc("large button", "Decrypt"), button_fills::decrypt);
}

look::ButtonFace TextFunctionsState::clearFace() {
    return Common::smallCentrePaddedGreyButton();
}

look::ButtonFace TextFunctionsState::pasteFace() {
    return Common::smallRightPaddedGreyButton(
        // TRANSLATORS: a button that empties the input field and pastes the clipboard into it.
        tr("Clear & Paste"));
}

look::ButtonFace TextFunctionsState::copyFace() {
    return Common::smallRightPaddedGreyButton(tr("Copy"));
}

void TextFunctionsState::initState() {
    head.initState({&input, &output}, {&output});
}

void TextFunctionsState::dispose() {
    head.dispose({&input, &output});
}

void TextFunctionsState::clearInput() {
    head.fixTime();
    if (busy()) return;
    input.clear();
}

void TextFunctionsState::pasteButton() {
    head.fixTime();
    if (busy()) return;
    context_.clipboard.requestText(
        [alive = std::weak_ptr<int>(alive_), this](std::optional<std::string_view> text) {
            if (alive.expired()) return;
            if (!text || text->empty()) {
                context_.dialogs.announce(std::string(tr(nothingToPasteAnnouncement)));
                return;
            }
            input.setText(*text);
            context_.dialogs.announce(pastedAnnouncement(*text));
        });
}

void TextFunctionsState::clearOutput() {
    head.fixTime();
    if (busy()) return;
    output.clear();
    outputDecrypted_ = false;
}

void TextFunctionsState::copyOutputText() {
    head.fixTime();
    if (busy()) return;
    if (!outputDecrypted_ || output.trimmedText().empty()) {
        const pelvar::WipedUtf8 copied = output.trimmedUtf8();
        context_.clipboard.setText(copied);
        context_.dialogs.announce(copiedAnnouncement(copied));
        return;
    }
    // The message, which screen readers hear as an alert, says what became of it.
    const pelvar::WipedUtf8 copied = output.trimmedUtf8();
    context_.clipboard.setSecretText(copied);
    common.messageUser(copiedSecretMessage(copied), context_);
}

std::optional<std::string> TextFunctionsState::failedCheck(bool encrypt) const {
    if (auto failure = head.passwordFailure(encrypt, passwordLengthMessage())) return failure;
    if (!input.hasTrimmedText()) return std::string(tr(emptyInputMessage));
    return std::nullopt;
}

void TextFunctionsState::encryptPress() {
    head.fixTime();
    if (busy()) return;
    if (auto failure = failedCheck(true)) return common.messageUser(*failure, context_);
    encryptAction();
}

void TextFunctionsState::decryptPress() {
    head.fixTime();
    if (busy()) return;
    if (auto failure = failedCheck(false)) return common.messageUser(*failure, context_);
    decryptAction();
}

struct TextFunctionsState::Taking {
    std::function<Outcome(TextArguments)> call;
    std::function<void(std::optional<Outcome>)> finish;
    pelvar::LockedText password;
    pelvar::WipedUtf8 text;
    std::uint64_t revision = 0;
};

namespace {

// How much of the input is copied per frame: a few milliseconds' work.
constexpr std::size_t kCopyStepBytes = 1 << 20;

}  // namespace

void TextFunctionsState::startAction(std::function<Outcome(TextArguments)> call,
                                     std::function<void(std::optional<Outcome>)> finish) {
    head.setBusy(true);
    auto taking = std::make_shared<Taking>();
    taking->call = std::move(call);
    taking->finish = std::move(finish);
    taking->password = head.password.trimmedPassword();
    taking->revision = input.revision();
    head.clearPasswordFieldsIfRequired();
    common.showWait(context_, std::string(waitSubject), {});
    // The input is taken once the overlay is on screen.
    context_.dialogs.whenDrawn([alive = std::weak_ptr<int>(alive_), this, taking] {
        if (!alive.expired()) takeInput(taking);
    });
}

void TextFunctionsState::takeInput(std::shared_ptr<Taking> taking) {
    const std::string_view text = input.text();
    if (input.revision() != taking->revision) {
        taking->text.clear();
        taking->revision = input.revision();
    }
    if (taking->text.empty()) taking->text.reserve(text.size());
    const std::size_t done = taking->text.size();
    taking->text.append(text.substr(done, std::min(kCopyStepBytes, text.size() - done)));
    if (taking->text.size() < text.size()) {
        context_.dialogs.whenDrawn([alive = std::weak_ptr<int>(alive_), this, taking] {
            if (!alive.expired()) takeInput(taking);
        });
        return;
    }
    // The worker trims and decodes the input, runs the cipher and encodes the result.
    auto outOfMemory = std::make_shared<std::atomic<bool>>(false);
    toolkit::runInBackground<Outcome>(
        context_.worker,
        [call = std::move(taking->call), utf8 = std::move(taking->text),
         password = std::move(taking->password), outOfMemory]() mutable {
            try {
                TextArguments args{TextField::trimmedTextOf(utf8), std::move(password)};
                utf8.clear();
                return call(std::move(args));
            } catch (const std::bad_alloc&) {
                *outOfMemory = true;
                throw;  // the worker delivers no result
            }
        },
        [alive = std::weak_ptr<int>(alive_), this, finish = std::move(taking->finish),
         outOfMemory](std::optional<Outcome> outcome) {
            // A screen that has gone away is not touched.
            if (alive.expired()) return;
            finish(std::move(outcome));
            if (*outOfMemory) common.messageUser(std::string(tr(outOfMemoryMessage)), context_);
        });
}

void TextFunctionsState::showOutcome(std::optional<Outcome> outcome, std::function<void()> told) {
    if (outcome && outcome->shown) output.takeText(std::move(*outcome->shown));
    // The overlay stays until the output field shows the result, and the outcome is told once
    // the window shows the field without the overlay.
    context_.dialogs.whenDrawn(
        [alive = std::weak_ptr<int>(alive_), this, told = std::move(told)]() mutable {
            if (alive.expired()) return;
            common.disappearWait(context_);
            head.setBusy(false);
            if (told) context_.dialogs.whenDrawn(std::move(told));
        });
}

void TextFunctionsState::encryptAction() {
    startAction(
        [encrypt = cipher_.encrypt](TextArguments args) {
            Pelvar::EncryptedText result = encrypt(std::move(args));
            Outcome outcome{.succeeded = result.encrypted};
            pelvar::appendUtf8(result.text, outcome.shown.emplace());
            return outcome;
        },
        [this](std::optional<Outcome> outcome) {
            std::function<void()> told;
            if (outcome) {
                outputDecrypted_ = false;
                // A screen reader hears the outcome: the failure's own text, or where the result
                // is.
                std::string text = outcome->succeeded ? std::string(tr(encryptedAnnouncement))
                                                      : std::string(outcome->shown->view());
                told = [alive = std::weak_ptr<int>(alive_), this, text = std::move(text)] {
                    if (!alive.expired()) context_.dialogs.announce(text);
                };
            }
            showOutcome(std::move(outcome), std::move(told));
        });
}

void TextFunctionsState::decryptAction() {
    startAction(
        [decrypt = cipher_.decrypt](TextArguments args) {
            Pelvar::TextDecryption result = decrypt(std::move(args));
            Outcome outcome{.succeeded = result.decrypted,
                            .checksumMismatch = result.texts.size() > 1};
            if (!result.texts.empty())
                pelvar::appendUtf8(result.texts.front().view(), outcome.shown.emplace());
            return outcome;
        },
        [this](std::optional<Outcome> outcome) {
            std::function<void()> told;
            if (outcome && outcome->shown) {
                // A decrypted text, its checksum failed or not: "Copy" offers it as a secret.
                outputDecrypted_ = outcome->succeeded;
                auto alive = std::weak_ptr<int>(alive_);
                if (outcome->checksumMismatch) {
                    // The dialog tells it; screen readers hear it as an alert.
                    told = [alive, this] {
                        if (!alive.expired())
                            common.messageUser(std::string(tr(checksumMessage)), context_);
                    };
                } else {
                    // Screen readers hear where a decrypted text is, or the failure's own text.
                    std::string text = outcome->succeeded ? std::string(tr(decryptedAnnouncement))
                                                          : std::string(outcome->shown->view());
                    told = [alive, this, text = std::move(text)] {
                        if (!alive.expired()) context_.dialogs.announce(text);
                    };
                }
            }
            showOutcome(std::move(outcome), std::move(told));
        });
}
