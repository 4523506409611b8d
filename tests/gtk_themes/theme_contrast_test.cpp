// Every text whose colour or background the program sets stays readable under the default, the
// dark (Adwaita:dark) and the high-contrast theme: on each screen and in each dialog, the colours
// that GTK resolves for such a text and for what it stands on have a contrast ratio of at least
// 4.5:1, the labels on the buttons' fixed fills included, with no exception. The mark of the
// focused control stands out (3:1) from what surrounds it.

#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>
#include <gtkmm/textview.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "common.h"
#include "gtk/app_frame.h"
#include "gtk/dialog_layer.h"
#include "gtk/file_man_view.h"
#include "gtk/folder_chooser.h"
#include "gtk/head_view.h"
#include "gtk/look_gtk.h"
#include "gtk/text_screen.h"
#include "gtk_test_support.h"
#include "main.h"
#include "process_values.h"

namespace {

using namespace gtk_test;

struct Theme {
    const char* name;
    const char* gtkTheme;
    bool dark;
};

const Theme themes[] = {
    {"Adwaita", "Adwaita", false},
    {"AdwaitaDark", "Adwaita", true},
    {"HighContrast", "HighContrast", false},
};

// The theme, without transitions: colours are read at once, not halfway through a fade.
void applyTheme(const Theme& theme) {
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", theme.gtkTheme,
                 "gtk-application-prefer-dark-theme", theme.dark ? TRUE : FALSE,
                 "gtk-enable-animations", FALSE, nullptr);
}

// Whether the theme now in use is the high-contrast one.
bool highContrastTheme() {
    gchar* name = nullptr;
    g_object_get(gtk_settings_get_default(), "gtk-theme-name", &name, nullptr);
    const bool high = g_strcmp0(name, "HighContrast") == 0;
    g_free(name);
    return high;
}

// ---- Colours as GTK resolves them ----

GtkStyleContext* styleOf(Gtk::Widget& widget) {
    return gtk_widget_get_style_context(widget.gobj());
}

GdkRGBA colourProperty(Gtk::Widget& widget, const char* property) {
    GtkStyleContext* style = styleOf(widget);
    GdkRGBA* value = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), property, &value, nullptr);
    GdkRGBA result{0, 0, 0, 0};
    if (value) {
        result = *value;
        gdk_rgba_free(value);
    }
    return result;
}

int intProperty(Gtk::Widget& widget, const char* property) {
    GtkStyleContext* style = styleOf(widget);
    int value = 0;
    gtk_style_context_get(style, gtk_style_context_get_state(style), property, &value, nullptr);
    return value;
}

bool hasBackgroundImage(Gtk::Widget& widget) {
    GtkStyleContext* style = styleOf(widget);
    cairo_pattern_t* image = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "background-image", &image,
                          nullptr);
    if (!image) return false;
    cairo_pattern_destroy(image);
    return true;
}

double opacityOf(Gtk::Widget& widget) {
    GtkStyleContext* style = styleOf(widget);
    double value = 1;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "opacity", &value, nullptr);
    return value;
}

// `top` painted over the opaque `under`.
GdkRGBA over(GdkRGBA top, GdkRGBA under) {
    return {top.red * top.alpha + under.red * (1 - top.alpha),
            top.green * top.alpha + under.green * (1 - top.alpha),
            top.blue * top.alpha + under.blue * (1 - top.alpha), 1};
}

look::Colour toColour(GdkRGBA c) {
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): v is in [0, 1], where + 0.5 rounds
    auto channel = [](double v) { return static_cast<std::uint8_t>(v * 255 + 0.5); };
    return {channel(c.red), channel(c.green), channel(c.blue)};
}

// What a widget stands on: the backgrounds of its ancestors (and its own when `withOwn`) painted
// from the window down. `known` turns false when one of them is an image (a theme's gradient),
// and `byProgram` tells whether the program set one of those that show.
struct Backdrop {
    GdkRGBA colour{1, 1, 1, 1};
    bool known = true;
    bool byProgram = false;
};

Backdrop backdropOf(Gtk::Widget& widget, bool withOwn) {
    std::vector<Gtk::Widget*> chain;
    for (Gtk::Widget* w = withOwn ? &widget : widget.get_parent(); w; w = w->get_parent()) {
        chain.push_back(w);
    }
    Backdrop backdrop;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (hasBackgroundImage(**it)) {
            // A theme's gradient: what stands on it is the theme's business.
            backdrop.known = false;
            backdrop.byProgram = look_gtk::styledByProgram(**it);
            continue;
        }
        GdkRGBA background = colourProperty(**it, "background-color");
        if (background.alpha <= 0) continue;
        if (background.alpha >= 1) {
            backdrop.known = true;
            backdrop.byProgram = false;
        }
        backdrop.colour = over(background, backdrop.colour);
        if (look_gtk::styledByProgram(**it)) backdrop.byProgram = true;
    }
    return backdrop;
}

