#include "text_functions.h"

#include <atomic>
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
    return "Password min length is " + std::to_string(process_values::minPasswordLength) +
           ", max length is " + std::to_string(process_values::maxPasswordLength) + ".";
}

look::ButtonFace TextFunctionsState::encryptFace() {
    return Common::largerButton("Encrypt", button_fills::encrypt);
}

look::ButtonFace TextFunctionsState::decryptFace() {
    return Common::largerButton("Decrypt", button_fills::decrypt);
}

look::ButtonFace TextFunctionsState::clearFace() {
    return Common::smallCentrePaddedGreyButton();
}

look::ButtonFace TextFunctionsState::pasteFace() {
    return Common::smallRightPaddedGreyButton("Clear & Paste");
}

look::ButtonFace TextFunctionsState::copyFace() {
    return Common::smallRightPaddedGreyButton("Copy");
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
            if (alive.expired() || !text || text->empty()) return;
            input.setText(*text);
        });
}

void TextFunctionsState::clearOutput() {
    head.fixTime();
    if (busy()) return;
    output.clear();
}

void TextFunctionsState::copyOutputText() {
    head.fixTime();
    if (busy()) return;
    context_.clipboard.setText(output.trimmedUtf8());
}

std::optional<std::string> TextFunctionsState::failedCheck(bool encrypt) const {
    if (auto failure = head.passwordFailure(encrypt, passwordLengthMessage())) return failure;
    if (!input.hasTrimmedText()) return std::string(emptyInputMessage);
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

void TextFunctionsState::startAction(std::function<Outcome(TextArguments)> call,
                                     std::function<void(std::optional<Outcome>)> finish) {
    head.setBusy(true);
    pelvar::LockedText password = head.password.trimmedPassword();
    head.clearPasswordFieldsIfRequired();
    common.showWait(context_, std::string(waitSubject), {});
    // The input is taken once the overlay is on screen: a long text takes a while to copy.
    context_.dialogs.whenDrawn([alive = std::weak_ptr<int>(alive_), this, call = std::move(call),
                                finish = std::move(finish),
                                password = std::move(password)]() mutable {
        if (alive.expired()) return;
        auto outOfMemory = std::make_shared<std::atomic<bool>>(false);
        toolkit::runInBackground<Outcome>(
            context_.worker,
            [call = std::move(call), utf8 = pelvar::WipedUtf8(input.text()),
             password = std::move(password), outOfMemory]() mutable {
                try {
                    TextArguments args{TextField::trimmedTextOf(utf8), std::move(password)};
                    utf8.clear();
                    return call(std::move(args));
                } catch (const std::bad_alloc&) {
                    *outOfMemory = true;
                    throw;  // the worker delivers no result
                }
            },
            [alive, this, finish = std::move(finish), outOfMemory](std::optional<Outcome> outcome) {
                // A screen that has gone away is not touched.
                if (alive.expired()) return;
                finish(std::move(outcome));
                if (*outOfMemory) common.messageUser(std::string(outOfMemoryMessage), context_);
            });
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
                // A screen reader hears the outcome: the failure's own text, or where the result
                // is.
                std::string text = outcome->succeeded ? std::string(encryptedAnnouncement)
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
                auto alive = std::weak_ptr<int>(alive_);
                if (outcome->checksumMismatch) {
                    // The dialog tells it; screen readers hear it as an alert.
                    told = [alive, this] {
                        if (!alive.expired())
                            common.messageUser(std::string(checksumMessage), context_);
                    };
                } else {
                    // Screen readers hear where a decrypted text is, or the failure's own text.
                    std::string text = outcome->succeeded ? std::string(decryptedAnnouncement)
                                                          : std::string(outcome->shown->view());
                    told = [alive, this, text = std::move(text)] {
                        if (!alive.expired()) context_.dialogs.announce(text);
                    };
                }
            }
            showOutcome(std::move(outcome), std::move(told));
        });
}
