#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <openssl/crypto.h>

#include "display_required.h"
#include "gtk/dialog_layer.h"
#include "gtk/gtk_toolkit.h"
#include "gtk/text_screen.h"
#include "gtk_test_support.h"
#include "pelvar/secure.h"
#include "process_values.h"

namespace {

using namespace gtk_test;

std::string textOf(Gtk::TextView& view) {
    return view.get_buffer()->get_text().raw();
}

struct GtkTextScreen : AppWindowTest {
    TextFunctionsState& state() { return dynamic_cast<TextScreen&>(frame->screen()).state(); }
    Gtk::Entry& entry(const std::string& name) { return find<Gtk::Entry>(*frame, name); }
    Gtk::TextView& text(const std::string& name) { return find<Gtk::TextView>(*frame, name); }
    Gtk::Entry& password() { return entry("Password - use strong passwords unique to the app"); }
    Gtk::Entry& check() { return entry("Encrypt password check"); }
    // The body text of the topmost dialog.
    std::string dialogText() {
        std::vector<Gtk::Widget*> all;
        collect(*frame, all);
        std::string last;
        for (auto* widget : all) {
            if (!dynamic_cast<DialogLayer*>(widget)) continue;
            std::vector<Gtk::Widget*> inside;
            collect(*widget, inside);
            for (auto* w : inside) {
                if (auto* label = dynamic_cast<Gtk::Label*>(w); label && label->get_line_wrap())
                    last = label->get_text();
            }
        }
        return last;
    }
};

TEST_F(GtkTextScreen, FieldsAndButtonsCarryTheirAccessibleNames) {
    for (const char* name : {"File Functions", "How to use", "About, Important!", "Change This",
                             "Encrypt", "Decrypt", "Clear & Paste", "Copy", "Show passwords"}) {
        EXPECT_FALSE(findAll<Gtk::Button>(*frame, name).empty()) << name;
    }
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Clear").size(), 2u);
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Show passwords").size(), 2u);
    EXPECT_NO_THROW(password());
    EXPECT_NO_THROW(check());
    EXPECT_NO_THROW(text("Input"));
    EXPECT_NO_THROW(text("Output"));
}

TEST_F(GtkTextScreen, TypingReachesTheStateAndTheStateReachesTheWidgets) {
    auto hints = findAll<Gtk::Label>(*frame, "Enter or paste text to be encrypted / decrypted.");
    ASSERT_EQ(hints.size(), 1u);
    password().set_text("typed password");
    text("Input").get_buffer()->set_text("typed input");
    EXPECT_EQ(state().head.password.text(), "typed password");
    EXPECT_EQ(state().input.text(), "typed input");
    EXPECT_FALSE(hints[0]->get_visible());
    state().output.setText("from the program");
    EXPECT_EQ(textOf(text("Output")), "from the program");
    auto clears = findAll<Gtk::Button>(*frame, "Clear");  // the input's, then the output's
    clears[0]->clicked();
    EXPECT_EQ(textOf(text("Input")), "");
    EXPECT_TRUE(hints[0]->get_visible());
    EXPECT_EQ(textOf(text("Output")), "from the program");
    clears[1]->clicked();
    EXPECT_EQ(textOf(text("Output")), "");
}

TEST_F(GtkTextScreen, ThePasswordEntriesKeepTheirTextOnTheSecureHeapAsTheirFieldsDo) {
    ASSERT_NE(pelvar::startSecureHeap(), pelvar::SecureHeap::absent);
    const std::string typed = "üße X😀 Welt";
    for (Gtk::Entry* entry : {&password(), &check()}) {
        GtkEditable* editable = GTK_EDITABLE(entry->gobj());
        gint position = 0;
        gtk_editable_insert_text(editable, "Grüße 😀 Welt", -1, &position);
        position = 6;
        gtk_editable_insert_text(editable, "X", -1, &position);
        gtk_editable_delete_text(editable, 0, 2);
        GtkEntryBuffer* buffer = gtk_entry_get_buffer(entry->gobj());
        EXPECT_STREQ(G_OBJECT_TYPE_NAME(buffer), "BrimsoletSecureBuffer");
        EXPECT_EQ(std::string(gtk_entry_buffer_get_text(buffer)), typed);
        EXPECT_EQ(gtk_entry_buffer_get_bytes(buffer), typed.size());
        EXPECT_EQ(gtk_entry_buffer_get_length(buffer), 11u);
        EXPECT_TRUE(CRYPTO_secure_allocated(gtk_entry_buffer_get_text(buffer)));
    }
    EXPECT_EQ(state().head.password.text(), typed);
    EXPECT_EQ(state().head.check.text(), typed);
    EXPECT_TRUE(CRYPTO_secure_allocated(state().head.password.text().data()));

    state().head.password.setText("from the program");
    EXPECT_EQ(password().get_text(), "from the program");
    state().head.password.clear();
    EXPECT_EQ(gtk_entry_buffer_get_bytes(gtk_entry_get_buffer(password().gobj())), 0u);
    EXPECT_EQ(check().get_text(), typed);
}

TEST_F(GtkTextScreen, EyeButtonsRevealAndHideBothFields) {
    EXPECT_FALSE(password().get_visibility());
    EXPECT_FALSE(check().get_visibility());
    EXPECT_EQ(password().get_invisible_char(), gunichar(0x2022));
    findAll<Gtk::Button>(*frame, "Show passwords")[1]->clicked();  // the check field's eye
    EXPECT_TRUE(password().get_visibility());
    EXPECT_TRUE(check().get_visibility());
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Hide passwords").size(), 2u);
    findAll<Gtk::Button>(*frame, "Hide passwords")[0]->clicked();
    EXPECT_FALSE(password().get_visibility());
}

TEST_F(GtkTextScreen, AFailedCheckShowsItsMessageAndOkClosesItWithActivity) {
    password().set_text("short");
    text("Input").get_buffer()->set_text("x");
    button("Encrypt").clicked();
    ASSERT_EQ(frame->openDialogs(), 1u);
    EXPECT_EQ(dialogText(), "Password min length is 16, max length is 100.");
    EXPECT_FALSE(frame->screen().widget().get_sensitive());
    process_values::setLastActivity(0);
    button("OK").clicked();
    EXPECT_EQ(frame->openDialogs(), 0u);
    EXPECT_GT(process_values::lastActivity(), 0);
    EXPECT_TRUE(frame->screen().widget().get_sensitive());
}

TEST_F(GtkTextScreen, EncryptRunsBesideTheWindowAndDecryptGivesTheTextBack) {
    const std::string pw = "0123456789abcdefXYZ";
    password().set_text(pw);
    check().set_text(pw);
    text("Input").get_buffer()->set_text("  a secret line\n");
    button("Encrypt").clicked();
    EXPECT_TRUE(state().busy());
    EXPECT_EQ(frame->openDialogs(), 1u);
    EXPECT_EQ(password().get_text(), "");                            // cleared on action
    EXPECT_EQ(findAll<Gtk::Label>(*frame, "brimsolet").size(), 1u);  // the wait overlay
    ASSERT_TRUE(pumpUntil([&] { return !state().busy(); }, 60));
    EXPECT_EQ(frame->openDialogs(), 0u);
    const std::string encrypted = textOf(text("Output"));
    EXPECT_NE(encrypted.find("have_a_nice_day="), std::string::npos) << encrypted;

    // Through the clipboard into the input, then back.
    button("Copy").clicked();
    button("Clear & Paste").clicked();
    ASSERT_TRUE(pumpUntil([&] { return textOf(text("Input")) == encrypted; }));
    password().set_text(pw);
    button("Decrypt").clicked();
    ASSERT_TRUE(pumpUntil([&] { return !state().busy(); }, 60));
    EXPECT_EQ(textOf(text("Output")), "a secret line");
    EXPECT_EQ(frame->openDialogs(), 0u);
}

TEST_F(GtkTextScreen, TheFileScreenReplacesThisOneAndTheToggleCarriesOver) {
    password().set_text("left behind");
    button("File Functions").clicked();
    pump();
    EXPECT_EQ(dynamic_cast<TextScreen*>(&frame->screen()), nullptr);
    EXPECT_EQ(password().get_text(), "");
    button("Change This").clicked();
    button("Text Functions").clicked();
    pump();
    ASSERT_NE(dynamic_cast<TextScreen*>(&frame->screen()), nullptr);
    EXPECT_EQ(password().get_text(), "");
    EXPECT_EQ(state().head.password.text(), "");
    EXPECT_EQ(findAll<Gtk::Label>(*frame, "Passwords not cleared on action").size(), 1u);
}

TEST_F(GtkTextScreen, AboutScrollsAndAClickOutsideClosesIt) {
    button("About, Important!").clicked();
    ASSERT_EQ(frame->openDialogs(), 1u);
    pump();
    std::vector<Gtk::Widget*> all;
    collect(*frame, all);
    Gtk::ScrolledWindow* scroller = nullptr;
    DialogLayer* layer = nullptr;
    for (auto* widget : all) {
        if (auto* l = dynamic_cast<DialogLayer*>(widget)) layer = l;
        if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(widget); s && layer) scroller = s;
    }
    ASSERT_NE(scroller, nullptr);
    auto adjustment = scroller->get_vadjustment();
    EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size() + 100);
    EXPECT_LE(scroller->get_allocated_height(), 720);

    process_values::setLastActivity(0);
    GdkEventButton press{};
    press.type = GDK_BUTTON_PRESS;
    press.button = 1;
    press.window = layer->get_window()->gobj();
    gboolean handled = FALSE;
    g_signal_emit_by_name(layer->gobj(), "button-press-event", &press, &handled);
    EXPECT_EQ(frame->openDialogs(), 0u);
    EXPECT_EQ(process_values::lastActivity(), 0);
}

