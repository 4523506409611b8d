#include "text_functions.h"

#include <atomic>
#include <new>
#include <utility>

#include "pel_var.h"
#include "pelvar/secure.h"
#include "process_values.h"

using pelvar::Text;

namespace {

void wipeResult(Text& text) {
    pelvar::wipe(text);
}
void wipeResult(std::vector<Text>& texts) {
    for (Text& text : texts) pelvar::wipe(text);
}

// Puts a text into a field without leaving a copy of it behind.
void setField(TextField& field, pelvar::TextView text) {
    std::string utf8 = toUtf8(text);
    field.setText(utf8);
    pelvar::wipe(utf8);
}

}  // namespace

TextCipher TextCipher::core() {
    Pelvar cipher;
    return {
        [cipher](std::vector<Text> args) { return cipher.secureJustEncryptText(std::move(args)); },
        [cipher](std::vector<Text> args) { return cipher.secureJustDecryptText(std::move(args)); }};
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
        [alive = std::weak_ptr<int>(alive_), this](std::optional<std::string> text) {
            if (alive.expired() || !text || text->empty()) return;
            input.setText(*text);
            pelvar::wipe(*text);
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
    std::string trimmed = trimUtf8(output.text());
    context_.clipboard.setText(trimmed);
    pelvar::wipe(trimmed);
}

std::optional<std::string> TextFunctionsState::failedCheck(bool encrypt) const {
    if (auto failure = head.passwordFailure(encrypt, passwordLengthMessage())) return failure;
    Text text = input.trimmed();
    const bool empty = text.empty();
    pelvar::wipe(text);
    if (empty) return std::string(emptyInputMessage);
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
void TextFunctionsState::startAction(std::function<Result(std::vector<Text>)> call,
                                     std::function<void(std::optional<Result>)> finish) {
    std::vector<Text> args{input.trimmed(), head.password.trimmed()};
    auto outOfMemory = std::make_shared<std::atomic<bool>>(false);
    head.startAction<Result>(
        waitSubject,
        [call = std::move(call), args = std::move(args), outOfMemory]() mutable {
            try {
                Result result = call(std::move(args));
                wipeResult(args);
                return result;
            } catch (const std::bad_alloc&) {
                wipeResult(args);
                *outOfMemory = true;
                throw;  // the worker delivers no result
            }
        },
        [alive = std::weak_ptr<int>(alive_), this, finish = std::move(finish),
         outOfMemory](std::optional<Result> result) {
            // A screen that has gone away is not touched; its result is only wiped.
            if (!alive.expired()) {
                finish(std::move(result));
                if (*outOfMemory) common.messageUser(std::string(outOfMemoryMessage), context_);
            }
            if (result) wipeResult(*result);
        });
}

void TextFunctionsState::encryptAction() {
    startAction<Text>(cipher_.encrypt, [this](std::optional<Text> result) {
        if (result) {
            setField(output, *result);
            wipeResult(*result);
        }
        common.disappearWait(context_);
        head.setBusy(false);
    });
}

void TextFunctionsState::decryptAction() {
    startAction<std::vector<Text>>(
        cipher_.decrypt, [this](std::optional<std::vector<Text>> result) {
            common.disappearWait(context_);
            head.setBusy(false);
            if (!result || result->empty()) return;
            setField(output, result->front());
            bool checksumWarning = result->size() != 1;
            wipeResult(*result);
            if (checksumWarning) common.messageUser(std::string(checksumMessage), context_);
        });
}
