// The file screen as a screen reader sees it: each list row is a cell for the icon, named
// "Folder" or "File", and a cell for the name; every cell offers the one action its row has
// ("activate": a folder is entered, a file added to the selection list, a selected file taken
// off it), not GTK's "expand or contract" and "edit"; the batch buttons (four, and "Check" in
// decrypt mode) are a named group, not a table.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/treeview.h>

#include "gtk/dialog_layer.h"
#include "gtk/file_man_view.h"
#include "gtk_test_support.h"

namespace {

using namespace gtk_test;

// One cell as screen readers get it: its name and the names of its actions.
struct Cell {
    std::string name;
    std::vector<std::string> actions;
    bool operator==(const Cell&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cell& cell) {
    out << "\"" << cell.name << "\" [";
    for (const auto& action : cell.actions) out << action << ";";
    return out << "]";
}

AtkObject* accessibleOf(Gtk::Widget& widget) {
    return gtk_widget_get_accessible(widget.gobj());
}

// The cell of a list at (row, column), as screen readers get it; `act` does its first action.
Cell cellAt(Gtk::TreeView& list, int row, int column, bool act = false) {
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(accessibleOf(list)), row, column);
    Cell seen;
    if (cell == nullptr) return {"(no cell)", {}};
    if (const char* name = atk_object_get_name(cell)) seen.name = name;
    if (ATK_IS_ACTION(cell)) {
        for (int i = 0; i < atk_action_get_n_actions(ATK_ACTION(cell)); ++i) {
            seen.actions.emplace_back(atk_action_get_name(ATK_ACTION(cell), i));
        }
        if (act) atk_action_do_action(ATK_ACTION(cell), 0);
    }
    g_object_unref(cell);
    return seen;
}

const std::vector<std::string> onlyActivate = {"activate"};

struct FileScreenAccess : AppWindowTest {
    std::filesystem::path folder;

    void SetUp() override {
        AppWindowTest::SetUp();
        if (IsSkipped()) return;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "brimsolet-access-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        std::filesystem::create_directory(folder / "Archive");
        std::ofstream(folder / "notes.txt") << "notes";
        std::ofstream(folder / "Отчёт.pdf") << "report";
        button("File Functions").clicked();
        ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<FileScreen*>(&frame->screen()); }));
        state().tapEntry(DirEntry{folder.string(),
                                  folder.string().size() - folder.filename().string().size(),
                                  EntryKind::directory});
        pump();
    }
    void TearDown() override {
        AppWindowTest::TearDown();
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }
    FileManState& state() { return dynamic_cast<FileScreen&>(frame->screen()).state(); }
    Gtk::TreeView& list(const std::string& name) { return find<Gtk::TreeView>(*frame, name); }
};

TEST_F(FileScreenAccess, BrowserRowsAreAnIconCellAndANameCellThatOnlyActivate) {
    Gtk::TreeView& files = list("Files");
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Folder", "Archive"}, {"File", "notes.txt"}, {"File", "Отчёт.pdf"}};
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        EXPECT_EQ(cellAt(files, row, 0), (Cell{rows[row].first, onlyActivate})) << row;
        EXPECT_EQ(cellAt(files, row, 1), (Cell{rows[row].second, onlyActivate})) << row;
    }

    // Activating a file's row adds the file; activating a folder's row enters it.
    cellAt(files, 1, 1, true);
    pump();
    EXPECT_EQ(state().selectedFiles(), std::vector<std::string>{(folder / "notes.txt").string()});
    cellAt(files, 0, 0, true);
    pump();
    EXPECT_EQ(state().currentDir(), (folder / "Archive").string());
}

TEST_F(FileScreenAccess, SelectedRowsOnlyActivateWhichTakesThemOffTheList) {
    for (const char* name : {"notes.txt", "Отчёт.pdf"}) {
        const std::string path = (folder / name).string();
        state().doubleTapEntry(
            DirEntry{path, path.size() - std::string(name).size(), EntryKind::file});
    }
    pump();
    Gtk::TreeView& selected = list("Selected files");
    EXPECT_EQ(cellAt(selected, 0, 0), (Cell{(folder / "notes.txt").string(), onlyActivate}));
    cellAt(selected, 0, 0, true);
    pump();
    EXPECT_EQ(state().selectedFiles(), std::vector<std::string>{(folder / "Отчёт.pdf").string()});
}

