// The password panel's strength meter and passphrase dialog, and "Copy" of a decrypted text, on
// the real widgets and the display's real CLIPBOARD selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include "display_required.h"
#include "gtk/gtk_toolkit.h"
#include "gtk/head_view.h"
#include "gtk/text_screen.h"
#include "gtk_test_support.h"

namespace {

using namespace gtk_test;

const std::string kPassword = "a password for the clipboard tests";

struct GtkPasswords : AppWindowTest {
    TextFunctionsState& state() { return dynamic_cast<TextScreen&>(frame->screen()).state(); }
    Gtk::Entry& password() {
        return find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app");
    }
    Gtk::Entry& check() { return find<Gtk::Entry>(*frame, "Encrypt password check"); }
    Gtk::TextView& text(const std::string& name) { return find<Gtk::TextView>(*frame, name); }
    HeadView& head() {
        std::vector<Gtk::Widget*> all;
        collect(*frame, all);
        for (auto* widget : all) {
            if (auto* view = dynamic_cast<HeadView*>(widget)) return *view;
        }
        throw std::runtime_error("no head");
    }
    // Types the text key by key at the end of the entry.
    static void typeInto(Gtk::Entry& entry, const std::string& text) {
        for (char c : text) {
            gint position = entry.get_text_length();
            gtk_editable_insert_text(GTK_EDITABLE(entry.gobj()), &c, 1, &position);
        }
    }
    // Runs an action of the text screen to its end.
    void act(const std::string& name) {
        button(name).clicked();
        ASSERT_TRUE(pumpUntil([&] { return !state().busy(); }, 60));
        pump();
    }
    // What the CLIPBOARD selection offers now, asked of its owner through the display.
    static std::vector<std::string> clipboardTargets() {
        GdkAtom* targets = nullptr;
        gint count = 0;
        std::vector<std::string> names;
        if (gtk_clipboard_wait_for_targets(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &targets,
                                           &count)) {
            for (gint i = 0; i < count; ++i) {
                gchar* name = gdk_atom_name(targets[i]);
                names.emplace_back(name);
                g_free(name);
            }
            g_free(targets);
        }
        return names;
    }
    static std::optional<std::string> clipboardText() {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        if (text == nullptr) return std::nullopt;
        std::string copy(text);
        g_free(text);
        return copy;
    }
    static std::optional<std::string> clipboardHint() {
        GtkSelectionData* data = gtk_clipboard_wait_for_contents(
            gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
            gdk_atom_intern_static_string("x-kde-passwordManagerHint"));
        if (data == nullptr) return std::nullopt;
        gint length = 0;
        const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
        std::string hint(reinterpret_cast<const char*>(bytes), std::max(length, 0));
        gtk_selection_data_free(data);
        return hint;
    }
};

// Typed key by key: the bar and the verdict follow each key; the entry's description (what
// screen readers say) changes only when the verdict's level does.
TEST_F(GtkPasswords, TheMeterFollowsTheTypingAndScreenReadersHearEachNewLevelOnce) {
    StrengthView& view = head().strengthView();
    EXPECT_EQ(view.bar().get_value(), 0);
    EXPECT_EQ(view.verdict().get_text(), "");
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(password().gobj()));
    std::vector<std::string> described;
    const gulong handler = g_signal_connect(
        accessible, "property-change::accessible-description",
        G_CALLBACK(+[](AtkObject* object, gpointer, gpointer out) {
            const char* text = atk_object_get_description(object);
            static_cast<std::vector<std::string>*>(out)->emplace_back(text ? text : "");
        }),
        &described);
    const std::string typed = "H3llo123 unbraided shrine sublime";
    std::vector<std::string> verdicts;
    strength::Level last = strength::Level::none;
    for (std::size_t n = 0; n < typed.size(); ++n) {
        typeInto(password(), typed.substr(n, 1));
        const strength::Estimate now = strength::estimate(typed.substr(0, n + 1));
        EXPECT_EQ(view.bar().get_value(), strength::meterValue(now.level));
        EXPECT_EQ(view.verdict().get_text(), now.verdict);
        if (now.level != last) verdicts.push_back(now.verdict);
        last = now.level;
    }
    g_signal_handler_disconnect(accessible, handler);
    // Each new level once (the first description is preceded by a blank one, which ATK needs
    // to tell of a control's first description).
    std::erase(described, " ");
    EXPECT_EQ(described, verdicts);
    EXPECT_GE(verdicts.size(), 2u);
    EXPECT_LT(verdicts.size(), typed.size() / 3);
    EXPECT_EQ(verdicts.front(), "Very weak: less than a second to guess on one processor core");
    EXPECT_EQ(atk_object_get_description(accessible), verdicts.back());
    // It advises only: a weak password of 16 characters is taken.
    password().set_text("aaaaaaaaaaaaaaaa");
    EXPECT_EQ(view.verdict().get_text().substr(0, 10), "Very weak:");
    EXPECT_EQ(state().head.passwordFailure(false, "length"), std::nullopt);
}

