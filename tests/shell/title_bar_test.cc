// The choice between a header bar and the window manager's classic title bar.

#include <gtest/gtest.h>

#include "my_application.h"

namespace {

struct TitleBarCase {
    const char* description;
    gboolean is_x11;
    // Null when no window manager name is known.
    const char* window_manager;
    bool header_bar;
};

TEST(TitleBar, ChosenByBackendAndWindowManagerName) {
    // On X11 only the exact name "GNOME Shell" gives a header bar, so the longer "GNOME Shell 2"
    // does not; on another backend the name makes no difference.
    const TitleBarCase cases[] = {
        {"X11 under GNOME Shell", TRUE, "GNOME Shell", true},
        {"X11 under another window manager", TRUE, "Openbox", false},
        {"X11 with a name that only starts like GNOME Shell", TRUE, "GNOME Shell 2", false},
        {"X11 without a window manager name", TRUE, nullptr, false},
        {"another backend", FALSE, nullptr, true},
        {"another backend, whatever the name", FALSE, "Openbox", true},
    };
    for (const auto& c : cases) {
        // Comparing with FALSE turns the gboolean, an integer type, into a bool that can be
        // matched with the expected value.
        EXPECT_EQ(my_application_use_header_bar(c.is_x11, c.window_manager) != FALSE, c.header_bar)
            << c.description;
    }
}

}  // namespace
