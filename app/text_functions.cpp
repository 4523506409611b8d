#include "text_functions.h"

#include <atomic>
#include <new>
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
    outputDecrypted_ = false;
}

void TextFunctionsState::copyOutputText() {
    head.fixTime();
    if (busy()) return;
    if (!outputDecrypted_ || output.trimmedText().empty()) {
        context_.clipboard.setText(output.trimmedUtf8());
        return;
    }
    context_.clipboard.setSecretText(output.trimmedUtf8());
    common.messageUser(std::string(copiedSecretMessage), context_);
}

std::optional<std::string> TextFunctionsState::failedCheck(bool encrypt) const {
    if (auto failure = head.passwordFailure(encrypt, passwordLengthMessage())) return failure;
    if (input.trimmedText().empty()) return std::string(emptyInputMessage);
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

template <class Result>
void TextFunctionsState::startAction(std::function<Result(TextArguments)> call,
                                     std::function<void(std::optional<Result>)> finish) {
    TextArguments args{input.trimmedText(), head.password.trimmedPassword()};
    auto outOfMemory = std::make_shared<std::atomic<bool>>(false);
    head.startAction<Result>(
        waitSubject,
        [call = std::move(call), args = std::move(args), outOfMemory]() mutable {
            try {
                return call(std::move(args));
            } catch (const std::bad_alloc&) {
                *outOfMemory = true;
                throw;  // the worker delivers no result
            }
        },
        [alive = std::weak_ptr<int>(alive_), this, finish = std::move(finish),
         outOfMemory](std::optional<Result> result) {
            // A screen that has gone away is not touched.
            if (alive.expired()) return;
            finish(std::move(result));
            if (*outOfMemory) common.messageUser(std::string(outOfMemoryMessage), context_);
        });
}

void TextFunctionsState::encryptAction() {
    startAction<Pelvar::EncryptedText>(
        cipher_.encrypt, [this](std::optional<Pelvar::EncryptedText> result) {
            if (result) {
                output.setText(pelvar::TextView(result->text));
                outputDecrypted_ = false;
            }
            common.disappearWait(context_);
            head.setBusy(false);
            if (!result) return;
            // A screen reader hears the outcome: the failure's own text, or where the result is.
            context_.dialogs.announce(result->encrypted ? std::string(encryptedAnnouncement)
                                                        : pelvar::encodeUtf8(result->text));
        });
}

void TextFunctionsState::decryptAction() {
    startAction<Pelvar::TextDecryption>(
        cipher_.decrypt, [this](std::optional<Pelvar::TextDecryption> result) {
            common.disappearWait(context_);
            head.setBusy(false);
            if (!result || result->texts.empty()) return;
            output.setText(result->texts.front().view());
            outputDecrypted_ = result->decrypted;
            if (result->texts.size() != 1) {
                // The dialog tells it; screen readers hear it as an alert.
                common.messageUser(std::string(checksumMessage), context_);
            } else {
                context_.dialogs.announce(result->decrypted
                                              ? std::string(decryptedAnnouncement)
                                              : pelvar::encodeUtf8(result->texts.front().view()));
            }
        });
}