TEST_F(GtkPasswords, SuggestShowsALargePassphraseAndUseItFillsBothFields) {
    EXPECT_EQ(head().passphraseDialog(), nullptr);
    button("Suggest a passphrase").clicked();
    pump();
    PassphraseDialog* dialog = head().passphraseDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->get_visible());
    EXPECT_TRUE(dialog->get_modal());
    Gtk::Entry& shown = dialog->passphraseEntry();
    EXPECT_FALSE(shown.get_editable());
    EXPECT_TRUE(shown.get_visibility());
    EXPECT_STREQ(G_OBJECT_TYPE_NAME(gtk_entry_get_buffer(shown.gobj())), "BrimsoletLockedBuffer");
    // Large enough to copy by hand: 20 points.
    PangoFontDescription* font = nullptr;
    gtk_style_context_get(shown.get_style_context()->gobj(), GTK_STATE_FLAG_NORMAL, "font", &font,
                          nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_GE(pango_font_description_get_size(font) / PANGO_SCALE, 20);
    pango_font_description_free(font);

    // Focused, it selects nothing: no selection offers the passphrase as PRIMARY.
    EXPECT_TRUE(shown.is_focus());
    dialog->get_widget_for_response(2)->grab_focus();
    shown.grab_focus();
    int start = 0, end = 0;
    EXPECT_FALSE(shown.get_selection_bounds(start, end));
    EXPECT_EQ(gtk_clipboard_get_owner(gtk_clipboard_get(GDK_SELECTION_PRIMARY)), nullptr);

    std::set<std::string> seen;
    for (int i = 0; i < 3; ++i) {
        const std::string passphrase = shown.get_text();
        EXPECT_GE(passphrase.size(), 16u);
        EXPECT_LE(passphrase.size(), 100u);
        EXPECT_EQ(std::count(passphrase.begin(), passphrase.end(), ' '), 5) << passphrase;
        EXPECT_TRUE(seen.insert(passphrase).second);
        EXPECT_EQ(dialog->strengthLabel().get_text(),
                  "77.5 bits: 6 words, each one of 7776; more than a billion years to guess on "
                  "one processor core");
        if (i < 2) dialog->response(1);  // "Another"
    }
    const std::string chosen = shown.get_text();
    dialog->response(2);  // "Use it"
    pump();
    EXPECT_EQ(head().passphraseDialog(), nullptr);
    EXPECT_EQ(password().get_text(), chosen);
    EXPECT_EQ(check().get_text(), chosen);
    EXPECT_TRUE(state().head.passphrase.shown.empty());
    EXPECT_GE(head().strengthView().bar().get_value(),
              strength::meterValue(strength::Level::strong));

    // "Cancel" leaves the fields as they were.
    button("Suggest a passphrase").clicked();
    pump();
    ASSERT_NE(head().passphraseDialog(), nullptr);
    head().passphraseDialog()->response(Gtk::RESPONSE_CANCEL);
    pump();
    EXPECT_EQ(head().passphraseDialog(), nullptr);
    EXPECT_EQ(password().get_text(), chosen);
    EXPECT_TRUE(state().head.passphrase.shown.empty());
}

// A decrypted text copied carries the hint and is gone from the clipboard once the window has
// closed; an encrypted text copied stays there.
TEST_F(GtkPasswords, ADecryptedTextCopiedIsASecretGoneWithTheWindowAnEncryptedOneStays) {
    const std::string plain = "Грüße, a line to keep off clipboard histories 😀";
    password().set_text(kPassword);
    check().set_text(kPassword);
    text("Input").get_buffer()->set_text(plain);
    act("Encrypt");
    const std::string encrypted = text("Output").get_buffer()->get_text();
    ASSERT_NE(encrypted.find("have_a_nice_day="), std::string::npos) << encrypted;
    text("Input").get_buffer()->set_text(encrypted);
    password().set_text(kPassword);
    act("Decrypt");
    ASSERT_EQ(text("Output").get_buffer()->get_text(), plain);

    button("Copy").clicked();
    pump();
    EXPECT_EQ(frame->openDialogs(), 1u);  // says what it did
    const auto targets = clipboardTargets();
    for (const char* target : {"x-kde-passwordManagerHint", "UTF8_STRING", "text/plain"}) {
        EXPECT_NE(std::find(targets.begin(), targets.end(), target), targets.end()) << target;
    }
    EXPECT_EQ(clipboardHint(), "secret");
    EXPECT_EQ(clipboardText(), plain);

    window.reset();
    pump();
    EXPECT_EQ(clipboardText(), std::nullopt);
    EXPECT_TRUE(clipboardTargets().empty());

    // An encrypted text copied is there after the window has gone, as before.
    openWindow(1280, 720);
    password().set_text(kPassword);
    check().set_text(kPassword);
    text("Input").get_buffer()->set_text(plain);
    act("Encrypt");
    const std::string again = text("Output").get_buffer()->get_text();
    button("Copy").clicked();
    pump();
    EXPECT_EQ(frame->openDialogs(), 0u);
    const auto encryptedTargets = clipboardTargets();
    EXPECT_EQ(std::find(encryptedTargets.begin(), encryptedTargets.end(),
                        std::string("x-kde-passwordManagerHint")),
              encryptedTargets.end());
    window.reset();
    pump();
    EXPECT_EQ(clipboardText(), again);
}

}  // namespace
