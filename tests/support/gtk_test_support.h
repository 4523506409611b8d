#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "display_required.h"
#include "gtk/app_frame.h"

// Helpers for the tests that drive the program's real widgets in their own process: the main
// loop run by hand, widgets found by their accessible names, and a window holding the
// application frame. The library's main() opens GTK on the display of the test run; without a
// display the tests skip.
namespace gtk_test {

// Whether GTK could open a display.
bool haveDisplay();

// Runs the main loop until `done` holds or `seconds` have passed; returns `done()`.
bool pumpUntil(const std::function<bool()>& done, double seconds = 20);

// Handles what is pending, three times over with a short pause between.
void pump();

std::string nameOf(Gtk::Widget& widget);

// Every widget below `root` (including `root`) that is drawn, in tree order.
void collect(Gtk::Widget& root, std::vector<Gtk::Widget*>& out);

// Every drawn widget below `root` of type W with that accessible name.
template <class W>
std::vector<W*> findAll(Gtk::Widget& root, const std::string& name) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    std::vector<W*> found;
    for (auto* widget : all) {
        auto* typed = dynamic_cast<W*>(widget);
        if (typed && nameOf(*widget) == name) found.push_back(typed);
    }
    return found;
}

// The one drawn widget of type W with that name; throws unless there is exactly one.
template <class W>
W& find(Gtk::Widget& root, const std::string& name) {
    auto found = findAll<W>(root, name);
    if (found.size() != 1) {
        throw std::runtime_error("expected one widget named \"" + name + "\", found " +
                                 std::to_string(found.size()));
    }
    return *found.front();
}

// Whether a drawn label below `root` shows exactly `text`.
bool hasLabel(Gtk::Widget& root, const std::string& text);

// Makes the window the one the keyboard types into, as a window manager does when it activates
// it, and has it show the focus as after keyboard use.
void giveKeyboardFocus(Gtk::Window& window);

// A key press and its release on the window, through GTK's event handling, as the keyboard
// sends them (`keyval` with `modifiers` held). Handles nothing else that is pending.
void pressKey(Gtk::Window& window, guint keyval, guint modifiers = 0);

// The desktop's folder chooser once it is open (the main loop runs meanwhile); null when none
// opened.
GtkFileChooser* openFileChooser();

// The accessible name of the control that holds the keyboard focus in the window ("(none)").
std::string focusedName(Gtk::Window& window);

// A screen reader reading this process's accessibility tree from a process of its own
// (screen_reader_client.py: Orca's events listened to, each source read, the whole tree walked
// five times a second) while the test runs the main loop; ended when it goes. Needs the
// accessibility bus (the tests run inside dbus-run-session) and pyatspi.
class ScreenReader {
public:
    ScreenReader();
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;
    // Whether it reads the tree; else why not.
    bool listening() const { return listening_; }
    const std::string& said() const { return said_; }

private:
    GPid pid_ = 0;
    int output_ = -1;
    bool listening_ = false;
    std::string said_;
};

// Ends a test that needs a screen reader when none could attach: a failure in CI, a skip
// elsewhere.
#define REQUIRE_SCREEN_READER(reader)                                                   \
    do {                                                                                \
        if (!(reader).listening()) {                                                    \
            if (ciRun()) FAIL() << "no screen reader in a CI run: " << (reader).said(); \
            GTEST_SKIP() << "no screen reader: " << (reader).said();                    \
        }                                                                               \
    } while (0)

// The application frame in a window of its own, 1280 x 720 at first, passwords cleared on
// action and no wait for the wait overlay.
struct AppWindowTest : testing::Test {
    std::unique_ptr<Gtk::Window> window;
    AppFrame* frame = nullptr;

    void SetUp() override;
    void TearDown() override;
    // Replaces the window by a new one of that size.
    void openWindow(int width, int height);
    Gtk::Button& button(const std::string& name) { return find<Gtk::Button>(*frame, name); }
};

}  // namespace gtk_test