// The colours of a label's text: those of its markup where it has any, else its style's.
std::vector<GdkRGBA> textColours(Gtk::Label& label) {
    std::vector<GdkRGBA> colours;
    if (PangoAttrList* attributes = pango_layout_get_attributes(label.get_layout()->gobj())) {
        PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
        do {
            if (auto* attribute = pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND)) {
                const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attribute)->color;
                colours.push_back({c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1});
            }
        } while (pango_attr_iterator_next(it));
        pango_attr_iterator_destroy(it);
    }
    if (colours.empty()) colours.push_back(colourProperty(label, "color"));
    return colours;
}

// The drawn labels below `root` that show exactly `text`.
void collectVerdicts(Gtk::Widget& root, const std::string& text, std::vector<Gtk::Label*>& out) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    for (auto* widget : all) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        if (label && label->get_mapped() && label->get_text() == text) out.push_back(label);
    }
}

// ---- The checks ----

std::string describe(Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) return "\"" + label->get_text() + "\"";
    return G_OBJECT_TYPE_NAME(widget.gobj()) + std::string(" ") + nameOf(widget);
}

struct Findings {
    std::vector<std::string> unreadable;
    // The fills of the program's buttons that a checked label stood on.
    std::set<std::string> buttonFillsSeen;
    int checked = 0;
};

void checkText(Gtk::Widget& widget, const std::vector<GdkRGBA>& colours, Findings& findings) {
    const Backdrop backdrop = backdropOf(widget, true);
    bool byProgram = backdrop.byProgram || look_gtk::styledByProgram(widget);
    bool onButton = false;
    for (Gtk::Widget* w = widget.get_parent(); w && !onButton; w = w->get_parent()) {
        // A colour the program set on a container reaches the text inside it.
        if (look_gtk::styledByProgram(*w) && dynamic_cast<Gtk::Button*>(w)) {
            byProgram = true;
            onButton = true;
        }
    }
    if (!byProgram) return;  // the theme's own colours on the theme's own background
    if (!backdrop.known) {
        findings.unreadable.push_back(describe(widget) + ": stands on an image");
        return;
    }
    const double opacity = opacityOf(widget);
    for (GdkRGBA colour : colours) {
        colour.alpha *= opacity;
        const look::Colour text = toColour(over(colour, backdrop.colour));
        const look::Colour background = toColour(backdrop.colour);
        const double ratio = look::contrastRatio(text, background);
        ++findings.checked;
        if (onButton) findings.buttonFillsSeen.insert(background.hex());
        if (ratio >= 4.5) continue;
        char line[256];
        std::snprintf(line, sizeof line, "%s: %s on %s, %.2f:1", describe(widget).c_str(),
                      text.hex().c_str(), background.hex().c_str(), ratio);
        findings.unreadable.push_back(line);
    }
}

Findings checkTexts(Gtk::Widget& root) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    Findings findings;
    for (auto* widget : all) {
        if (!widget->is_sensitive() || !widget->get_mapped()) continue;
        if (auto* label = dynamic_cast<Gtk::Label*>(widget)) {
            if (!label->get_text().empty()) checkText(*label, textColours(*label), findings);
        } else if (dynamic_cast<Gtk::Spinner*>(widget) || dynamic_cast<Gtk::TreeView*>(widget)) {
            checkText(*widget, {colourProperty(*widget, "color")}, findings);
        }
    }
    return findings;
}

