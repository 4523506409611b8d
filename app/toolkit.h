#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "look.h"

// What the screens need from the user-interface toolkit, as small interfaces. The gtkmm views
// provide the real ones (app/gtk); tests provide fakes (a settable clock, timers ticked by hand,
// a worker run step by step). Every call and callback happens on the user-interface thread.
namespace toolkit {

enum class ScreenKind { Text, Files };

// The present time.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch.
    virtual std::int64_t nowMs() const = 0;
};

// A running periodic timer; destroying the handle cancels it.
class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
};

// Starts periodic timers; the first tick comes one period after the start.
class Timers {
public:
    virtual ~Timers() = default;
    virtual std::unique_ptr<PeriodicTimer> startPeriodic(std::int64_t periodMs,
                                                         std::function<void()> tick) = 0;
};

// Runs long work away from the user-interface thread.
class Worker {
public:
    virtual ~Worker() = default;
    // Runs `job` on a worker, then `done` on the user-interface thread. `done` never runs inside
    // start() itself, and it runs even when the job failed (threw), so the caller can always
    // leave its busy state. The job must own everything it touches.
    virtual void start(std::function<void()> job, std::function<void()> done) = 0;
};

// Runs `job` with the worker and hands its result to `done` on the user-interface thread; no
// result when the job threw.
template <class Result>
void runInBackground(Worker& worker, std::function<Result()> job,
                     std::function<void(std::optional<Result>)> done) {
    auto slot = std::make_shared<std::optional<Result>>();
    worker.start([slot, job = std::move(job)] { *slot = job(); },
                 [slot, done = std::move(done)] { done(std::move(*slot)); });
}

// The desktop's clipboard (the CLIPBOARD selection), plain text only. Texts pass as views, so
// that no copy of them is left behind on the way (they can be plaintext).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Asks for the clipboard's text; `received` gets none when it holds no text. The view lives
    // for the call only.
    virtual void requestText(std::function<void(std::optional<std::string_view>)> received) = 0;
    virtual void setText(std::string_view text) = 0;
    // The same for a secret text (a decrypted one): offered with the hint that password managers
    // give (the target x-kde-passwordManagerHint, "secret"), which asks clipboard histories to
    // leave it out (KDE's does; others may keep it anyway), held in storage that is wiped, and
    // taken off the clipboard when the window closes, if it is still there.
    virtual void setSecretText(std::string_view text) = 0;
};

// The window's present size in logical pixels.
class WindowSize {
public:
    virtual ~WindowSize() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
};

struct DialogButton {
    std::string label;
    int value = 0;
};

// A modal message dialog at the root of the window: optional title, a scrollable body and a row
// of buttons.
struct MessageDialog {
    std::string title = {};  // empty: no title
    look::StyledText body = {};
    std::vector<DialogButton> buttons = {};
    bool dismissible = false;  // whether a click outside the dialog closes it (Escape too)
    // The answer Escape gives on a dialog that a click outside does not close (its cancelling
    // button); none: Escape leaves such a dialog open.
    std::optional<int> cancelValue = std::nullopt;
    // What a screen reader calls the dialog; empty: its title.
    std::string name = {};
    // An alert is a message to acknowledge or answer; otherwise the dialog holds a text to read.
    bool alert = true;
    // Placed at the top of the window without dimming it further, so that the wait overlay
    // beneath (a running batch's progress) stays in view; otherwise centred over a dimmed window.
    bool atTop = false;
};

// How far the work behind a wait overlay has come, as the overlay shows it. Texts that are empty
// are not shown.
struct WaitProgress {
    std::string item;      // the item being worked on: "3 of 12: holiday.mov"
    double fraction = 0;   // of the whole work, from 0 to 1
    std::string amount;    // "1.2 GB of 3.4 GB"
    std::string timeLeft;  // "About 2 minutes left", once it can be told
    bool operator==(const WaitProgress&) const = default;
};