TEST_F(FileScreenAccess, TheBatchButtonsAreANamedGroupNotATable) {
    std::vector<Gtk::Widget*> all;
    collect(*frame, all);
    Gtk::FlowBox* group = nullptr;
    for (auto* widget : all) {
        if (auto* box = dynamic_cast<Gtk::FlowBox*>(widget)) group = box;
    }
    ASSERT_NE(group, nullptr);
    AtkObject* accessible = accessibleOf(*group);
    EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PANEL);
    EXPECT_STREQ(atk_object_get_name(accessible), "Batch actions");
    // Its buttons are still found by their names, each once.
    for (const char* name :
         {"Encrypt", "Change mode from Encrypt to Decrypt", "Select Folder", "Clear"}) {
        EXPECT_EQ(findAll<Gtk::Button>(*group, name).size(), 1u) << name;
    }
}

// Walks the focus with Tab from where it is until it comes back round (or 80 stops), and returns
// the stops that screen readers would hear without a name, as "role (type)".
std::vector<std::string> unnamedTabStops(Gtk::Window& window) {
    std::vector<std::string> unnamed;
    Gtk::Widget* first = window.get_focus();
    for (int i = 0; i < 80; ++i) {
        pressKey(window, GDK_KEY_Tab);
        pump();
        Gtk::Widget* focus = window.get_focus();
        if (focus == nullptr) break;
        AtkObject* accessible = gtk_widget_get_accessible(focus->gobj());
        const char* name = atk_object_get_name(accessible);
        if (name == nullptr || *name == 0) {
            unnamed.push_back(std::string(atk_role_get_name(atk_object_get_role(accessible))) +
                              " (" + G_OBJECT_TYPE_NAME(focus->gobj()) + ")");
        }
        if (focus == first) break;
        if (first == nullptr) first = focus;
    }
    return unnamed;
}

std::string descriptionOf(Gtk::Widget& widget) {
    const char* text = atk_object_get_description(accessibleOf(widget));
    return text != nullptr ? text : "";
}

// What a screen reader says of a dialog: its name, then its description (when it has one).
std::vector<std::string> heardOf(Gtk::Widget& widget) {
    const char* name = atk_object_get_name(accessibleOf(widget));
    std::vector<std::string> heard{name != nullptr ? name : ""};
    if (!descriptionOf(widget).empty()) heard.push_back(descriptionOf(widget));
    return heard;
}

TEST_F(FileScreenAccess, EveryTabStopIsNamedOnTheScreensAndInTheirDialogs) {
    giveKeyboardFocus(*window);
    EXPECT_EQ(unnamedTabStops(*window), std::vector<std::string>{}) << "file screen";
    // A dialog with a long text (its body scrolls): the text is no stop of its own.
    button("About, Important!").clicked();
    pump();
    ASSERT_EQ(frame->openDialogs(), 1u);
    EXPECT_EQ(unnamedTabStops(*window), std::vector<std::string>{}) << "About";
    button("OK").clicked();
    pump();
    button("Text Functions").clicked();
    ASSERT_TRUE(pumpUntil([&] {
        return frame->openDialogs() == 0u && !dynamic_cast<FileScreen*>(&frame->screen());
    }));
    pump();
    EXPECT_EQ(unnamedTabStops(*window), std::vector<std::string>{}) << "text screen";
}

TEST_F(FileScreenAccess, DialogsToggleAndListsCarryTheirTextAsDescriptions) {
    // The list says which folder it shows; the folder button which folder is chosen.
    EXPECT_EQ(descriptionOf(list("Files")), "Current directory or folder : " + folder.string());
    Gtk::Button& folderButton = button("Select Folder");
    EXPECT_EQ(descriptionOf(folderButton), "Write Directory: None Selected");
    // "Change This" tells its state, and the new one after a press.
    Gtk::Button& changeThis = button("Change This");
    EXPECT_EQ(descriptionOf(changeThis), "Passwords cleared on action");
    changeThis.clicked();
    pump();
    EXPECT_EQ(descriptionOf(changeThis), "Passwords not cleared on action");
    changeThis.clicked();
    pump();
    // A message of one line is heard once: as the dialog's name, with no description to say it
    // again.
    button("Encrypt").clicked();  // nothing on the list
    pump();
    ASSERT_NE(frame->topDialog(), nullptr);
    EXPECT_EQ(heardOf(frame->topDialog()->card()),
              std::vector<std::string>{"No files selected for action."});
}