// The mark of each focusable control, with the focus on it: a ring (or the text field's border)
// at least 2 pixels wide that stands out 3:1 from what surrounds the control.
std::vector<std::string> checkFocusMarks(Gtk::Window& window, Gtk::Widget& root) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    std::vector<std::string> weak;
    for (auto* widget : all) {
        if (!widget->is_sensitive() || !widget->get_mapped() || !widget->get_can_focus()) continue;
        Gtk::Widget* marked = nullptr;
        const char* colourName = nullptr;
        const char* widthName = nullptr;
        if (dynamic_cast<Gtk::Button*>(widget) || dynamic_cast<Gtk::Switch*>(widget)) {
            marked = widget;
            colourName = "outline-color";
            widthName = "outline-width";
        } else if (dynamic_cast<Gtk::TextView*>(widget)) {
            marked = widget->get_parent();
            colourName = "border-top-color";
            widthName = "border-top-width";
        } else {
            continue;  // entries and lists show the theme's own focus
        }
        widget->grab_focus();
        pump();
        if (window.get_focus() != widget) {
            weak.push_back(describe(*widget) + ": does not take the focus");
            continue;
        }
        const Backdrop around = backdropOf(*marked, false);
        const GdkRGBA mark = colourProperty(*marked, colourName);
        const int width = intProperty(*marked, widthName);
        const bool drawn = std::string(colourName) != "outline-color" ||
                           intProperty(*marked, "outline-style") != GTK_BORDER_STYLE_NONE;
        const double ratio =
            look::contrastRatio(toColour(over(mark, around.colour)), toColour(around.colour));
        if (!drawn || width < 2 || ratio < 3) {
            char line[256];
            std::snprintf(line, sizeof line, "%s: focus mark %d px, %.2f:1",
                          describe(*widget).c_str(), drawn ? width : 0, ratio);
            weak.push_back(line);
        }
    }
    return weak;
}

// Under the high-contrast theme every text field shows its edge without the focus: a border at
// least 1 pixel wide that stands out 3:1 from what surrounds it.
std::vector<std::string> checkFieldEdges(Gtk::Window& window, Gtk::Widget& root) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    std::vector<std::string> missing;
    window.unset_focus();
    pump();
    for (auto* widget : all) {
        if (!widget->get_mapped()) continue;
        Gtk::Widget* edge = nullptr;
        if (dynamic_cast<Gtk::TextView*>(widget)) {
            edge = widget->get_parent();
        } else if (dynamic_cast<Gtk::Entry*>(widget)) {
            edge = widget;
        } else {
            continue;
        }
        const Backdrop around = backdropOf(*edge, false);
        const GdkRGBA colour = colourProperty(*edge, "border-top-color");
        const int width = intProperty(*edge, "border-top-width");
        const double ratio =
            look::contrastRatio(toColour(over(colour, around.colour)), toColour(around.colour));
        if (width < 1 || ratio < 3) {
            char line[256];
            std::snprintf(line, sizeof line, "%s: edge %d px, %.2f:1", describe(*widget).c_str(),
                          width, ratio);
            missing.push_back(line);
        }
    }
    return missing;
}

// ---- The screens and dialogs ----

class ThemeContrast : public testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        if (!haveDisplay()) GTEST_SKIP() << "no display";
        if (g_getenv("GTK_THEME")) GTEST_SKIP() << "GTK_THEME overrides the theme";
        applyTheme(GetParam());
        process_values::setClearOnAction(true);
        process_values::setWaitShown(false);
        open(1280, 720);
    }
    void TearDown() override {
        window.reset();
        pump();
        applyTheme(themes[0]);
        process_values::setClearOnAction(true);
    }

    // The program's frame, with its theme settings, in a window of that size.
    void open(int width, int height) {
        window.reset();
        pump();
        window = std::make_unique<Gtk::Window>();
        window->set_default_size(width, height);
        MyApp().start(*window);
        frame = dynamic_cast<AppFrame*>(window->get_child());
        ASSERT_NE(frame, nullptr);
        window->show_all();
        pump();
        giveKeyboardFocus(*window);
    }
    Gtk::Button& button(const std::string& name) { return find<Gtk::Button>(*frame, name); }
    Gtk::Widget& shown() {
        if (DialogLayer* dialog = frame->topDialog()) return dialog->card();
        return frame->screen().widget();
    }
    // Checks what is shown now; `where` names it in the failures.
    void check(const std::string& where, bool focusMarks = true) {
        const Findings findings = checkTexts(shown());
        EXPECT_GT(findings.checked, 0) << where;
        for (const auto& line : findings.unreadable) ADD_FAILURE() << where << ": " << line;
        buttonFillsSeen.insert(findings.buttonFillsSeen.begin(), findings.buttonFillsSeen.end());
        if (highContrastTheme()) {
            for (const auto& line : checkFieldEdges(*window, shown()))
                ADD_FAILURE() << where << ": " << line;
        }
        if (!focusMarks) return;
        for (const auto& line : checkFocusMarks(*window, shown()))
            ADD_FAILURE() << where << ": " << line;
    }
    void openFileScreen() {
        button("File Functions").clicked();
        ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<FileScreen*>(&frame->screen()); }));
        pump();
    }
    FileManState& files() { return dynamic_cast<FileScreen&>(frame->screen()).state(); }
    TextFunctionsState& text() { return dynamic_cast<TextScreen&>(frame->screen()).state(); }

    std::unique_ptr<Gtk::Window> window;
    AppFrame* frame = nullptr;
    std::set<std::string> buttonFillsSeen;
};

