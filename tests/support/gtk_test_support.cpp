/*
 * Drives real GTK widgets from inside the test process, turning the default main context by hand.
 * main tries the display once and records the outcome, which AppWindowTest checks before it builds
 * a window. Input goes in as synthetic GDK events, and pumpUntil or pump then gives handlers and
 * redraws their turn. The searches by name and by label both rest on the tree walk in collect.
 * ScreenReader starts a second process that queries this one, so waiting for it has to keep the
 * loop running.
 */
#include "gtk_test_support.h"

#include "display_required.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include "process_values.h"

namespace gtk_test {

namespace {

bool displayOpened = false;

}  // namespace

bool haveDisplay() {
    return displayOpened;
}

// `done` is tested before the deadline, so a condition that already holds returns true without
// running the loop, even with 0 seconds. Iterations do not block; the 5 ms sleep comes only when
// nothing was dispatched, which keeps the wait from spinning.
bool pumpUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto context = Glib::MainContext::get_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void pump() {
    auto context = Glib::MainContext::get_default();
    // Later passes pick up work that arrives after the queue has run dry, such as short timeouts.
    for (int i = 0; i < 3; ++i) {
        while (context->pending()) context->iteration(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string nameOf(Gtk::Widget& widget) {
    auto accessible = widget.get_accessible();
    return accessible ? accessible->get_name().raw() : std::string();
}

void collect(Gtk::Widget& root, std::vector<Gtk::Widget*>& out) {
    // A hidden widget cuts off its whole subtree, so children whose own visible flag is set are
    // left out too.
    if (!root.get_visible()) return;
    out.push_back(&root);
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (auto* child : container->get_children()) collect(*child, out);
    }
}

bool hasLabel(Gtk::Widget& root, const std::string& text) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    for (auto* widget : all) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        if (label && label->get_text() == text) return true;
    }
    return false;
}

void giveKeyboardFocus(Gtk::Window& window) {
    GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
    // gdk_event_free drops a reference on the event's window, so the event needs one of its own.
    event->focus_change.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->focus_change.send_event = TRUE;
    event->focus_change.in = TRUE;
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_send_focus_change(GTK_WIDGET(window.gobj()), event);
    gdk_event_free(event);
    window.set_focus_visible(true);
    pump();
}

void pressKey(Gtk::Window& window, guint keyval, guint modifiers) {
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(window.get_window()->gobj()));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifiers;
    event->key.keyval = keyval;
    // GTK's key bindings look keys up by their hardware code.
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    // The first key listed for the keyval is used. If the keymap has none, the hardware code and
    // group stay 0.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                          keyval, &keys, &count) &&
        count > 0) {
        event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
        event->key.group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    gdk_event_set_device(
        event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    // The copy holds its own window reference, so both events are freed.
    GdkEvent* release = gdk_event_copy(event);
    release->type = GDK_KEY_RELEASE;
    gtk_main_do_event(release);
    gdk_event_free(release);
    gdk_event_free(event);
}

std::string focusedName(Gtk::Window& window) {
    Gtk::Widget* focus = window.get_focus();
    return focus ? nameOf(*focus) : std::string("(none)");
}

GtkFileChooser* openFileChooser() {
    GtkFileChooser* found = nullptr;
    // Gives up after pumpUntil's default 20 seconds, leaving `found` null.
    pumpUntil([&] {
        for (auto* window : Gtk::Window::list_toplevels()) {
            if (window->get_visible() && GTK_IS_FILE_CHOOSER_DIALOG(window->gobj())) {
                found = GTK_FILE_CHOOSER(window->gobj());
            }
        }
        return found != nullptr;
    });
    return found;
}

ScreenReader::ScreenReader() {
    std::string pid = std::to_string(getpid());
    std::vector<char*> argv = {const_cast<char*>("/usr/bin/python3"),
                               const_cast<char*>(SCREEN_READER_CLIENT), pid.data(), nullptr};
    GError* error = nullptr;
    // On failure pid_ stays 0 and `said_` carries the reason. The child is left unreaped so that
    // the destructor can wait for it.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, nullptr, &output_, nullptr, &error)) {
        said_ = error->message;
        g_error_free(error);
        return;
    }
    // A blocking read would stop the main loop, and with it the answers the reader needs before it
    // can print its line.
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    // The main loop runs meanwhile: the reader asks this process for the tree as it starts.
    pumpUntil(
        [&] {
            char buffer[256];
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n > 0) said_.append(buffer, static_cast<std::size_t>(n));
            // With no data yet, read gives -1 and the wait goes on; 0 means the pipe was closed,
            // so no line can follow.
            return said_.find('\n') != std::string::npos || n == 0;
        },
        30);
    listening_ = said_.rfind("listening", 0) == 0;
    // A moment for the accessibility registry to hand the listeners on to this process.
    if (listening_) pumpUntil([] { return false; }, 1);
}

// The pid check matters beyond skipping work: kill with pid 0 would signal this process's whole
// group.
ScreenReader::~ScreenReader() {
    if (output_ >= 0) close(output_);
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
}

void AppWindowTest::SetUp() {
    REQUIRE_DISPLAY(haveDisplay());
    process_values::setClearOnAction(true);
    process_values::setWaitShown(false);
    openWindow(1280, 720);
}

void AppWindowTest::TearDown() {
    window.reset();
    pump();
}

void AppWindowTest::openWindow(int width, int height) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    // The window owns the managed frame, so `frame` is valid only as long as that window.
    frame = Gtk::manage(new AppFrame());
    window->add(*frame);
    window->show_all();
    pump();
}

}  // namespace gtk_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // gtk_init_check reports a missing display instead of exiting, which lets the tests decide. It
    // must run before RUN_ALL_TESTS, since SetUp reads the result.
    gtk_test::displayOpened = gtk_init_check(&argc, &argv);
    // No Gtk::Main object is created, so gtkmm's type wrapping has to be set up here.
    if (gtk_test::displayOpened) Gtk::Main::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