// Names are heard as the report shows them, never obeyed: a terminal's escape, a line break and
// the right-to-left override reach screen readers escaped, in the browser's rows, on the
// selection list and in the folder the list says it shows.
TEST_F(FileScreenAccess, NamesReachScreenReadersEscapedAsTheReportShowsThem) {
    struct Name {
        std::string bytes, heard;
    };
    const std::vector<Name> names = {
        {"esc\x1b[31mred.txt", "esc\\x1b[31mred.txt"},
        {"invoice_\u202Efdp.exe.pdf", "invoice_\\xe2\\x80\\xaefdp.exe.pdf"},
        {"new\nline.txt", "new\\nline.txt"},
        {"Отчёт\tтаб.txt", "Отчёт\\tтаб.txt"},
    };
    const std::filesystem::path odd = folder / "odd\x1b]0;title\x07";
    const std::string oddHeard = folder.string() + "/odd\\x1b]0;title\\x07";
    std::filesystem::create_directory(odd);
    for (const auto& name : names) std::ofstream(odd / name.bytes) << name.bytes;
    state().tapEntry(DirEntry{odd.string(), folder.string().size() + 1, EntryKind::directory});
    pump();
    EXPECT_EQ(descriptionOf(list("Files")), "Current directory or folder : " + oddHeard);

    Gtk::TreeView& files = list("Files");
    std::vector<std::string> heard, listed;
    for (std::size_t row = 0; row < names.size(); ++row) {
        heard.push_back(cellAt(files, static_cast<int>(row), 1).name);
        cellAt(files, static_cast<int>(row), 1, true);  // onto the list
    }
    pump();
    std::vector<std::string> expected;
    for (const auto& name : names) expected.push_back(name.heard);
    std::sort(expected.begin(), expected.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, expected);

    ASSERT_EQ(state().selectedFiles().size(), names.size());
    Gtk::TreeView& selected = list("Selected files");
    for (std::size_t row = 0; row < names.size(); ++row) {
        listed.push_back(cellAt(selected, static_cast<int>(row), 0).name);
    }
    for (auto& name : expected) name = oddHeard + "/" + name;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);
    for (const auto& text : listed) {
        EXPECT_EQ(text.find_first_of("\x1b\n\t"), std::string::npos) << text;
        EXPECT_EQ(text.find("\u202E"), std::string::npos) << text;
    }
}

// What an action did is told as the description of what a screen reader follows: the focus
// cell of a list's row, or a list just emptied as a whole; it goes when the focus leaves.
TEST_F(FileScreenAccess, WhatAnActionDidIsTheDescriptionOfWhatTheReaderFollows) {
    giveKeyboardFocus(*window);
    Gtk::TreeView& files = list("Files");
    files.grab_focus();
    files.set_cursor(Gtk::TreeModel::Path("1"));  // notes.txt
    pump();
    pressKey(*window, GDK_KEY_Return);
    pump();
    ASSERT_EQ(state().selectedFiles(), std::vector<std::string>{(folder / "notes.txt").string()});
    const std::string added = "Added notes.txt. 1 file on the list.";
    std::vector<std::string> described;
    for (int column = 0; column < 2; ++column) {
        AtkObject* cell = atk_table_ref_at(ATK_TABLE(accessibleOf(files)), 1, column);
        ASSERT_NE(cell, nullptr);
        const char* text = atk_object_get_description(cell);
        if (text != nullptr && added == text) described.push_back(text);
        g_object_unref(cell);
    }
    EXPECT_EQ(described.size(), 1u) << "one cell of the row carries it";

    Gtk::TreeView& selected = list("Selected files");
    selected.grab_focus();
    selected.set_cursor(Gtk::TreeModel::Path("0"));
    pump();
    pressKey(*window, GDK_KEY_Return);
    pump();
    ASSERT_TRUE(state().selectedFiles().empty());
    const std::string removed = "Removed notes.txt. No files on the list.";
    EXPECT_EQ(descriptionOf(selected), removed);
    button("Clear").grab_focus();
    pump();
    EXPECT_NE(descriptionOf(selected), removed);
}