// Every button and field lies inside the window, from the smallest size to full HD.
TEST_F(GtkTextScreen, NothingIsClippedAtAnyWindowSize) {
    for (auto [width, height] :
         {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{700, 700}}) {
        window.reset();
        openWindow(width, height);
        pump();
        int w = 0, h = 0;
        window->get_size(w, h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        EXPECT_EQ(state().head.shortHeight(), height < 800);
        std::vector<Gtk::Widget*> all;
        collect(*frame, all);
        int checked = 0;
        for (auto* widget : all) {
            if (!dynamic_cast<Gtk::Button*>(widget) && !dynamic_cast<Gtk::Entry*>(widget) &&
                !dynamic_cast<Gtk::TextView*>(widget))
                continue;
            int x = 0, y = 0;
            ASSERT_TRUE(widget->translate_coordinates(*window, 0, 0, x, y));
            const auto a = widget->get_allocation();
            EXPECT_GE(x, 0) << nameOf(*widget);
            EXPECT_GE(y, 0) << nameOf(*widget);
            EXPECT_LE(x + a.get_width(), width) << nameOf(*widget);
            EXPECT_LE(y + a.get_height(), height) << nameOf(*widget);
            ++checked;
        }
        EXPECT_GE(checked, 14);
        EXPECT_GE(text("Input").get_allocated_height(), 100);
        EXPECT_GE(text("Output").get_allocated_height(), 100);
    }
}

TEST(GtkToolkit, WorkerHandsResultsBackOnTheMainThreadEvenAfterAFailure) {
    REQUIRE_DISPLAY(haveDisplay());
    gtk_toolkit::ThreadWorker worker;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id jobThread, doneThread;
    int done = 0;
    toolkit::runInBackground<int>(
        worker,
        [&] {
            jobThread = std::this_thread::get_id();
            return 42;
        },
        [&](std::optional<int> result) {
            doneThread = std::this_thread::get_id();
            EXPECT_EQ(result, 42);
            ++done;
        });
    toolkit::runInBackground<int>(
        worker, []() -> int { throw std::runtime_error("lost"); },
        [&](std::optional<int> result) {
            EXPECT_FALSE(result);
            ++done;
        });
    EXPECT_EQ(done, 0);  // never inside start()
    ASSERT_TRUE(pumpUntil([&] { return done == 2; }));
    EXPECT_NE(jobThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
}

TEST(GtkToolkit, TimersTickUntilTheirHandleGoes) {
    REQUIRE_DISPLAY(haveDisplay());
    gtk_toolkit::GlibTimers timers;
    int ticks = 0;
    auto timer = timers.startPeriodic(10, [&] { ++ticks; });
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    timer.reset();
    const int stopped = ticks;
    pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(ticks, stopped);
}

}  // namespace