// The modal wait overlay: a spinner, a sentence and the program's name in coloured letters, on a
// black background; not dismissible. Work that can be followed shows its progress below the
// sentence, and work that can be stopped a "Cancel" button below the name.
struct WaitOverlay {
    std::string sentence;
    std::vector<look::ColouredLetter> name;
    double nameSize = 24;
    std::optional<WaitProgress> progress = std::nullopt;
};

// Opens and closes the modal dialogs that cover the whole window.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    // `answered` is called with a button's value when that button is pressed, or with none when
    // a dismissible dialog is clicked outside. It returns whether the dialog closes.
    virtual void openMessage(MessageDialog dialog,
                             std::function<bool(std::optional<int>)> answered) = 0;
    // Opens the wait overlay; with `cancel`, the overlay has a "Cancel" button that calls it
    // (and stays open: the work ends by itself). At most one wait overlay is open at a time.
    virtual void openWait(WaitOverlay overlay, std::function<void()> cancel) = 0;
    // Shows new progress on the open wait overlay; nothing when none is open.
    virtual void updateWait(const WaitProgress& progress) = 0;
    // Closes the wait overlay wherever it stands among the open dialogs, if one is open.
    virtual void closeWait() = 0;
    // Closes the topmost open dialog or overlay, if any.
    virtual void closeTopmost() = 0;
    // Runs `next` from the main loop once the window has drawn what the screens have changed so
    // far, texts that go into their fields in steps included; never inside this call.
    virtual void whenDrawn(std::function<void()> next) = 0;
    // Tells screen readers a short outcome (of work that has just ended), from the control that
    // holds the keyboard focus; nothing is shown.
    virtual void announce(const std::string& text) = 0;
};

// The desktop's folder chooser.
class FolderChooser {
public:
    virtual ~FolderChooser() = default;
    // Opens the chooser titled `title` (which says what the folder is chosen for) in
    // `startFolder` (or the nearest folder above it that exists; none: the user's home folder);
    // `chosen` gets the folder's path, or none when the user cancelled or no dialog could open.
    virtual void pickFolder(const std::string& title, const std::optional<std::string>& startFolder,
                            std::function<void(std::optional<std::string>)> chosen) = 0;
};

// File names as the desktop shows them, and the files that other programs hand over. A name is
// any bytes but "/" and NUL: the screens keep those bytes and hand them on unchanged; only what
// they show must be text.
class FileNames {
public:
    virtual ~FileNames() = default;
    // The text shown for a file name or path: the desktop's display name (a name that is valid
    // UTF-8 as it is; bytes that are no text replaced).
    virtual std::string displayName(std::string_view bytes) const = 0;
    // Valid UTF-8 for a text that carries names inside it (a batch report): every invalid
    // sequence replaced, everything else kept.
    virtual std::string displayText(std::string_view text) const = 0;
    // The local path that a file:// URI names (its escapes decoded into bytes), or none when the
    // URI names no file of this machine.
    virtual std::optional<std::string> localPathOfUri(std::string_view uri) const = 0;
    // What a program argument names, as "program FILE..." reads it: a URI (an argument that
    // begins with a scheme, "file:" or another) or a path, relative ones from
    // `workingDirectory`. None for a URI that names no local file.
    virtual std::optional<std::string> pathOfArgument(
        const std::string& argument, const std::string& workingDirectory) const = 0;
};

// Replaces the screen on display by a new screen of the given kind (the switch happens after the
// calling gesture has returned; the old screen is disposed), or closes the window.
class Navigator {
public:
    virtual ~Navigator() = default;
    virtual void showScreen(ScreenKind kind) = 0;
    // Closes the window, after the calling gesture has returned; the program then ends.
    virtual void closeWindow() = 0;
};

// Everything a screen reaches in the toolkit. Owned by the application frame (or a test); it
// outlives every screen.
struct Context {
    Clock& clock;
    Timers& timers;
    Worker& worker;
    Clipboard& clipboard;
    WindowSize& window;
    DialogHost& dialogs;
    FolderChooser& folders;
    Navigator& navigator;
    FileNames& names;
};

}  // namespace toolkit