TEST_P(ThemeContrast, TheTextScreenAndItsDialogs) {
    check("text screen");
    button("Change This").clicked();
    pump();
    check("text screen, passwords kept", false);

    button("Encrypt").clicked();  // no password: a message
    pump();
    check("message");
    button("OK").clicked();
    for (const char* opener : {"About, Important!", "How to use"}) {
        button(opener).clicked();
        pump();
        check(opener);
        button("OK").clicked();
        pump();
    }

    text().head.password.setText("0123456789abcdefXYZ");
    text().head.check.setText("0123456789abcdefXYZ");
    text().input.setText("a line");
    button("Encrypt").clicked();
    ASSERT_TRUE(text().busy());
    check("wait overlay", false);  // looked at before the result comes back
    ASSERT_TRUE(pumpUntil([&] { return !text().busy(); }, 60));

    open(1920, 1080);  // the how-to text stands on the screen
    check("text screen, full height", false);
    if (highContrastTheme()) {
        EXPECT_TRUE(buttonFillsSeen.empty());  // every face follows the theme
    } else {
        // The text screen shows a label on each of the fills, and each was held to 4.5:1.
        for (look::Colour fill : button_fills::all) {
            EXPECT_EQ(buttonFillsSeen.count(fill.hex()), 1u) << fill.hex();
        }
    }
}

TEST_P(ThemeContrast, TheFileScreenAndItsDialogs) {
    openFileScreen();
    check("file screen");
    const std::string path = "/srv/Отчёт 写真 résumé.txt";
    files().doubleTapEntry(DirEntry{path, path.rfind('/') + 1, EntryKind::file});
    pump();
    check("file screen with a selected file", false);
    files().changeMode();
    pump();
    check("file screen, decrypt mode");
    files().doubleTapEntry(DirEntry{path, path.rfind('/') + 1, EntryKind::file});
    pump();
    ASSERT_EQ(frame->openDialogs(), 1u);
    check("Warning!");
    button("OK").clicked();
    pump();

    open(1920, 1080);
    openFileScreen();
    check("file screen, full height");
}

// The wait overlay of a file batch with its progress lines (the file, the amount, the time left)
// filled in: a large sparse file is read for seconds, then the batch is stopped.
TEST_P(ThemeContrast, TheProgressCardOfAFileBatch) {
    g_autofree gchar* folder = g_dir_make_tmp("themes-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const std::string large = std::string(folder) + "/Отчёт 写真.bin";
    const std::string out = std::string(folder) + "/out";
    ASSERT_EQ(g_mkdir(out.c_str(), 0700), 0);
    {
        FILE* file = std::fopen(large.c_str(), "w");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(ftruncate(fileno(file), off_t{4} << 30), 0);  // 4 GiB, no blocks written
        std::fclose(file);
    }
    ASSERT_EQ(folder_picker::registerDesktopChooser(), std::nullopt);
    openFileScreen();
    files().doubleTapEntry(DirEntry{large, large.rfind('/') + 1, EntryKind::file});
    files().selectWriteDirectory();
    GtkFileChooser* chooser = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        for (auto* toplevel : Gtk::Window::list_toplevels()) {
            if (toplevel->get_visible() && GTK_IS_FILE_CHOOSER_DIALOG(toplevel->gobj())) {
                chooser = GTK_FILE_CHOOSER(toplevel->gobj());
            }
        }
        return chooser != nullptr;
    }));
    gtk_file_chooser_set_current_folder(chooser, out.c_str());
    ASSERT_TRUE(pumpUntil([&] {
        g_autofree gchar* current = gtk_file_chooser_get_current_folder(chooser);
        return g_strcmp0(current, out.c_str()) == 0;
    }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pumpUntil([&] { return files().writeDirectory() == out; }));
    files().head.password.setText("0123456789abcdefXYZ");
    files().head.check.setText("0123456789abcdefXYZ");
    files().actionButtonPress();
    pump();
    auto confirm = findAll<Gtk::Button>(*frame, "Encrypt");
    ASSERT_FALSE(confirm.empty());
    confirm.back()->clicked();
    ASSERT_TRUE(files().busy());
    // Every line filled in: the time left is told once two seconds have passed.
    auto linesShown = [&] {
        std::vector<Gtk::Widget*> all;
        collect(frame->topDialog()->card(), all);
        int filled = 0;
        for (auto* widget : all) {
            auto* label = dynamic_cast<Gtk::Label*>(widget);
            if (!label) continue;
            const std::string text = label->get_text();
            if (text.starts_with("1 of 1: ") || text.ends_with(" of 4.3 GB") ||
                text.ends_with(" left")) {
                ++filled;
            }
        }
        return filled == 3;
    };
    ASSERT_TRUE(pumpUntil(linesShown, 60));
    check("progress card", false);
    files().cancelBatch();
    ASSERT_TRUE(pumpUntil([&] { return !files().busy(); }, 60));
    button("OK").clicked();
    pump();
    g_remove(large.c_str());
    g_rmdir(out.c_str());
    g_rmdir(folder);
}

