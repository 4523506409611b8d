#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common.h"
#include "look.h"
#include "notifier.h"
#include "passphrase_offer.h"
#include "password_strength.h"
#include "text_field.h"
#include "toolkit.h"
#include "translated.h"

// The head and housekeeping that both screens carry: the navigation bar, the password panel
// (password and check fields, the eye button, the clear-on-action toggle), the inactivity timer,
// the busy and layout flags, and the screen's start-up and shut-down. A screen state owns one
// and hands it the screen's other fields at start-up and shut-down.
class ScreenHead {
public:
    static constexpr std::int64_t inactivityLimitMs = 3'600'000;
    static constexpr std::int64_t timerPeriodMs = 30'000;
    // Below this width or height the window gets the short-height layout.
    static constexpr int fullLayoutMinimum = 800;

    static constexpr std::string_view passwordLabel =
        marked("Password - use strong passwords unique to the app");
    static constexpr std::string_view checkLabel = marked("Encrypt password check");
    static constexpr std::string_view checkMismatchMessage =
        marked("System requires the check to match the password to encrypt.");
    static constexpr std::string_view changeThisLabel = marked("Change This");
    static constexpr std::string_view clearedStatus = marked("Passwords cleared on action");
    static constexpr std::string_view keptStatus = marked("Passwords not cleared on action");
    static constexpr std::string_view howToLabel = marked("How to use");
    static constexpr std::string_view aboutLabel = marked("About, Important!");
    static constexpr std::string_view showPasswordsTip = marked("Show passwords");
    static constexpr std::string_view hidePasswordsTip = marked("Hide passwords");
    // What screen readers call the two eye buttons, each by the field beside it; each is a toggle
    // that is on while the fields show their characters.
    static constexpr std::string_view passwordEyeName = marked("Show password");
    static constexpr std::string_view checkEyeName = marked("Show password check");

    enum class NavAction { SwitchScreen, HowTo, About };
    struct NavEntry {
        NavAction action;
        look::ButtonFace face;
    };

    ScreenHead(toolkit::Context& context, const Common& common, toolkit::ScreenKind kind);
    ScreenHead(const ScreenHead&) = delete;
    ScreenHead& operator=(const ScreenHead&) = delete;
    ~ScreenHead();

    // On the secure heap, as every copy made of them.
    TextField password{TextField::Holds::password};
    TextField check{TextField::Holds::password};
    // The password's strength under the password field (advice only), and "Suggest a
    // passphrase" beside the fields.
    strength::Meter strength{password};
    PassphraseOffer passphrase{password, check};

    toolkit::ScreenKind kind() const { return kind_; }
    // True: both password fields show every character as "•".
    bool passwordHidden() const { return passwordHidden_; }
    bool busy() const { return busy_; }
    void setBusy(bool busy);
    bool shortHeight() const { return shortHeight_; }
    // Recomputes the layout flag from the window's present size; true when it changed.
    bool build();

    // ---- Start-up and housekeeping ----
    // Sets the last-activity stamp to the present time.
    void fixTime();
    // Start-up: `fixTime` listens to the password fields and to `moreListened`; the stamp is set;
    // the timer starts. The inactivity check empties `moreClearedWhenIdle` along with the
    // password fields.
    void initState(std::vector<TextField*> moreListened,
                   std::vector<TextField*> moreClearedWhenIdle);
    void startTimer();
    // Empties both password fields when the clear-on-action toggle is on.
    void clearPasswordFieldsIfRequired();
    // Shut-down: empties the password fields and `moreFields`, drops their listeners and stops
    // the timer.
    void dispose(std::vector<TextField*> moreFields);
    // Runs at every tick: clears after more than an hour without activity.
    void inactivityCheck();

    // ---- Before and during an action ----
    // The checks of the password panel: `lengthMessage` when the trimmed password is shorter or
    // longer than allowed, else (when `withCheck`) the mismatch message when the trimmed check
    // differs from it; none when they pass.
    std::optional<std::string> passwordFailure(bool withCheck, std::string lengthMessage) const;
    // Starts a screen's action: the screen turns busy, `job` runs on the worker and `done` gets
    // its result (none when it threw) back on the user-interface thread. Meanwhile the password
    // fields are emptied if the toggle says so and the wait overlay shows `waitSubject`, with
    // progress and a "Cancel" button that calls `cancel` when one is given.
    template <class Result>
    void startAction(std::string_view waitSubject, std::function<Result()> job,
                     std::function<void(std::optional<Result>)> done,
                     std::function<void()> cancel = {}) {
        setBusy(true);
        toolkit::runInBackground<Result>(context_.worker, std::move(job), std::move(done));
        clearPasswordFieldsIfRequired();
        common_.showWait(context_, std::string(waitSubject), std::move(cancel));
    }

    // ---- Gestures ----
    void eyePress();
    void changeThisPress();
    void navPress(NavAction action);

    // ---- What the head shows ----
    std::vector<NavEntry> navEntries() const;
    // The how-to text stands below the navigation bar in the full-height layout only.
    bool showsHowToText() const { return !shortHeight_; }
    look::StyledText howToText() const;
    look::TextBand passwordNote() const;
    std::string_view toggleStatus() const;
    look::Colour toggleColour() const;
    look::ButtonFace changeThisFace() const;
    std::string_view eyeTooltip() const;

    // Heard after every change of what the head shows (flags, toggle, layout).
    Notifier changed;

private:
    std::string_view kindName() const;

    toolkit::Context& context_;
    const Common& common_;
    const toolkit::ScreenKind kind_;
    bool passwordHidden_ = true;
    bool busy_ = false;
    bool shortHeight_ = false;
    std::vector<TextField*> clearedWhenIdle_;
    std::unique_ptr<toolkit::PeriodicTimer> timer_;
};
