/*
 * Drives the text screen through its real widgets and compares three views of it: what the widgets
 * show, what the screen's state holds, and what ATK tells screen readers. The fixture tests find
 * widgets by accessible name inside the frame, act on them with signals, clicks or key presses,
 * and run the main loop wherever an effect arrives later. Results of encrypting and decrypting are
 * handed over by that loop, so they are awaited with pumpUntil before they are read. Where it
 * matters whether an action counts as activity, the process-wide last-activity value is set to
 * zero first and read afterwards. The two tests that do without the fixture exercise the worker
 * thread and the timers directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtkmm/adjustment.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>
#include <gtkmm/togglebutton.h>
#include <openssl/crypto.h>

#include <pelvar/secure.h>
#include "display_required.h"
#include "gtk/dialog_layer.h"
#include "gtk/gtk_toolkit.h"
#include "gtk/text_screen.h"
#include "gtk_test_support.h"
#include "process_values.h"

namespace {

using namespace gtk_test;

// Includes hidden characters, as get_text() does by default, so it suits short texts; visibleText
// below leaves them out for texts that are split for showing. raw() gives the UTF-8 bytes, which
// makes comparisons exact to the byte.
std::string textOf(Gtk::TextView& view) {
    return view.get_buffer()->get_text().raw();
}

struct GtkTextScreen : AppWindowTest {
    // The cast to a reference throws std::bad_cast while another screen stands, so call this only
    // with the text screen in the frame. Call it again after a screen change instead of keeping
    // the reference.
    TextFunctionsState& state() { return dynamic_cast<TextScreen&>(frame->screen()).state(); }
    // This and the helpers below search the frame afresh on each call, so they find the widgets of
    // whichever screen stands now. A widget reference kept across a screen change may no longer be
    // valid.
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
                // A label that wraps is taken as body text; others are passed over. Each match
                // overwrites the one before, so the last wrapping label of the last layer listed
                // wins, and the result is empty when no dialog is open.
                if (auto* label = dynamic_cast<Gtk::Label*>(w); label && label->get_line_wrap())
                    last = label->get_text();
            }
        }
        return last;
    }
};

TEST_F(GtkTextScreen, FieldsAndButtonsCarryTheirAccessibleNames) {
    for (const char* name :
         {"File Functions", "How to use", "About, Important!", "Change This", "Encrypt", "Decrypt",
          "Clear & Paste", "Copy", "Show password", "Show password check"}) {
        // Presence is enough here; the names that must belong to exactly one button are counted
        // separately below.
        EXPECT_FALSE(findAll<Gtk::Button>(*frame, name).empty()) << name;
    }
    // The two "Clear" buttons are told apart by name.
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Clear input").size(), 1u);
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Clear output").size(), 1u);
    // Both names above begin with "Clear", so an empty result here also shows that findAll
    // compares whole names, not beginnings.
    EXPECT_TRUE(findAll<Gtk::Button>(*frame, "Clear").empty());
    // Each eye button is named by the field beside it.
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Show password").size(), 1u);
    EXPECT_EQ(findAll<Gtk::Button>(*frame, "Show password check").size(), 1u);
    EXPECT_NO_THROW(password());
    EXPECT_NO_THROW(check());
    EXPECT_NO_THROW(text("Input"));
    EXPECT_NO_THROW(text("Output"));
}

TEST_F(GtkTextScreen, TypingReachesTheStateAndTheStateReachesTheWidgets) {
    // Looked up before anything is typed, and the pointer is kept: the same label has to be seen
    // hiding when text arrives and coming back when the field is cleared.
    auto hints = findAll<Gtk::Label>(*frame, "Enter or paste text to be encrypted / decrypted.");
    ASSERT_EQ(hints.size(), 1u);
    password().set_text("typed password");
    text("Input").get_buffer()->set_text("typed input");
    // Read with no turn of the main loop in between: the state follows the widgets within the
    // change itself, and so does the output view after setText below.
    EXPECT_EQ(state().head.password.text(), "typed password");
    EXPECT_EQ(state().input.text(), "typed input");
    EXPECT_FALSE(hints[0]->get_visible());
    state().output.setText("from the program");
    EXPECT_EQ(textOf(text("Output")), "from the program");
    button("Clear input").clicked();
    EXPECT_EQ(textOf(text("Input")), "");
    EXPECT_TRUE(hints[0]->get_visible());
    // Each clear button must empty its own field alone, so the output still has its text until its
    // own button is clicked.
    EXPECT_EQ(textOf(text("Output")), "from the program");
    button("Clear output").clicked();
    EXPECT_EQ(textOf(text("Output")), "");
}

TEST_F(GtkTextScreen, ThePasswordEntriesKeepTheirTextOnTheSecureHeapAsTheirFieldsDo) {
    // Without a secure heap, OpenSSL's secure allocation falls back to the ordinary one and
    // CRYPTO_secure_allocated reports false, so the checks below would fail for a reason that has
    // nothing to do with the entries.
    ASSERT_NE(pelvar::startSecureHeap(), pelvar::SecureHeap::absent);
    // What the three edits below leave. "Grüße 😀 Welt" has 12 characters; X goes in at position 6,
    // just before the emoji, making 13; deleting positions 0 to 2 drops "Gr" and leaves 11. In
    // UTF-8 that is 16 bytes, since ü and ß take 2 each and the emoji takes 4.
    const std::string typed = "üße X😀 Welt";
    for (Gtk::Entry* entry : {&password(), &check()}) {
        GtkEditable* editable = GTK_EDITABLE(entry->gobj());
        // Positions count characters, not bytes: a buffer that mixed them up would cut ü or ß in
        // half at position 6. The insert call moves the position past the new text, hence the new
        // assignment before the second insert.
        gint position = 0;
        gtk_editable_insert_text(editable, "Grüße 😀 Welt", -1, &position);
        position = 6;
        gtk_editable_insert_text(editable, "X", -1, &position);
        gtk_editable_delete_text(editable, 0, 2);
        GtkEntryBuffer* buffer = gtk_entry_get_buffer(entry->gobj());
        // The type name proves that the entry uses the custom buffer and not GTK's own
        // GtkEntryBuffer, whose text would lie in ordinary memory.
        EXPECT_STREQ(G_OBJECT_TYPE_NAME(buffer), "BrimsoletLockedBuffer");
        EXPECT_EQ(std::string(gtk_entry_buffer_get_text(buffer)), typed);
        EXPECT_EQ(gtk_entry_buffer_get_bytes(buffer), typed.size());
        EXPECT_EQ(gtk_entry_buffer_get_length(buffer), 11u);
        EXPECT_TRUE(CRYPTO_secure_allocated(gtk_entry_buffer_get_text(buffer)));
    }
    EXPECT_EQ(state().head.password.text(), typed);
    EXPECT_EQ(state().head.check.text(), typed);
    // The state's copy of the password has to lie on the secure heap too, not only the one inside
    // the widget.
    EXPECT_TRUE(CRYPTO_secure_allocated(state().head.password.text().data()));

    // The other direction: a change made in the state reaches the entry, and clearing one field
    // leaves the other with its text.
    state().head.password.setText("from the program");
    EXPECT_EQ(password().get_text(), "from the program");
    state().head.password.clear();
    EXPECT_EQ(gtk_entry_buffer_get_bytes(gtk_entry_get_buffer(password().gobj())), 0u);
    EXPECT_EQ(check().get_text(), typed);
}

TEST_F(GtkTextScreen, EyeButtonsRevealAndHideBothFields) {
    EXPECT_FALSE(password().get_visibility());
    EXPECT_FALSE(check().get_visibility());
    // U+2022 is the bullet, shown in place of each character while the field hides them.
    EXPECT_EQ(password().get_invisible_char(), gunichar(0x2022));
    // Each eye is a toggle named by its field, which keeps its name and tells its state: on
    // while the fields show their characters.
    auto& passwordEye = find<Gtk::ToggleButton>(*frame, "Show password");
    auto& checkEye = find<Gtk::ToggleButton>(*frame, "Show password check");
    auto pressed = [](Gtk::Widget& eye) {
        AtkObject* accessible = gtk_widget_get_accessible(eye.gobj());
        EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_TOGGLE_BUTTON);
        // ATK hands out a new reference to the state set, so it is released below once the flag
        // has been read.
        AtkStateSet* states = atk_object_ref_state_set(accessible);
        const bool on = atk_state_set_contains_state(states, ATK_STATE_CHECKED);
        g_object_unref(states);
        return on;
    };
    EXPECT_FALSE(pressed(passwordEye));
    EXPECT_FALSE(pressed(checkEye));
    // One eye has to switch both fields and the other eye as well; the second click comes from the
    // other eye to show that either of them can undo what its twin did.
    checkEye.clicked();  // the check field's eye
    pump();
    EXPECT_TRUE(password().get_visibility());
    EXPECT_TRUE(check().get_visibility());
    EXPECT_TRUE(pressed(passwordEye));
    EXPECT_TRUE(pressed(checkEye));
    passwordEye.clicked();
    pump();
    EXPECT_FALSE(password().get_visibility());
    EXPECT_FALSE(check().get_visibility());
    EXPECT_FALSE(pressed(passwordEye));
    EXPECT_FALSE(pressed(checkEye));
    EXPECT_EQ(nameOf(passwordEye), "Show password");
    EXPECT_EQ(nameOf(checkEye), "Show password check");
}

TEST_F(GtkTextScreen, AFailedCheckShowsItsMessageAndOkClosesItWithActivity) {
    // Five characters, under the minimum of 16, so "Encrypt" opens a message instead of starting
    // the worker.
    password().set_text("short");
    text("Input").get_buffer()->set_text("x");
    button("Encrypt").clicked();
    ASSERT_EQ(frame->openDialogs(), 1u);
    EXPECT_EQ(dialogText(), "Password min length is 16, max length is 100.");
    // The screen behind an open dialog is insensitive, so its controls cannot be used until the
    // dialog has closed.
    EXPECT_FALSE(frame->screen().widget().get_sensitive());
    // Zeroed so that any activity recorded by the click shows up as a value above zero. "OK"
    // counts as activity, unlike Escape or a click outside, which later tests check the same way.
    process_values::setLastActivity(0);
    button("OK").clicked();
    EXPECT_EQ(frame->openDialogs(), 0u);
    EXPECT_GT(process_values::lastActivity(), 0);
    EXPECT_TRUE(frame->screen().widget().get_sensitive());
}

TEST_F(GtkTextScreen, EncryptRunsBesideTheWindowAndDecryptGivesTheTextBack) {
    // 19 characters, within the accepted 16 to 100. The same text goes into the check field,
    // because encrypting compares the two.
    const std::string pw = "0123456789abcdefXYZ";
    password().set_text(pw);
    check().set_text(pw);
    text("Input").get_buffer()->set_text("  a secret line\n");
    button("Encrypt").clicked();
    // Holds right after the click however fast the worker is: its result is handled by the main
    // loop, which has not run since.
    EXPECT_TRUE(state().busy());
    EXPECT_EQ(frame->openDialogs(), 1u);
    EXPECT_EQ(password().get_text(), "");        // cleared on action
    EXPECT_TRUE(hasLabel(*frame, "brimsolet"));  // the wait overlay
    ASSERT_TRUE(pumpUntil([&] { return !state().busy(); }, 60));
    EXPECT_EQ(frame->openDialogs(), 0u);
    const std::string encrypted = textOf(text("Output"));
    EXPECT_NE(encrypted.find("have_a_nice_day="), std::string::npos) << encrypted;

    // Through the clipboard into the input, then back.
    button("Copy").clicked();
    button("Clear & Paste").clicked();
    // The clipboard's text arrives through the main loop, so the input is awaited here; decrypting
    // at once could work on an empty field.
    ASSERT_TRUE(pumpUntil([&] { return textOf(text("Input")) == encrypted; }));
    // The password went when "Encrypt" was pressed, so it has to be typed again before decrypting.
    password().set_text(pw);
    button("Decrypt").clicked();
    ASSERT_TRUE(pumpUntil([&] { return !state().busy(); }, 60));
    // The input was "  a secret line\n": the spaces in front and the line break at the end do not
    // survive the round trip, while the spaces inside do.
    EXPECT_EQ(textOf(text("Output")), "a secret line");
    EXPECT_EQ(frame->openDialogs(), 0u);
}

TEST_F(GtkTextScreen, TheFileScreenReplacesThisOneAndTheToggleCarriesOver) {
    password().set_text("left behind");
    button("File Functions").clicked();
    pump();
    // The pointer form of the cast gives null for a screen of another type, where state() would
    // throw.
    EXPECT_EQ(dynamic_cast<TextScreen*>(&frame->screen()), nullptr);
    // The file screen has a password field of the same accessible name, so password() finds that
    // one here; what was typed on the text screen must not turn up in it.
    EXPECT_EQ(password().get_text(), "");
    // Pressed on the file screen and checked on the text screen at the end: the setting outlives
    // the screens, while the passwords do not.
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
        // Counts a scroller only once a dialog layer has been met in the list, so a scrolled
        // window of the screen behind is not mistaken for the dialog's.
        if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(widget); s && layer) scroller = s;
    }
    ASSERT_NE(scroller, nullptr);
    auto adjustment = scroller->get_vadjustment();
    // The upper bound is the height of the whole content and the page size is the part in sight,
    // so more than 100 pixels have to lie out of sight.
    EXPECT_GT(adjustment->get_upper(), adjustment->get_page_size() + 100);
    EXPECT_LE(scroller->get_allocated_height(), 720);

    process_values::setLastActivity(0);
    // A made-up press of the main button, sent straight to the layer. The event is zeroed, so its
    // position is the corner 0, 0 of the layer's own window, away from the card.
    GdkEventButton press{};
    press.type = GDK_BUTTON_PRESS;
    press.button = 1;
    press.window = layer->get_window()->gobj();
    gboolean handled = FALSE;
    g_signal_emit_by_name(layer->gobj(), "button-press-event", &press, &handled);
    EXPECT_EQ(frame->openDialogs(), 0u);
    // Closing by a click outside leaves the value at zero, so it does not count as activity.
    EXPECT_EQ(process_values::lastActivity(), 0);
}

// The report of a batch of thousands of files opens whole: a body that long is shown in a text
// view that lays out only the lines in sight (a label laid all of it out again for each width it
// was asked about, holding the window for minutes), inside the layer's height, and scrolls; a
// short body stays a label.
TEST_F(GtkTextScreen, AReportOfTwentyThousandLinesOpensWholeAndScrolls) {
    std::string report;
    for (int i = 0; i < 20000; ++i) {
        report += "Encrypted file based on input written to /home/me/Фото 2026/part " +
                  std::to_string(i % 100) + "/写真 صورة " + std::to_string(i) + ".jpg.pelvar\n";
    }
    struct Case {
        std::string body;
        // Whether the body is expected in a text view; otherwise it is expected in a label.
        bool inTextView;
    };
    for (const Case& c :
         {Case{report, true}, Case{"Encrypted file based on input written to a\n", false}}) {
        Gtk::Window holder;
        holder.set_default_size(1280, 720);
        // Gtk::manage gives the layer to the container it is added to, so it goes with the holder
        // at the end of each round. The 600 is the height that the scroller must stay within
        // below.
        auto* layer = Gtk::manage(new DialogLayer(
            toolkit::MessageDialog{
                .title = "Report", .body = {{c.body}, {}}, .buttons = {{"OK", 1}}},
            600, [](std::optional<int>) {}));
        holder.add(*layer);
        holder.show_all();
        pump();
        std::vector<Gtk::Widget*> all;
        collect(*layer, all);
        Gtk::TextView* view = nullptr;
        Gtk::ScrolledWindow* scroller = nullptr;
        for (auto* widget : all) {
            if (auto* v = dynamic_cast<Gtk::TextView*>(widget)) view = v;
            if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(widget)) scroller = s;
        }
        ASSERT_NE(scroller, nullptr);
        EXPECT_LE(scroller->get_allocated_height(), 600);
        // Compares both ways: the long body must have a text view and the short one must not. The
        // short case is finished here, since the checks that follow need the view.
        ASSERT_EQ(view != nullptr, c.inTextView);
        if (!view) continue;
        // Compared inside EXPECT_TRUE so that a failure does not print two texts of more than a
        // megabyte each.
        EXPECT_TRUE(view->get_buffer()->get_text() == c.body);
        EXPECT_FALSE(view->get_editable());
        EXPECT_FALSE(view->get_can_focus());
        // A text view measures its lines bit by bit in idle time, so the content height grows
        // while the loop runs; ten pages are awaited rather than read at once.
        EXPECT_TRUE(pumpUntil([&] {
            auto adjustment = scroller->get_vadjustment();
            return adjustment->get_upper() > adjustment->get_page_size() * 10;
        }));
    }
}

// Every button and field lies inside the window, from the smallest size to full HD.
TEST_F(GtkTextScreen, NothingIsClippedAtAnyWindowSize) {
    for (auto [width, height] :
         {std::pair{1280, 720}, std::pair{1920, 1080}, std::pair{700, 700}}) {
        // The old window goes before the next one opens, so the searches below see the widgets of
        // the new size and none left over.
        window.reset();
        openWindow(width, height);
        pump();
        int w = 0, h = 0;
        // A window manager may give another size than the one asked for. The bounds below are
        // measured against the requested size, so the test stops here if the two differ.
        window->get_size(w, h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        // The layout switches at a height of 800: 720 and 700 are short, 1080 is not.
        EXPECT_EQ(state().head.shortHeight(), height < 800);
        std::vector<Gtk::Widget*> all;
        collect(*frame, all);
        // Counted so that the loop cannot pass by finding nothing to check.
        int checked = 0;
        for (auto* widget : all) {
            if (!dynamic_cast<Gtk::Button*>(widget) && !dynamic_cast<Gtk::Entry*>(widget) &&
                !dynamic_cast<Gtk::TextView*>(widget))
                continue;
            int x = 0, y = 0;
            // Gives the widget's top left corner in window coordinates. Adding its size gives the
            // far edges: a button at x = 600 that is 120 wide ends at 720, which passes in a
            // window 1280 wide and fails in one of 700.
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

// ---- Keyboard and screen readers ----

constexpr const char* passwordName = "Password - use strong passwords unique to the app";

// The role and name under which screen readers find the topmost dialog.
std::pair<AtkRole, std::string> announced(AppFrame& frame) {
    DialogLayer* layer = frame.topDialog();
    // A pair that no real dialog should match, so a comparison fails with a readable message
    // instead of going through a null layer.
    if (!layer) return {ATK_ROLE_INVALID, "(no dialog)"};
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(layer->card().gobj()));
    // ATK may return null for an object without a name, and a std::string cannot be built from
    // null.
    const char* name = atk_object_get_name(accessible);
    return {atk_object_get_role(accessible), name ? name : ""};
}

bool focusInsideTopDialog(Gtk::Window& window, AppFrame& frame) {
    Gtk::Widget* focus = window.get_focus();
    DialogLayer* layer = frame.topDialog();
    // is_ancestor asks whether its argument is an ancestor of the widget it is called on, so this
    // is true when the focus lies within the card. The card itself counts as well; no focus or no
    // dialog gives false.
    return focus && layer && (focus == &layer->card() || focus->is_ancestor(layer->card()));
}

TEST_F(GtkTextScreen, TheKeyboardStartsInThePasswordFieldOnEveryScreen) {
    giveKeyboardFocus(*window);
    EXPECT_EQ(focusedName(*window), passwordName);
    button("File Functions").clicked();
    ASSERT_TRUE(pumpUntil([&] { return !dynamic_cast<TextScreen*>(&frame->screen()); }));
    pump();
    EXPECT_EQ(focusedName(*window), passwordName);
    ASSERT_NE(window->get_focus(), nullptr);
    // Both screens name their password field alike, so the name alone could still be that of the
    // old screen's field. The ancestor check ties the focus to the screen now in the frame.
    EXPECT_TRUE(window->get_focus()->is_ancestor(frame->screen().widget()));
    button("Text Functions").clicked();
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<TextScreen*>(&frame->screen()); }));
    pump();
    EXPECT_EQ(focusedName(*window), passwordName);
    EXPECT_EQ(window->get_focus(), &password());
}

TEST_F(GtkTextScreen, TabVisitsEveryControlInReadingOrderAndShiftTabGoesBack) {
    giveKeyboardFocus(*window);
    // The password field stands at both ends, so the 18 entries make 17 presses that go once
    // round. "Clear output" after "Input" also means that Tab leaves a text view instead of typing
    // a tab character into it.
    const std::vector<std::string> order = {passwordName,
                                            "Show password",
                                            "Suggest a passphrase",
                                            "Encrypt password check",
                                            "Show password check",
                                            "Change This",
                                            "Encrypt",
                                            "Decrypt",
                                            "Clear input",
                                            "Clear & Paste",
                                            "Input",
                                            "Clear output",
                                            "Copy",
                                            "Output",
                                            "File Functions",
                                            "How to use",
                                            "About, Important!",
                                            passwordName};
    for (std::size_t i = 1; i < order.size(); ++i) {
        pressKey(*window, GDK_KEY_Tab);
        EXPECT_EQ(focusedName(*window), order[i]) << "Tab number " << i;
    }
    // Counts down to 1 and looks at i - 1, so the unsigned index never passes below zero. The
    // first press, at i = 17, goes back from the password field to "About, Important!".
    for (std::size_t i = order.size() - 1; i > 0; --i) {
        // GTK receives Shift+Tab as a key value of its own, ISO_Left_Tab, together with the shift
        // modifier; a plain Tab with shift would not be what a keyboard sends.
        pressKey(*window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
        EXPECT_EQ(focusedName(*window), order[i - 1]) << "Shift+Tab back to " << i - 1;
    }
    // The arrow keys in a field move its cursor, not the focus.
    pressKey(*window, GDK_KEY_Down);
    pressKey(*window, GDK_KEY_Up);
    EXPECT_EQ(focusedName(*window), passwordName);
}

TEST_F(GtkTextScreen, EnterAndSpacePressTheFocusedButton) {
    giveKeyboardFocus(*window);
    button("About, Important!").grab_focus();
    pressKey(*window, GDK_KEY_Return);
    pump();
    EXPECT_EQ(frame->openDialogs(), 1u);
    pressKey(*window, GDK_KEY_space);  // on "OK"
    pump();
    EXPECT_EQ(frame->openDialogs(), 0u);
}

TEST_F(GtkTextScreen, DialogsAreAlertsOrDialogsNamedByTheirTitles) {
    struct Case {
        const char* opener;
        AtkRole role;
        std::string name;
    };
    // "Encrypt" is clicked with an empty password, so it fails the length check and opens a
    // message. That is an alert named by its message, while the two help texts are plain dialogs
    // named by their titles.
    const Case cases[] = {
        {"Encrypt", ATK_ROLE_ALERT, "Password min length is 16, max length is 100."},
        {"About, Important!", ATK_ROLE_DIALOG, "About, Important!"},
        {"How to use", ATK_ROLE_DIALOG, "How to use"},
    };
    for (const auto& c : cases) {
        button(c.opener).clicked();
        pump();
        ASSERT_EQ(frame->openDialogs(), 1u) << c.opener;
        EXPECT_EQ(announced(*frame), std::make_pair(c.role, c.name)) << c.opener;
        button("OK").clicked();
        pump();
    }
    // The text itself is a label inside the dialog, which screen readers read out.
    button("Encrypt").clicked();
    EXPECT_TRUE(
        hasLabel(frame->topDialog()->card(), "Password min length is 16, max length is 100."));
}

TEST_F(GtkTextScreen, TheFocusGoesIntoEachDialogAndBackWhenItCloses) {
    giveKeyboardFocus(*window);
    for (const char* opener : {"About, Important!", "How to use", "Encrypt"}) {
        // The opener gets the focus first and is pressed by key, so there is a known place for the
        // focus to return to when the dialog closes.
        button(opener).grab_focus();
        pressKey(*window, GDK_KEY_Return);
        pump();
        ASSERT_EQ(frame->openDialogs(), 1u) << opener;
        EXPECT_TRUE(focusInsideTopDialog(*window, *frame)) << opener;
        EXPECT_EQ(focusedName(*window), "OK") << opener;
        pressKey(*window, GDK_KEY_Escape);
        pump();
        EXPECT_EQ(frame->openDialogs(), 0u) << opener;
        EXPECT_EQ(focusedName(*window), opener);
    }
}

TEST_F(GtkTextScreen, EscapeClosesWhatAClickOutsideClosesWithoutCountingAsActivity) {
    giveKeyboardFocus(*window);
    for (const char* opener : {"About, Important!", "How to use", "Encrypt"}) {
        button(opener).clicked();
        pump();
        ASSERT_EQ(frame->openDialogs(), 1u) << opener;
        // Zeroed after the dialog has opened, so that opening it cannot blur the result: what is
        // read below comes from Escape alone.
        process_values::setLastActivity(0);
        pressKey(*window, GDK_KEY_Escape);
        EXPECT_EQ(frame->openDialogs(), 0u) << opener;
        EXPECT_EQ(process_values::lastActivity(), 0) << opener;
        pump();
    }
}

TEST_F(GtkTextScreen, TheWaitOverlayIsAnAlertThatTakesTheFocusAndIgnoresEscape) {
    giveKeyboardFocus(*window);
    const std::string pw = "0123456789abcdefXYZ";
    password().set_text(pw);
    check().set_text(pw);
    text("Input").get_buffer()->set_text("a secret line");
    button("Encrypt").grab_focus();
    pressKey(*window, GDK_KEY_Return);
    // Until the worker's result is handled, the overlay stands.
    ASSERT_TRUE(state().busy());
    ASSERT_EQ(frame->openDialogs(), 1u);
    EXPECT_EQ(announced(*frame), std::make_pair(ATK_ROLE_ALERT, std::string("Please wait the text "
                                                                            "is being encrypted / "
                                                                            "decrypted")));
    EXPECT_TRUE(focusInsideTopDialog(*window, *frame));
    // Its logo is drawn, not read: no name, and not a label that a reader reads with the alert.
    std::vector<Gtk::Widget*> inside;
    collect(frame->topDialog()->card(), inside);
    int logos = 0;
    for (auto* widget : inside) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        if (label == nullptr || label->get_text() != "brimsolet") continue;
        ++logos;
        AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(label->gobj()));
        // A label's accessible name is its text unless another is set, so an empty name here has
        // to have been given on purpose.
        EXPECT_STREQ(atk_object_get_name(accessible), "");
        EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_FILLER);
    }
    // Exactly one logo must have been met; otherwise the two checks in the loop might never have
    // run.
    EXPECT_EQ(logos, 1);
    // Escape closes the other dialogs, but this one has to stay as long as the work runs, or the
    // screen behind could be used in the middle of it.
    pressKey(*window, GDK_KEY_Escape);
    EXPECT_EQ(frame->openDialogs(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return !state().busy(); }, 60));
    pump();
    EXPECT_EQ(frame->openDialogs(), 0u);
    EXPECT_EQ(focusedName(*window), "Encrypt");
}

TEST_F(GtkTextScreen, TheAboutTextScrollsWithTheKeyboard) {
    giveKeyboardFocus(*window);
    button("About, Important!").grab_focus();
    pressKey(*window, GDK_KEY_Return);
    pump();
    std::vector<Gtk::Widget*> inside;
    collect(frame->topDialog()->card(), inside);
    Gtk::ScrolledWindow* scroller = nullptr;
    for (auto* w : inside) {
        if (auto* s = dynamic_cast<Gtk::ScrolledWindow*>(w)) scroller = s;
    }
    ASSERT_NE(scroller, nullptr);
    auto adjustment = scroller->get_vadjustment();
    // The greatest value the adjustment can take: with content 1500 high and a page of 500,
    // scrolling ends at 1000. "End" has to land exactly there.
    const double last = adjustment->get_upper() - adjustment->get_page_size();
    ASSERT_GT(last, 100);
    EXPECT_EQ(adjustment->get_value(), 0);
    pressKey(*window, GDK_KEY_Down);
    const double oneStep = adjustment->get_value();
    EXPECT_GT(oneStep, 0);
    pressKey(*window, GDK_KEY_Page_Down);
    // A page step has to be clearly more than a line step: over half a page further than where the
    // Down key left it.
    EXPECT_GT(adjustment->get_value(), oneStep + adjustment->get_page_size() / 2);
    pressKey(*window, GDK_KEY_End);
    EXPECT_EQ(adjustment->get_value(), last);
    pressKey(*window, GDK_KEY_Page_Up);
    EXPECT_LT(adjustment->get_value(), last);
    pressKey(*window, GDK_KEY_Home);
    EXPECT_EQ(adjustment->get_value(), 0);
    EXPECT_EQ(focusedName(*window), "OK");  // the keys scrolled; the focus stayed
}

TEST_F(GtkTextScreen, ANavigationEntryKeepsTheFocusWhenTheLayoutChanges) {
    giveKeyboardFocus(*window);
    // Focuses a button that the taller layout does not have, so the focus has to move to a
    // neighbour instead of getting lost.
    button("How to use").grab_focus();
    window->resize(1280, 900);  // the full-height layout has no "How to use"
    ASSERT_TRUE(pumpUntil([&] { return !state().head.shortHeight(); }));
    pump();
    EXPECT_EQ(focusedName(*window), "About, Important!");
    window->resize(1280, 720);
    ASSERT_TRUE(pumpUntil([&] { return state().head.shortHeight(); }));
    pump();
    // Shrinking the window brings "How to use" back, but the focus stays where it is: a layout
    // change moves it only when its own button goes.
    EXPECT_EQ(focusedName(*window), "About, Important!");
}

// ---- Long texts ----

// Base64 characters without spaces or line breaks, as an encrypted text has them.
std::string base64Like(std::size_t size) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // A fixed seed gives the same text on every run, so a failure can be repeated. The
    // multiplication wraps around, which is well defined for unsigned. The upper bits pick the
    // character because the lowest bits of such a generator repeat quickly: the first step gives
    // 3554416254, shifted by 16 that is 54236, modulo 64 it is 28, so the text begins with "c".
    unsigned seed = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245 + 12345;
        text += alphabet[(seed >> 16) % 64];
    }
    return text;
}

std::string visibleText(Gtk::TextView& view) {
    // The argument false leaves out hidden characters, such as the breaks put into long texts for
    // showing, so this is the text as the user means it.
    return view.get_buffer()->get_text(false).raw();
}

// Runs the main loop until the view's height has stayed the same for a while (laid out).
void waitUntilLaidOut(Gtk::TextView& view) {
    auto adjustment = view.get_vadjustment();
    // No real height is negative, so the first reading never counts as unchanged. Five equal
    // comparisons in a row are needed, and any change starts the count again. If the wait runs
    // out, the function returns all the same, without a failure.
    double height = -1;
    int same = 0;
    pumpUntil([&] {
        pump();
        same = adjustment->get_upper() == height ? same + 1 : 0;
        height = adjustment->get_upper();
        return same >= 5;
    });
}

TEST_F(GtkTextScreen, ALongEncryptedTextWrapsWithinTheFieldAndCopiesExactly) {
    const std::string encrypted = base64Like(1'000'000) + "==";
    state().output.setText(encrypted);
    Gtk::TextView& view = text("Output");
    waitUntilLaidOut(view);

    // Every display line ends within the field's width.
    const int width = view.get_allocated_width();
    int lines = 0;
    auto line = view.get_buffer()->begin();
    do {
        ++lines;
        auto end = line;
        // Works on a copy, because the loop condition needs the start of the line to step to the
        // next one. A line that did not wrap would have its end far to the right of the field.
        view.forward_display_line_end(end);
        Gdk::Rectangle place;
        view.get_iter_location(end, place);
        ASSERT_LE(place.get_x(), width) << "display line " << lines;
    } while (view.forward_display_line(line) && lines < 100'000);
    // At least 2500 lines for a million characters, or at most about 400 in each. This catches a
    // text left as one long line, for which the loop above would hardly run.
    EXPECT_GT(lines, 1'000'000 / 400);

    // What the field holds, what is shown, what screen readers read and what the keyboard
    // copies are the text exactly.
    EXPECT_EQ(state().output.text(), encrypted);
    EXPECT_EQ(visibleText(view), encrypted);
    // From 0 to -1 asks for the whole text. The string returned belongs to the caller, so it is
    // freed below, as is the clipboard's copy.
    gchar* read =
        atk_text_get_text(ATK_TEXT(gtk_widget_get_accessible(GTK_WIDGET(view.gobj()))), 0, -1);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(std::string(read) == encrypted) << "screen readers read something else";
    g_free(read);
    auto buffer = view.get_buffer();
    buffer->select_range(buffer->begin(), buffer->end());
    // The signal that the copy key binding of a text view emits, so this copies the selection as
    // the keyboard would, hidden breaks included in the range.
    g_signal_emit_by_name(view.gobj(), "copy-clipboard");
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied), encrypted);
    g_free(copied);
}

TEST_F(GtkTextScreen, TypingIntoALongTextAndPastingOneKeepTheFieldExact) {
    const std::string first = base64Like(30'000);
    state().input.setText(first);
    Gtk::TextView& view = text("Input");
    auto buffer = view.get_buffer();
    // Typed where a shown line of the long text begins, deep inside it.
    auto at = buffer->begin();
    // Three display lines down, which is about where a hidden break may stand: typing beside one
    // must neither take it into the text nor lose a character.
    for (int i = 0; i < 3; ++i) view.forward_display_line(at);
    std::string before = buffer->get_text(buffer->begin(), at, false).raw();
    buffer->place_cursor(at);
    // The interactive insert goes the way of user input and respects whether the text is editable,
    // unlike a plain insert by the program.
    buffer->insert_interactive_at_cursor("ü");
    // The text in front of the cursor was read without hidden characters, so its size in bytes is
    // also the place in the original where the new letter has to appear.
    EXPECT_EQ(state().input.text(), before + "ü" + first.substr(before.size()));

    // A long text pasted by the user is split for showing as well.
    const std::string pasted = base64Like(50'000);
    state().input.clear();
    buffer->insert_interactive_at_cursor(pasted);
    pump();
    EXPECT_EQ(state().input.text(), pasted);
    EXPECT_EQ(visibleText(view), pasted);
    EXPECT_GT(buffer->get_line_count(), 10);  // hidden breaks, no part of the text
    // One more character after the split text: the state must stay exact when an already divided
    // text is edited again.
    buffer->insert_interactive_at_cursor("!");
    EXPECT_EQ(state().input.text(), pasted + "!");
}

TEST_F(GtkTextScreen, TextsInEveryScriptGoBothWaysUnchanged) {
    // One line of at least 30,000 bytes without a break of its own. It mixes right-to-left
    // scripts, a combining accent and emoji joined by U+200D, so that places where a hidden break
    // could do harm occur all along it.
    const std::string longLine = [] {
        std::string line;
        while (line.size() < 30'000) line += "Grüße Ωμέγα 写真 مرحبا שלום e\u0301 👩\u200D💻 ";
        return line;
    }();
    // The fourth text holds \r\n, a bare \n and U+2029, all of which a text buffer treats as ends
    // of a line; they must come back as they were and not be turned into one kind.
    const std::string texts[] = {
        "résumé Отчёт 写真.jpg",
        "مرحبا بالعالم — שלום עולם",
        "e\u0301 a\u0308 👍🏽 👩\u200D👩\u200D👧 🇩🇪",
        "first line\r\nsecond\n\nfourth\u2029fifth",
        longLine,
        longLine + "\n" + base64Like(20'000),
    };
    for (const std::string& t : texts) {
        state().output.setText(t);
        // The label shows just the first 40 bytes, enough to tell which text failed without
        // printing a long one.
        EXPECT_EQ(visibleText(text("Output")), t) << t.substr(0, 40);
        text("Input").get_buffer()->set_text(t);
        EXPECT_EQ(state().input.text(), t) << t.substr(0, 40);
    }
}

TEST(GtkToolkit, WorkerHandsResultsBackOnTheMainThreadEvenAfterAFailure) {
    REQUIRE_DISPLAY(haveDisplay());
    gtk_toolkit::ThreadWorker worker;
    const auto mainThread = std::this_thread::get_id();
    // Both start out as the id of no thread, so the checks at the end mean something only after
    // the callbacks have filled them in.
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
            // The job's return value arrives wrapped in an optional, so that a job that failed can
            // be told apart from any value.
            EXPECT_EQ(result, 42);
            ++done;
        });
    // A job that throws must not end the worker or lose its callback: the exception stays on the
    // worker's side and the callback gets an empty optional.
    toolkit::runInBackground<int>(
        worker, []() -> int { throw std::runtime_error("lost"); },
        [&](std::optional<int> result) {
            EXPECT_FALSE(result);
            ++done;
        });
    EXPECT_EQ(done, 0);  // never inside start()
    // The callbacks run while this loop is pumped, on this same thread, so the plain counter needs
    // no lock.
    ASSERT_TRUE(pumpUntil([&] { return done == 2; }));
    EXPECT_NE(jobThread, mainThread);
    EXPECT_EQ(doneThread, mainThread);
}

TEST(GtkToolkit, TimersTickUntilTheirHandleGoes) {
    REQUIRE_DISPLAY(haveDisplay());
    gtk_toolkit::GlibTimers timers;
    int ticks = 0;
    // The returned handle keeps the timer going; dropping it below is what stops the ticks.
    auto timer = timers.startPeriodic(10, [&] { ++ticks; });
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 3; }));
    timer.reset();
    const int stopped = ticks;
    // The condition never holds, so the loop runs for the whole limit and a timer still alive
    // would have time to tick.
    pumpUntil([] { return false; }, 0.1);
    EXPECT_EQ(ticks, stopped);
}

// Ctrl+Q and Ctrl+W close the window at once when nothing runs, with the focus in a field or
// on a button, and with a message open; the letters typed alone go into the field.
TEST_F(GtkTextScreen, CtrlQAndCtrlWCloseTheWindow) {
    for (guint key : {GDK_KEY_q, GDK_KEY_w}) {
        SCOPED_TRACE(gdk_keyval_name(key));
        for (int where = 0; where < 3; ++where) {
            // Each round closes its window, so the next one needs a fresh one with the focus given
            // again.
            openWindow(1280, 720);
            giveKeyboardFocus(*window);
            if (where == 0) {
                password().grab_focus();
                pressKey(*window, key);
                pump();
                // For these two keys the key's name is the letter itself, so it doubles as the
                // text expected in the field. It shows that the key without Ctrl is typed and
                // closes nothing.
                EXPECT_EQ(password().get_text(), gdk_keyval_name(key));
            } else if (where == 1) {
                find<Gtk::Button>(*frame, "Copy").grab_focus();
            } else {
                find<Gtk::Button>(*frame, "Encrypt").clicked();  // no password: a message
                pump();
                ASSERT_EQ(frame->openDialogs(), 1u);
            }
            // Still open before the shortcut: otherwise the wait below would pass for a window
            // that had already gone for another reason.
            EXPECT_TRUE(window->get_visible());
            pressKey(*window, key, GDK_CONTROL_MASK);
            EXPECT_TRUE(pumpUntil([&] { return !window->get_visible(); })) << where;
        }
    }
}

}  // namespace