// "Check" in decrypt mode: a button screen readers hear by its name and what it does, beside
// the action button in the named group, in the Tab order after it, pressable once files are
// listed; in encrypt mode it is not there at all.
TEST_F(FileScreenAccess, CheckIsANamedFocusableButtonBesideTheActionInDecryptMode) {
    EXPECT_TRUE(findAll<Gtk::Button>(*frame, "Check").empty()) << "encrypt mode";
    button("Change mode from Encrypt to Decrypt").clicked();
    pump();
    Gtk::Button& check = button("Check");
    EXPECT_EQ(atk_object_get_role(accessibleOf(check)), ATK_ROLE_PUSH_BUTTON);
    EXPECT_EQ(descriptionOf(check), FileManState::checkDescription);
    EXPECT_TRUE(check.get_can_focus());
    EXPECT_FALSE(check.is_sensitive()) << "nothing listed";

    std::vector<Gtk::Widget*> all;
    collect(*frame, all);
    const auto at = [&](Gtk::Widget& widget) {
        return std::find(all.begin(), all.end(), &widget) - all.begin();
    };
    Gtk::Button& action = button("Decrypt");
    EXPECT_LT(at(action), at(check));
    EXPECT_LT(at(check), at(button("Change mode from Decrypt to Encrypt")));
    // In the same group as the action button.
    EXPECT_EQ(findAll<Gtk::Button>(*action.get_parent()->get_parent(), "Check").size(), 1u);

    const std::string path = (folder / "notes.txt").string();
    state().doubleTapEntry(DirEntry{path, path.size() - 9, EntryKind::file});
    pump();
    EXPECT_TRUE(check.is_sensitive());
    giveKeyboardFocus(*window);
    action.grab_focus();
    pressKey(*window, GDK_KEY_Tab);
    pump();
    EXPECT_EQ(focusedName(*window), "Check");
    // Enter presses it: with no password typed, its check of the password answers.
    pressKey(*window, GDK_KEY_Return);
    pump();
    ASSERT_NE(frame->topDialog(), nullptr);
    EXPECT_EQ(heardOf(frame->topDialog()->card()),
              std::vector<std::string>{"Password minimum length is 16, maximum length is 100."});
    button("OK").clicked();
    pump();
    EXPECT_EQ(unnamedTabStops(*window), std::vector<std::string>{});
}

TEST_F(FileScreenAccess, CellsOfAListGivenANewStoreAnswerSafely) {
    Gtk::TreeView& files = list("Files");
    AtkObject* cell = atk_table_ref_at(ATK_TABLE(accessibleOf(files)), 1, 1);
    ASSERT_NE(cell, nullptr);
    // Another folder: the list gets a new store, and the cell's row is gone.
    state().tapEntry(
        DirEntry{(folder / "Archive").string(), folder.string().size() + 1, EntryKind::directory});
    pump();
    AtkStateSet* states = atk_object_ref_state_set(cell);
    ASSERT_NE(states, nullptr);
    g_object_unref(states);
    for (GPtrArray* headers : {atk_table_cell_get_column_header_cells(ATK_TABLE_CELL(cell)),
                               atk_table_cell_get_row_header_cells(ATK_TABLE_CELL(cell))}) {
        ASSERT_NE(headers, nullptr);
        EXPECT_EQ(headers->len, 0u);
        g_ptr_array_unref(headers);
    }
    g_object_unref(cell);
}

TEST_F(FileScreenAccess, AFolderRowIsHeardWithItsCountAndTakenOffLikeAFile) {
    // A name that would act on a terminal is heard escaped.
    const std::filesystem::path inside = folder / "Archive" / "Фото\x1b[2J";
    std::filesystem::create_directories(inside / "2024");
    std::ofstream(inside / "a.jpg") << "abc";
    std::ofstream(inside / "2024" / "b.jpg") << "defg";
    state().acceptDrop(inside.string());
    Gtk::TreeView& selected = list("Selected files");
    const std::string heard = (folder / "Archive").string() + "/Фото\\x1b[2J — 2 files, 7 bytes";
    EXPECT_TRUE(pumpUntil([&] { return cellAt(selected, 0, 0).name == heard; }));
    EXPECT_EQ(cellAt(selected, 0, 0), (Cell{heard, onlyActivate}));

    giveKeyboardFocus(*window);
    selected.grab_focus();
    selected.set_cursor(Gtk::TreeModel::Path("0"));
    pump();
    pressKey(*window, GDK_KEY_Return);
    pump();
    ASSERT_TRUE(state().selectedFiles().empty());
    EXPECT_EQ(descriptionOf(selected), "Removed Фото\\x1b[2J. No files on the list.");
}

}  // namespace
