/*
 * Turns field changes and button presses into an activity stamp, and empties the fields once that
 * stamp is too old. initState attaches the listeners, sets the stamp and starts the timer that
 * calls inactivityCheck; dispose takes all of that down again. The stamp and the clear-on-action
 * toggle lie in process_values and so are common to all heads, while the busy, layout and eye
 * flags belong to one head.
 */
#include "screen_head.h"

#include <pelvar/constants.h>
#include "process_values.h"

using toolkit::ScreenKind;

ScreenHead::ScreenHead(toolkit::Context& context, const Common& common, ScreenKind kind)
    : context_(context), common_(common), kind_(kind) {}

ScreenHead::~ScreenHead() = default;

void ScreenHead::setBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    changed.notify();
}

bool ScreenHead::build() {
    // One small side is enough: 1200 x 799 is short, 800 x 800 is not.
    bool shortHeight =
        context_.window.height() < fullLayoutMinimum || context_.window.width() < fullLayoutMinimum;
    if (shortHeight == shortHeight_) return false;
    shortHeight_ = shortHeight;
    changed.notify();
    return true;
}

void ScreenHead::fixTime() {
    process_values::setLastActivity(context_.clock.nowMs());
}

// The fields are kept by pointer and the listeners capture `this`, so both must stay alive until
// dispose.
void ScreenHead::initState(std::vector<TextField*> moreListened,
                           std::vector<TextField*> moreClearedWhenIdle) {
    moreListened.insert(moreListened.begin(), {&password, &check});
    for (TextField* field : moreListened) field->changes.attach([this] { fixTime(); });
    clearedWhenIdle_ = {&password, &check, &passphrase.shown};
    clearedWhenIdle_.insert(clearedWhenIdle_.end(), moreClearedWhenIdle.begin(),
                            moreClearedWhenIdle.end());
    // Must come before the timer: the stamp may still be 0 or left from long ago, and a check
    // would then empty the fields.
    fixTime();
    startTimer();
}

void ScreenHead::startTimer() {
    timer_ = context_.timers.startPeriodic(timerPeriodMs, [this] { inactivityCheck(); });
}

void ScreenHead::inactivityCheck() {
    // Exactly an hour still counts as active. With ticks every 30,000 ms from the last activity,
    // the one at 3,600,000 does nothing and the one at 3,630,000 clears.
    if (context_.clock.nowMs() - process_values::lastActivity() <= inactivityLimitMs) return;
    // Emptying a field that held something is a change its listeners hear, and so activity.
    for (TextField* field : clearedWhenIdle_) field->clear();
    changed.notify();
}

// Emptying a filled password field also renews the activity stamp, through the listener from
// initState.
void ScreenHead::clearPasswordFieldsIfRequired() {
    if (!process_values::clearOnAction()) return;
    password.clear();
    check.clear();
}

void ScreenHead::dispose(std::vector<TextField*> moreFields) {
    moreFields.insert(moreFields.begin(), {&password, &check, &passphrase.shown});
    // Emptied while the listeners are still attached, so they hear it; with the two loops swapped
    // they would not.
    for (TextField* field : moreFields) field->clear();
    for (TextField* field : moreFields) field->changes.removeAll();
    clearedWhenIdle_.clear();
    timer_.reset();
}

// Length comes first, so two empty fields give the length message, not a match. Both sides are
// compared trimmed, so a trailing space in one of them is no mismatch.
std::optional<std::string> ScreenHead::passwordFailure(bool withCheck,
                                                       std::string lengthMessage) const {
    const pelvar::LockedText passwordText = password.trimmedPassword();
    if (!pelvar::passwordLengthFits(passwordText)) return lengthMessage;
    if (withCheck && check.trimmedPassword() != passwordText) {
        return std::string(tr(checkMismatchMessage));
    }
    return std::nullopt;
}

void ScreenHead::eyePress() {
    fixTime();
    passwordHidden_ = !passwordHidden_;
    changed.notify();
}

void ScreenHead::changeThisPress() {
    // Ahead of the busy test, so that even a refused press counts as activity.
    fixTime();
    // Only the files screen locks the toggle while busy. On the text screen a press during an
    // action affects the next one, as the toggle is read when an action starts.
    if (busy_ && kind_ == ScreenKind::Files) return;
    process_values::setClearOnAction(!process_values::clearOnAction());
    changed.notify();
}

void ScreenHead::navPress(NavAction action) {
    switch (action) {
        case NavAction::SwitchScreen:
            if (busy_) return;
            context_.navigator.showScreen(kind_ == ScreenKind::Text ? ScreenKind::Files
                                                                    : ScreenKind::Text);
            return;
        case NavAction::HowTo:
            fixTime();
            if (busy_) return;
            common_.popupHowTo(context_, kindName());
            return;
        case NavAction::About:
            fixTime();
            if (busy_) return;
            common_.messageUser("about", context_);
            return;
    }
}

// Two entries in the full layout and three in the short one, where the how-to text is not shown
// below the bar and needs a button.
std::vector<ScreenHead::NavEntry> ScreenHead::navEntries() const {
    std::vector<NavEntry> entries;
    entries.push_back({NavAction::SwitchScreen,
                       Common::smallColourChoiceButton(
                           kind_ == ScreenKind::Text ? tr("File Functions") : tr("Text Functions"),
                           button_fills::switchScreen)});
    if (shortHeight_) {
        entries.push_back(
            {NavAction::HowTo,
             Common::smallColourChoiceButton(std::string(tr(howToLabel)), button_fills::howTo)});
    }
    entries.push_back({NavAction::About, Common::smallColourChoiceButton(
                                             std::string(tr(aboutLabel)), button_fills::about)});
    return entries;
}

look::StyledText ScreenHead::howToText() const {
    return common_.howTo(kindName());
}

look::TextBand ScreenHead::passwordNote() const {
    return common_.passwordEntryInfo(kindName());
}

// Read from process_values at each call, so a toggle flipped through another head shows here too.
std::string_view ScreenHead::toggleStatus() const {
    return tr(process_values::clearOnAction() ? clearedStatus : keptStatus);
}

look::Colour ScreenHead::toggleColour() const {
    return process_values::clearOnAction() ? button_fills::clearOnAction
                                           : button_fills::keepOnAction;
}

look::ButtonFace ScreenHead::changeThisFace() const {
    return Common::smallColourChoiceButton(std::string(tr(changeThisLabel)), toggleColour());
}

// Names what the next press will do, not the present state.
std::string_view ScreenHead::eyeTooltip() const {
    return tr(passwordHidden_ ? showPasswordsTip : hidePasswordsTip);
}

// A fixed key for the lookups in Common, deliberately not passed through tr.
std::string_view ScreenHead::kindName() const {
    return kind_ == ScreenKind::Files ? "files" : "text";
}