// The strength meter's verdict and the passphrase dialog take the theme's colours (the check
// above looks only at colours the program sets): their texts are held to 4.5:1 all the same.
TEST_P(ThemeContrast, TheStrengthVerdictAndThePassphraseDialog) {
    std::vector<std::string> unreadable;
    int checked = 0;
    const auto readable = [&](Gtk::Widget& widget, const std::vector<GdkRGBA>& colours) {
        const Backdrop backdrop = backdropOf(widget, true);
        if (!backdrop.known) return;  // a button's label on the theme's gradient: the theme's
        for (GdkRGBA colour : colours) {
            colour.alpha *= opacityOf(widget);
            const look::Colour text = toColour(over(colour, backdrop.colour));
            const double ratio = look::contrastRatio(text, toColour(backdrop.colour));
            ++checked;
            if (ratio < 4.5) {
                unreadable.push_back(describe(widget) + ": " + text.hex() + " on " +
                                     toColour(backdrop.colour).hex() + ", " +
                                     std::to_string(ratio) + ":1");
            }
        }
    };
    for (const char* password : {"H3llo123", "Tr0ub4dor&3", "unbraided shrine sublime unpaved"}) {
        text().head.password.setText(password);
        pump();
        std::vector<Gtk::Label*> verdicts;
        collectVerdicts(*frame, text().head.strength.current().verdict, verdicts);
        ASSERT_EQ(verdicts.size(), 1u) << password;
        readable(*verdicts.front(), textColours(*verdicts.front()));
    }
    check("text screen with a verdict", false);

    button("Suggest a passphrase").clicked();
    pump();
    std::vector<Gtk::Widget*> all;
    collect(*frame, all);
    PassphraseDialog* dialog = nullptr;
    for (auto* widget : all) {
        if (auto* head = dynamic_cast<HeadView*>(widget)) dialog = head->passphraseDialog();
    }
    ASSERT_NE(dialog, nullptr);
    std::vector<Gtk::Widget*> inside;
    collect(*dialog, inside);
    int labels = 0;
    for (auto* widget : inside) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        if (label == nullptr || label->get_text().empty()) continue;
        readable(*label, textColours(*label));
        ++labels;
    }
    EXPECT_GE(labels, 5);  // the strength, the advice and the three buttons
    readable(dialog->passphraseEntry(), {colourProperty(dialog->passphraseEntry(), "color")});
    giveKeyboardFocus(*dialog);
    for (const auto& line : checkFocusMarks(*dialog, *dialog)) ADD_FAILURE() << line;
    for (const auto& line : unreadable) ADD_FAILURE() << GetParam().name << ": " << line;
    EXPECT_GE(checked, 6);  // three verdicts, the strength, the advice and the passphrase
    dialog->response(Gtk::RESPONSE_CANCEL);
    pump();
}

INSTANTIATE_TEST_SUITE_P(Themes, ThemeContrast, testing::ValuesIn(themes),
                         [](const testing::TestParamInfo<Theme>& info) {
                             return std::string(info.param.name);
                         });

// The themes do take: the window's background differs between them.
TEST(Themes, EachThemeGivesTheWindowItsOwnBackground) {
    if (!haveDisplay()) GTEST_SKIP() << "no display";
    if (g_getenv("GTK_THEME")) GTEST_SKIP() << "GTK_THEME overrides the theme";
    std::set<std::string> backgrounds;
    for (const auto& theme : themes) {
        applyTheme(theme);
        Gtk::Window window;
        window.show();
        pump();
        backgrounds.insert(toColour(colourProperty(window, "background-color")).hex());
    }
    applyTheme(themes[0]);
    EXPECT_EQ(backgrounds.size(), 3u);
}

}  // namespace
