#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <utility>

#include <gdkmm/pixbuf.h>
#include <gtkmm/button.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/switch.h>
#include <gtkmm/treeview.h>

#include <pelvar/messages.h>
#include "gtk/file_man_view.h"
#include "gtk/file_names.h"
#include "gtk/folder_chooser.h"
#include "gtk/text_screen.h"
#include "gtk_test_support.h"
#include "odd_names.h"
#include "process_values.h"
#include "temp_tree.h"

namespace {

using namespace gtk_test;
using pelvar::FileOutcome;

int rowCount(Gtk::TreeView& view) {
    auto model = view.get_model();
    return model ? static_cast<int>(model->children().size()) : 0;
}

// ---- The pointer, driven through the X server as a user's mouse would ----

using Point = std::pair<int, int>;

// Runs xdotool with these arguments while the program goes on handling its events.
bool xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, argv.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &pid, nullptr)) {
        return false;
    }
    bool exited = false;
    g_child_watch_add(
        pid,
        [](GPid child, gint, gpointer done) {
            *static_cast<bool*>(done) = true;
            g_spawn_close_pid(child);
        },
        &exited);
    return pumpUntil([&] { return exited; });
}

bool moveTo(Point p) {
    return xdotool({"mousemove", "--sync", std::to_string(p.first), std::to_string(p.second)});
}

// Where a point of a widget is on the screen.
Point onScreen(Gtk::Widget& widget, int x, int y) {
    Gtk::Widget& top = *widget.get_toplevel();
    int tx = 0, ty = 0, ox = 0, oy = 0;
    widget.translate_coordinates(top, x, y, tx, ty);
    top.get_window()->get_origin(ox, oy);
    return {ox + tx, oy + ty};
}

Point centreOf(Gtk::Widget& widget) {
    return onScreen(widget, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2);
}

// A point inside a row of a list, `x` from the row's start.
Point rowPoint(Gtk::TreeView& view, int row, int x = 20) {
    const Gtk::TreeModel::Path path(std::to_string(row));
    view.scroll_to_row(path);
    pump();
    Gdk::Rectangle cell;
    view.get_cell_area(path, *view.get_column(0), cell);
    int wx = 0, wy = 0;
    view.convert_bin_window_to_widget_coords(x, cell.get_y() + cell.get_height() / 2, wx, wy);
    return onScreen(view, wx, wy);
}

// Presses the primary button at `from`, moves in steps to `to` and lets go there; `over` runs
// while the drag is over its target, before the button is released.
void drag(Point from, Point to, const std::function<void()>& over = {}) {
    moveTo(from);
    xdotool({"mousedown", "1"});
    constexpr int steps = 6;
    for (int i = 1; i <= steps; ++i) {
        moveTo({from.first + (to.first - from.first) * i / steps,
                from.second + (to.second - from.second) * i / steps});
        pump();
    }
    if (over) over();
    xdotool({"mouseup", "1"});
    pump();
}

// The colour on the screen at a point.
guint32 colourAt(Point p) {
    auto pixbuf =
        Gdk::Pixbuf::create(Gdk::Window::get_default_root_window(), p.first, p.second, 1, 1);
    const guint8* px = pixbuf->get_pixels();
    return (guint32(px[0]) << 16) | (guint32(px[1]) << 8) | px[2];
}

// A second window, as another program's, whose button drags text/uri-list the way a file manager
// does: copy or move, as the receiver chooses.
struct UriSource {
    Gtk::Window window;
    Gtk::Button button{"Drag these files"};
    std::string payload;
    std::optional<Gdk::DragAction> chosen;

    explicit UriSource(const std::vector<std::string>& uris) {
        for (const auto& uri : uris) payload += uri + "\r\n";
        button.drag_source_set({Gtk::TargetEntry("text/uri-list")}, Gdk::BUTTON1_MASK,
                               Gdk::ACTION_COPY | Gdk::ACTION_MOVE);
        button.signal_drag_data_get().connect([this](const Glib::RefPtr<Gdk::DragContext>&,
                                                     Gtk::SelectionData& selection, guint, guint) {
            selection.set("text/uri-list", 8, reinterpret_cast<const guint8*>(payload.data()),
                          static_cast<int>(payload.size()));
        });
        button.signal_drag_end().connect([this](const Glib::RefPtr<Gdk::DragContext>& context) {
            chosen = context->get_selected_action();
        });
        window.set_default_size(240, 120);
        window.move(1500, 800);
        window.add(button);
        window.show_all();
        pump();
    }
};

// Every visible toplevel's labels, for the tooltip's text.
std::vector<std::string> tooltipTexts() {
    std::vector<std::string> texts;
    for (auto* window : Gtk::Window::list_toplevels()) {
        if (!window->get_visible() ||
            std::string(G_OBJECT_TYPE_NAME(window->gobj())) != "GtkTooltipWindow") {
            continue;
        }
        std::vector<Gtk::Widget*> all;
        collect(*window, all);
        for (auto* widget : all) {
            if (auto* label = dynamic_cast<Gtk::Label*>(widget)) texts.push_back(label->get_text());
        }
    }
    return texts;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct GtkFileScreen : AppWindowTest {
    TempTree tree;

    void SetUp() override {
        AppWindowTest::SetUp();
        if (IsSkipped()) return;
        button("File Functions").clicked();
        ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<FileScreen*>(&frame->screen()); }));
        pump();
    }
    FileScreen& screen() { return dynamic_cast<FileScreen&>(frame->screen()); }
    FileManState& state() { return screen().state(); }
    Gtk::TreeView& files() { return find<Gtk::TreeView>(*frame, "Files"); }
    Gtk::TreeView& selected() { return find<Gtk::TreeView>(*frame, "Selected files"); }
    // Shows a directory in the browser pane, as a tap on its row would.
    void browseTo(const std::string& path) {
        state().tapEntry(DirEntry{path, path.rfind('/') + 1, EntryKind::directory});
        pump();
    }
    int rowOf(const std::string& name) {
        const auto& entries = state().dirEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].name() == name) return static_cast<int>(i);
        }
        throw std::runtime_error("no row " + name);
    }
    // A press of the primary button on a row of the browser list, through GTK's event loop.
    void press(int row, GdkEventType type, guint32 time) {
        Gtk::TreeView& view = files();
        view.scroll_to_row(Gtk::TreeModel::Path(std::to_string(row)));
        pump();
        Gdk::Rectangle cell;
        view.get_cell_area(Gtk::TreeModel::Path(std::to_string(row)), *view.get_column(0), cell);
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(view.get_bin_window()->gobj()));
        event->button.send_event = TRUE;
        event->button.time = time;
        event->button.x = cell.get_x() + 20;
        event->button.y = cell.get_y() + cell.get_height() / 2.0;
        event->button.button = GDK_BUTTON_PRIMARY;
        gdk_event_set_device(
            event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_main_do_event(event);
        GdkEvent* release = gdk_event_copy(event);
        release->type = GDK_BUTTON_RELEASE;
        if (type == GDK_BUTTON_PRESS) gtk_main_do_event(release);
        gdk_event_free(release);
        gdk_event_free(event);
        pump();
    }
    void doubleClick(int row, guint32 time) {
        press(row, GDK_BUTTON_PRESS, time);
        press(row, GDK_BUTTON_PRESS, time + 50);
        press(row, GDK_2BUTTON_PRESS, time + 50);
    }
    // Chooses `folder` as the write directory through the desktop's folder chooser.
    void chooseWriteFolder(const std::string& folder);
};

TEST_F(GtkFileScreen, StartsAtTheRootWithNamedListsAndButtons) {
    EXPECT_EQ(state().currentDir(), "/");
    EXPECT_TRUE(hasLabel(*frame, "Current directory or folder : /"));
    EXPECT_TRUE(hasLabel(*frame, "   Show Hidden Files"));
    EXPECT_TRUE(hasLabel(*frame, "Write Directory: None Selected"));
    EXPECT_TRUE(hasLabel(*frame, "   Drag files here / click or tap to remove from list  "));
    EXPECT_EQ(rowCount(files()), static_cast<int>(state().dirEntries().size()));
    EXPECT_GT(rowCount(files()), 0);
    EXPECT_EQ(rowCount(selected()), 0);
    for (const char* name : {"Refresh File List", "Select another drive or folder",
                             "Go Up One Level", "Text Functions", "Clear"}) {
        EXPECT_NO_THROW(button(name)) << name;
    }
    EXPECT_EQ(button("Refresh File List").get_tooltip_text(), "Refresh File List");
    EXPECT_FALSE(button("Go Up One Level").get_sensitive());
    EXPECT_NO_THROW(find<Gtk::Switch>(*frame, "Show Hidden Files"));
    EXPECT_NO_THROW(find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app"));
    EXPECT_NO_THROW(find<Gtk::Entry>(*frame, "Encrypt password check"));
}

TEST_F(GtkFileScreen, TheNavigationBarLeadsBackAndEachVisitStartsAfresh) {
    find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app").set_text("typed");
    browseTo(tree.path());
    button("Text Functions").clicked();
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<TextScreen*>(&frame->screen()); }));
    button("File Functions").clicked();
    ASSERT_TRUE(pumpUntil([&] { return dynamic_cast<FileScreen*>(&frame->screen()); }));
    pump();
    EXPECT_EQ(state().currentDir(), "/");
    EXPECT_EQ(
        find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app").get_text(),
        "");
}

TEST_F(GtkFileScreen, TheSwitchAndTheButtonsReachTheBrowser) {
    browseTo(tree.path("b"));
    EXPECT_TRUE(button("Go Up One Level").get_sensitive());
    EXPECT_TRUE(hasLabel(*frame, "Current directory or folder : " + tree.path("b")));
    button("Go Up One Level").clicked();
    pump();
    EXPECT_EQ(state().currentDir(), tree.path());
    const int shown = rowCount(files());
    find<Gtk::Switch>(*frame, "Show Hidden Files").set_active(true);
    pump();
    EXPECT_TRUE(state().showHidden());
    EXPECT_EQ(rowCount(files()), shown + 2);
    tree.write("new", "x");
    button("Refresh File List").clicked();
    pump();
    EXPECT_EQ(rowCount(files()), shown + 3);
}

TEST_F(GtkFileScreen, APressEntersADirectoryOnceAndADoubleClickAddsAFile) {
    browseTo(tree.path());
    // A double click on a directory enters it once: its second press lands on the new rows.
    doubleClick(rowOf("b"), 1000);
    EXPECT_EQ(state().currentDir(), tree.path("b"));
    EXPECT_TRUE(state().selectedFiles().empty());

    press(rowOf("inner"), GDK_BUTTON_PRESS, 5000);  // a single press on a file adds nothing
    EXPECT_TRUE(state().selectedFiles().empty());
    doubleClick(rowOf("inner"), 9000);
    EXPECT_EQ(state().selectedFiles(), std::vector<std::string>{tree.path("b/inner")});
    EXPECT_EQ(rowCount(selected()), 1);

    // The same name again: the warning, and the list unchanged.
    doubleClick(rowOf("inner"), 13000);
    EXPECT_EQ(state().selectedFiles().size(), 1u);
    ASSERT_EQ(frame->openDialogs(), 1u);
    EXPECT_TRUE(hasLabel(*frame, "Warning!"));
    EXPECT_TRUE(hasLabel(*frame, "File is already on list."));
    button("OK").clicked();
    pump();
    EXPECT_EQ(frame->openDialogs(), 0u);
}

TEST_F(GtkFileScreen, ActivationWithoutThePointerEntersDirectoriesAndAddsFiles) {
    browseTo(tree.path());
    files().row_activated(Gtk::TreeModel::Path(std::to_string(rowOf("a"))), *files().get_column(0));
    files().row_activated(Gtk::TreeModel::Path(std::to_string(rowOf("c"))), *files().get_column(0));
    files().row_activated(Gtk::TreeModel::Path(std::to_string(rowOf("pipe"))),
                          *files().get_column(0));
    pump();
    EXPECT_EQ(state().selectedFiles(), (std::vector<std::string>{tree.path("a"), tree.path("c")}));
    files().row_activated(Gtk::TreeModel::Path(std::to_string(rowOf("to_dir"))),
                          *files().get_column(0));
    pump();
    EXPECT_EQ(state().currentDir(), tree.path("to_dir"));
}

TEST_F(GtkFileScreen, ATapOnASelectedRowRemovesIt) {
    for (const char* path : {"/x/1", "/x/2", "/x/3"}) state().acceptDrop(path);
    pump();
    ASSERT_EQ(rowCount(selected()), 3);
    selected().row_activated(Gtk::TreeModel::Path("1"), *selected().get_column(0));
    pump();
    EXPECT_EQ(state().selectedFiles(), (std::vector<std::string>{"/x/1", "/x/3"}));
    EXPECT_EQ(rowCount(selected()), 2);
}

TEST_F(GtkFileScreen, TheButtonsFollowTheLayoutAndTheMode) {
    EXPECT_TRUE(state().shortHeight());  // 1280 x 720
    for (const char* name :
         {"Encrypt", "Change mode from Encrypt to Decrypt", "Select Folder", "Clear"}) {
        EXPECT_NO_THROW(button(name)) << name;
    }
    EXPECT_EQ(button("Change mode from Encrypt to Decrypt").get_label(), "Change mode");
    button("Change mode from Encrypt to Decrypt").clicked();
    pump();
    EXPECT_NO_THROW(button("Decrypt"));
    EXPECT_EQ(button("Change mode from Decrypt to Encrypt").get_label(), "Change mode");
    window->resize(1920, 1000);
    ASSERT_TRUE(pumpUntil([&] { return !state().shortHeight(); }));
    pump();
    for (const char* name : {"Action Decrypt", "Change from Decrypt to Encrypt",
                             "Select Write Directory / Folder", "Clear"}) {
        EXPECT_NO_THROW(button(name)) << name;
    }
    button("Change from Decrypt to Encrypt").clicked();
    pump();
    EXPECT_NO_THROW(button("Action Encrypt"));
    // Narrower than 800: the short-height layout whatever the height.
    window->resize(799, 1000);
    ASSERT_TRUE(pumpUntil([&] { return state().shortHeight(); }));
    pump();
    EXPECT_NO_THROW(button("Encrypt"));
}

TEST_F(GtkFileScreen, AFolderOfAHundredThousandEntriesLoadsAndScrollsToItsEnd) {
    constexpr int count = 100'000;
    const std::string big = tree.path("big");
    std::filesystem::create_directory(big);
    for (int i = 0; i < count; ++i) {
        close(open((big + "/f" + std::to_string(1'000'000 + i)).c_str(), O_CREAT | O_WRONLY, 0600));
    }
    browseTo(big);
    ASSERT_EQ(rowCount(files()), count);
    const Gtk::TreeModel::Path last(std::to_string(count - 1));
    files().scroll_to_row(last);
    EXPECT_TRUE(pumpUntil([&] {
        Gtk::TreeModel::Path first, end;
        return files().get_visible_range(first, end) && end == last;
    }));
    EXPECT_EQ(state().dirEntries().back().name(), "f1099999");
}

TEST_F(GtkFileScreen, TheFirstRowIsMarkedAndTypingANamesFirstLettersMovesToIt) {
    // A folder of 20,000 files, and a few names in other scripts and cases among them.
    constexpr int count = 20'000;
    const std::string many = tree.path("many");
    std::filesystem::create_directory(many);
    for (int i = 0; i < count; ++i) {
        close(open((many + "/f" + std::to_string(100'000 + i)).c_str(), O_CREAT | O_WRONLY, 0600));
    }
    for (const char* name : {"Отчёт.txt", "zeta.txt", "Zebra.bin", "写真.jpg"}) {
        close(open((many + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
    }
    auto cursorRow = [&] {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        files().get_cursor(path, column);
        return path.empty() ? -1 : path[0];
    };
    for (const std::string& folder : {tree.path(), many}) {
        browseTo(folder);
        EXPECT_EQ(cursorRow(), 0) << folder;
    }
    ASSERT_EQ(rowCount(files()), count + 4);
    giveKeyboardFocus(*window);
    files().grab_focus();
    struct Typed {
        std::vector<guint> keys;
        std::string row;
    };
    const std::vector<Typed> typed = {
        {{GDK_KEY_z, GDK_KEY_e, GDK_KEY_t}, "zeta.txt"},
        {{GDK_KEY_Z, GDK_KEY_E, GDK_KEY_B}, "Zebra.bin"},
        {{gdk_unicode_to_keyval(U'о'), gdk_unicode_to_keyval(U'Т')}, "Отчёт.txt"},
        {{gdk_unicode_to_keyval(U'写')}, "写真.jpg"},
        {{GDK_KEY_f, GDK_KEY_1, GDK_KEY_1, GDK_KEY_9, GDK_KEY_9, GDK_KEY_9, GDK_KEY_8}, "f119998"},
    };
    for (const auto& t : typed) {
        for (guint keyval : t.keys) pressKey(*window, keyval);
        pump();
        EXPECT_EQ(cursorRow(), rowOf(t.row)) << t.row;
        pressKey(*window, GDK_KEY_Escape);
        pump();
    }
    // Enter on the row found hands the file to the list, as on any row.
    for (guint keyval : {GDK_KEY_z, GDK_KEY_e, GDK_KEY_t, GDK_KEY_Return})
        pressKey(*window, keyval);
    ASSERT_TRUE(pumpUntil([&] { return !state().selectedFiles().empty(); }));
    EXPECT_EQ(state().selectedFiles(), std::vector<std::string>{many + "/zeta.txt"});
}

// ---- Every name, drags, drops, the folder chooser, and a start with files ----

void pumpFor(double seconds) {
    pumpUntil([] { return false; }, seconds);
}

// The folder a file chooser shows.
std::string currentFolder(GtkFileChooser* chooser) {
    gchar* folder = gtk_file_chooser_get_current_folder(chooser);
    std::string text = folder != nullptr ? folder : "";
    g_free(folder);
    return text;
}

void GtkFileScreen::chooseWriteFolder(const std::string& folder) {
    ASSERT_EQ(folder_picker::registerDesktopChooser(), std::nullopt);
    button("Select Folder").clicked();
    GtkFileChooser* chooser = openFileChooser();
    ASSERT_NE(chooser, nullptr);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    ASSERT_TRUE(pumpUntil([&] { return currentFolder(chooser) == folder; }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pumpUntil([&] { return state().writeDirectory() == folder; }));
}

// The folder chooser opened, used and closed, by a choice and by a cancel, while a screen reader
// reads the tree: nothing critical in this process (the tests run with G_DEBUG=fatal-criticals)
// while the chooser is up, as it goes, or after, when the screen reader reads the file screen
// again.
TEST_F(GtkFileScreen, TheFolderChooserComesAndGoesCleanlyWhileAScreenReaderReadsTheTree) {
    ScreenReader reader;
    REQUIRE_SCREEN_READER(reader);
    browseTo(tree.path("b"));
    const std::string out = tree.path("Ausgabe — 出力");
    std::filesystem::create_directory(out);
    for (int round = 0; round < 2; ++round) {
        ASSERT_NO_FATAL_FAILURE(chooseWriteFolder(out));
        pumpFor(2);
        button("Select Folder").clicked();
        GtkFileChooser* chooser = openFileChooser();
        ASSERT_NE(chooser, nullptr);
        pumpFor(1);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        pumpFor(2);
        EXPECT_EQ(state().writeDirectory(), out);
    }
}

// The file screen browsing a folder that holds a file of every odd name.
struct GtkOddNames : GtkFileScreen {
    void SetUp() override {
        GtkFileScreen::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directory(tree.path("odd"));
        for (const auto& name : odd_names::all()) tree.write("odd/" + name.bytes, name.bytes);
        browseTo(tree.path("odd"));
    }
    std::string odd(const std::string& name) const { return tree.path("odd/" + name); }
    static std::string uri(const std::string& path) { return odd_names::uriOf(path); }
    static const std::string& longest() { return odd_names::all().back().bytes; }
    std::vector<std::string> selectionRows() {
        std::vector<std::string> texts;
        for (const auto& row : selected().get_model()->children()) {
            Glib::ustring text;
            row.get_value(0, text);
            texts.push_back(text.raw());
        }
        return texts;
    }
};

TEST_F(GtkOddNames, EveryNameIsDrawnReadablyInTheBrowserAndOnTheSelectionList) {
    ASSERT_EQ(rowCount(files()), static_cast<int>(odd_names::all().size()));
    // The column that shows the names (the icons have one of their own).
    Gtk::TreeViewColumn* nameColumn = nullptr;
    Gtk::CellRendererText* nameCell = nullptr;
    for (auto* candidate : files().get_columns()) {
        for (auto* cell : candidate->get_cells()) {
            if (auto* text = dynamic_cast<Gtk::CellRendererText*>(cell)) {
                nameColumn = candidate;
                nameCell = text;
            }
        }
    }
    ASSERT_NE(nameCell, nullptr);
    Gtk::TreeViewColumn& column = *nameColumn;
    std::vector<std::string> shown;
    for (const auto& name : odd_names::all()) {
        const int row = rowOf(name.bytes);
        // Drawing the row is where a name that is not ASCII used to bring the program down.
        files().scroll_to_row(Gtk::TreeModel::Path(std::to_string(row)));
        pump();
        column.cell_set_cell_data(files().get_model(), files().get_model()->children()[row], false,
                                  false);
        EXPECT_EQ(nameCell->property_text().get_value().raw(), name.listed) << name.what;
        // Handed to the list as a keyboard user would.
        files().row_activated(Gtk::TreeModel::Path(std::to_string(row)), column);
        shown.push_back(tree.path("odd/") + name.listed);
    }
    pump();
    std::vector<std::string> paths;
    for (const auto& name : odd_names::all()) paths.push_back(odd(name.bytes));
    EXPECT_EQ(state().selectedFiles(), paths);
    EXPECT_EQ(selectionRows(), shown);
    EXPECT_EQ(frame->openDialogs(), 0u);
}

TEST_F(GtkOddNames, EveryNameDraggedFromTheBrowserLandsOnTheListWithItsBytes) {
    std::vector<std::string> dragged;
    for (const auto& name : odd_names::all()) {
        drag(rowPoint(files(), rowOf(name.bytes)), centreOf(selected()));
        dragged.push_back(odd(name.bytes));
        ASSERT_TRUE(pumpUntil([&] { return state().selectedFiles().size() == dragged.size(); }))
            << name.what;
        pumpFor(0.5);  // so that the next press is no double click
    }
    EXPECT_EQ(state().selectedFiles(), dragged);
    EXPECT_EQ(frame->openDialogs(), 0u);
}

TEST_F(GtkOddNames, AFolderDraggedFromTheBrowserGoesOnTheListWholeAndAClickStillEntersIt) {
    const std::string folder = tree.path("odd/Папка 写真 \xFF");
    std::filesystem::create_directories(folder + "/deep/er");
    tree.write("odd/Папка 写真 \xFF/deep/er/one", "12345");
    tree.write("odd/Папка 写真 \xFF/.two", "678");
    state().refreshFileList();
    pump();
    drag(rowPoint(files(), rowOf("Папка 写真 \xFF")), centreOf(selected()));
    ASSERT_TRUE(pumpUntil([&] { return state().selectedFiles() == std::vector{folder}; }));
    EXPECT_EQ(state().currentDir(), tree.path("odd")) << "a folder dragged is not entered";
    // Its row: the name as the list shows names, then what it holds, once counted.
    const std::string row =
        tree.path("odd/Папка 写真 ") + odd_names::replacement + " — 2 files, 8 bytes";
    EXPECT_TRUE(pumpUntil([&] { return selectionRows() == std::vector{row}; }));
    pumpFor(0.5);  // so that the next press is no double click
    press(rowOf("Папка 写真 \xFF"), GDK_BUTTON_PRESS, 20000);
    EXPECT_TRUE(pumpUntil([&] { return state().currentDir() == folder; }));
    EXPECT_EQ(state().selectedFiles(), std::vector{folder});
}

// By keyboard: Shift+Enter on a folder's row puts it on the list whole, where Enter opens it.
TEST_F(GtkOddNames, ShiftEnterOnAFolderRowPutsItOnTheListWholeAndEnterStillOpensIt) {
    const std::string folder = tree.path("odd/Папка 写真 \xFF");
    std::filesystem::create_directories(folder + "/deep");
    tree.write("odd/Папка 写真 \xFF/deep/one", "12345");
    state().refreshFileList();
    pump();
    giveKeyboardFocus(*window);
    files().grab_focus();
    files().set_cursor(Gtk::TreeModel::Path(std::to_string(rowOf("Папка 写真 \xFF"))));
    pressKey(*window, GDK_KEY_Return, GDK_SHIFT_MASK);
    ASSERT_TRUE(pumpUntil([&] { return state().selectedFiles() == std::vector{folder}; }));
    EXPECT_EQ(state().currentDir(), tree.path("odd")) << "a folder added is not entered";
    EXPECT_TRUE(pumpUntil([&] {
        return selectionRows() == std::vector{tree.path("odd/Папка 写真 ") +
                                              odd_names::replacement + " — 1 file, 5 bytes"};
    }));
    files().grab_focus();
    pressKey(*window, GDK_KEY_Return);
    EXPECT_TRUE(pumpUntil([&] { return state().currentDir() == folder; }));
    EXPECT_EQ(state().selectedFiles(), std::vector{folder});
}

TEST_F(GtkOddNames, ADropOfUrisFromAnotherWindowIsMarkedAndAddsEveryFileAsACopy) {
    std::vector<std::string> uris, paths, rows;
    for (const auto& name : odd_names::all()) {
        uris.push_back(uri(odd(name.bytes)));
        paths.push_back(odd(name.bytes));
        rows.push_back(tree.path("odd/") + name.listed);
    }
    // A folder goes on the list whole, its row saying what it holds once counted.
    uris.push_back(uri(tree.path("b")));
    paths.push_back(tree.path("b"));
    rows.push_back(tree.path("b") + " — 1 file, 5 bytes");
    uris.push_back("sftp://host/x");
    UriSource source(uris);
    bool marked = false;
    drag(centreOf(source.button), centreOf(selected()), [&] {
        marked = pumpUntil(
            [&] { return selected().get_style_context()->has_class(FileManView::dropTargetClass); },
            5);
    });
    EXPECT_TRUE(marked) << "the list was not marked while the drag was over it";
    ASSERT_TRUE(pumpUntil([&] { return state().selectedFiles().size() == paths.size(); }));
    EXPECT_EQ(state().selectedFiles(), paths);
    EXPECT_TRUE(pumpUntil([&] { return selectionRows() == rows; }));
    EXPECT_EQ(selectionRows(), rows);
    EXPECT_FALSE(selected().get_style_context()->has_class(FileManView::dropTargetClass));
    ASSERT_TRUE(pumpUntil([&] { return source.chosen.has_value(); }));
    EXPECT_EQ(*source.chosen, Gdk::ACTION_COPY) << "a move would have the source delete its files";
    EXPECT_TRUE(hasLabel(
        *frame, "Not added to the list:\n\nNot a file on this computer:\n    sftp://host/x"));
}

TEST_F(GtkOddNames, TheRowUnderThePointerIsMarkedAndALongPathKeepsItsNameInView) {
    state().acceptDroppedUris({uri(odd(longest())), uri(odd("résumé.txt")), uri(odd("Отчёт.pdf"))});
    pump();
    ASSERT_EQ(rowCount(selected()), 3);
    // Never wider than its pane: the long path is shortened in its middle, not scrolled.
    EXPECT_LE(selected().get_allocated_width(), selected().get_parent()->get_allocated_width());
    for (auto* cell : selected().get_column(0)->get_cells()) {
        auto* text = dynamic_cast<Gtk::CellRendererText*>(cell);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->property_ellipsize().get_value(), Pango::ELLIPSIZE_MIDDLE);
    }

    // The whole path in a tooltip.
    const Point longRow = rowPoint(selected(), 0, 60);
    moveTo(longRow);
    moveTo({longRow.first + 2, longRow.second});
    const std::string whole = tree.path("odd/") + odd_names::all().back().shown;
    EXPECT_TRUE(pumpUntil(
        [&] {
            const auto texts = tooltipTexts();
            return std::find(texts.begin(), texts.end(), whole) != texts.end();
        },
        5));

    // The row under the pointer is marked (a click would remove it).
    const int right = selected().get_allocated_width() - 12;  // beyond the short paths' text
    moveTo(rowPoint(selected(), 2));
    pumpFor(0.3);
    const guint32 plain = colourAt(rowPoint(selected(), 1, right));
    moveTo(rowPoint(selected(), 1));
    pumpFor(0.3);
    const guint32 underPointer = colourAt(rowPoint(selected(), 1, right));
    EXPECT_EQ(plain, 0xC8E6C9u);  // the list's light green
    EXPECT_NE(underPointer, plain);
    moveTo({0, 0});
}

TEST_F(GtkOddNames, TheFolderChoosersOpenInTheBrowsersFolderAndAtHomeAndSayHowToAccept) {
    const std::string folder = tree.path("Папка 写真");
    std::filesystem::create_directory(folder);
    browseTo(folder);
    ASSERT_EQ(folder_picker::registerDesktopChooser(), std::nullopt);
    button("Select another drive or folder").clicked();
    GtkFileChooser* chooser = openFileChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return currentFolder(chooser) == folder; }));
    GtkWidget* accept =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(GTK_IS_BUTTON(accept));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "_Select");
    gtk_file_chooser_set_current_folder(chooser, tree.path("odd").c_str());
    ASSERT_TRUE(pumpUntil([&] { return currentFolder(chooser) == tree.path("odd"); }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(pumpUntil([&] { return state().currentDir() == tree.path("odd"); }));
    EXPECT_EQ(rowCount(files()), static_cast<int>(odd_names::all().size()));

    button("Select Folder").clicked();
    chooser = openFileChooser();
    ASSERT_NE(chooser, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return currentFolder(chooser) == g_get_home_dir(); }));
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    pumpFor(0.3);
    EXPECT_EQ(state().writeDirectory(), std::nullopt);
    EXPECT_TRUE(hasLabel(*frame, "Write Directory: None Selected"));
}

TEST_F(GtkOddNames, ABatchOfOddNamesWritesTheirBytesAndReportsThemReadably) {
    const std::string out = tree.path("Вывод \xFF");
    std::filesystem::create_directory(out);
    const std::vector<std::string> inputs = {odd("bad\xFF.bin"), odd("Отчёт.pdf"), odd(longest())};
    std::vector<std::string> uris;
    for (const auto& path : inputs) uris.push_back(uri(path));
    state().acceptDroppedUris(uris);
    ASSERT_NO_FATAL_FAILURE(chooseWriteFolder(out));
    EXPECT_TRUE(
        hasLabel(*frame, "Write Directory: " + tree.path("Вывод ") + odd_names::replacement));

    const std::string password = "correct horse battery staple";
    find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app")
        .set_text(password);
    find<Gtk::Entry>(*frame, "Encrypt password check").set_text(password);
    button("Encrypt").clicked();
    pump();
    auto confirm = findAll<Gtk::Button>(*frame, "Encrypt");
    ASSERT_EQ(confirm.size(), 2u);  // the screen's, and the question's
    confirm.back()->clicked();
    // The core's report of the batch, shown readably, with why the longest name failed.
    pelvar::BatchReport done;
    done.files = {{FileOutcome::encrypted, inputs[0], out + "/bad\xFF.bin.pelvar"},
                  {FileOutcome::encrypted, inputs[1], out + "/Отчёт.pdf.pelvar"},
                  {FileOutcome::encryptFailed, inputs[2], out + "/" + longest() + ".pelvar",
                   pelvar::Reason::system(ENAMETOOLONG)}};
    const std::string report = file_names::displayText(
        pelvar::messages::reportTextWithReasons(done, pelvar::IllFormedBytes::keep) +
        std::string(FileManState::encryptClosing));
    ASSERT_TRUE(pumpUntil([&] { return hasLabel(*frame, report); }, 60));
    for (const std::string name : {"bad\xFF.bin", "Отчёт.pdf"}) {
        EXPECT_FALSE(readAll(out + "/" + name + ".pelvar").empty()) << name;
    }
    button("OK").clicked();
    ASSERT_TRUE(pumpUntil([&] { return rowCount(selected()) == 0; }));
}

TEST_F(GtkOddNames, AFolderIsEncryptedWholeAfterAQuestionThatCountsItsFiles) {
    // The folder b holds "inner"; below it a hidden file, and a folder of another script with a
    // name that is no UTF-8.
    std::filesystem::create_directories(tree.path("b/Папка"));
    tree.write("b/Папка/写真\xFF.jpg", "a photo");
    tree.write("b/.hidden", "");
    const std::string out = tree.path("out");
    std::filesystem::create_directory(out);
    state().acceptDroppedUris({uri(tree.path("b"))});
    ASSERT_NO_FATAL_FAILURE(chooseWriteFolder(out));
    const std::string password = "correct horse battery staple";
    find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app")
        .set_text(password);
    find<Gtk::Entry>(*frame, "Encrypt password check").set_text(password);
    button("Encrypt").clicked();
    // The folders are walked on a worker, then the question counts their files.
    const std::string question = std::string(FileManState::encryptConfirmation) +
                                 "\n\n3 files in all, with the files in the folders.";
    ASSERT_TRUE(pumpUntil([&] { return hasLabel(*frame, question); }, 30));
    auto confirm = findAll<Gtk::Button>(*frame, "Encrypt");
    ASSERT_EQ(confirm.size(), 2u);  // the screen's, and the question's
    confirm.back()->clicked();
    ASSERT_TRUE(pumpUntil([&] { return !findAll<Gtk::Button>(*frame, "OK").empty(); }, 60));
    for (const std::string name :
         {"b/.hidden.pelvar", "b/inner.pelvar", "b/Папка/写真\xFF.jpg.pelvar"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(out + "/" + name)) << name;
    }
    button("OK").clicked();
    ASSERT_TRUE(pumpUntil([&] { return rowCount(selected()) == 0; }));
    EXPECT_FALSE(state().isFolderRow(tree.path("b")));
}

TEST_F(GtkOddNames, StartedWithFilesTheFileScreenComesFirstWithThemOnTheList) {
    window.reset();
    pump();
    const std::vector<std::string> arguments = {"odd/Отчёт.pdf", uri(odd("bad\xFF.bin")),
                                                tree.path("b")};
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(1280, 720);
    frame = Gtk::manage(new AppFrame([&](toolkit::Context& context) {
        return std::make_unique<FileScreen>(context, arguments, tree.path());
    }));
    window->add(*frame);
    window->show_all();
    ASSERT_NE(dynamic_cast<FileScreen*>(&frame->screen()), nullptr);
    // The folder, as the file managers hand it over, is one row that says what it holds.
    ASSERT_TRUE(pumpUntil([&] { return rowCount(selected()) == 3; }));
    EXPECT_EQ(state().selectedFiles(),
              (std::vector<std::string>{odd("Отчёт.pdf"), odd("bad\xFF.bin"), tree.path("b")}));
    const std::vector<std::string> rows = {odd("Отчёт.pdf"),
                                           odd("bad") + odd_names::replacement + ".bin",
                                           tree.path("b") + " — 1 file, 5 bytes"};
    EXPECT_TRUE(pumpUntil([&] { return selectionRows() == rows; }));
    EXPECT_TRUE(hasLabel(*frame, "Current directory or folder : " + tree.path("odd")));
    EXPECT_EQ(rowCount(files()), static_cast<int>(odd_names::all().size()));
    EXPECT_EQ(frame->openDialogs(), 0u);
}

// ---- Following, stopping and closing during a real batch ----

// A file of `size` bytes that no two runs share: what the cipher reads is not made up of
// repeats.
void writeRandomFile(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(std::random_device{}());
    std::vector<std::uint64_t> block(1 << 16);
    for (std::size_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        const std::size_t n = std::min(size - written, block.size() * sizeof(std::uint64_t));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        written += n;
    }
}

// A fingerprint of a file's content, to see that an input was not touched.
std::size_t fingerprint(const std::string& path) {
    return std::hash<std::string>{}(readAll(path));
}

// The file screen with a large file and a small one on the list, a write directory and passwords:
// a batch long enough to be followed and stopped.
struct GtkBatch : GtkFileScreen {
    static constexpr std::size_t largeSize = 200'000'000;
    std::string large, small, out;
    std::size_t largePrint = 0, smallPrint = 0;

    void SetUp() override {
        GtkFileScreen::SetUp();
        if (IsSkipped()) return;
        std::filesystem::create_directory(tree.path("in"));
        std::filesystem::create_directory(tree.path("выход"));
        large = tree.path("in/Отчёт 写真.bin");
        small = tree.path("in/bad\xFF.txt");
        out = tree.path("выход");
        writeRandomFile(large, largeSize);
        tree.write("in/bad\xFF.txt", "a small file");
        largePrint = fingerprint(large);
        smallPrint = fingerprint(small);
        state().acceptDrop(large);
        state().acceptDrop(small);
        ASSERT_NO_FATAL_FAILURE(chooseWriteFolder(out));
        const std::string password = "correct horse battery staple";
        find<Gtk::Entry>(*frame, "Password - use strong passwords unique to the app")
            .set_text(password);
        find<Gtk::Entry>(*frame, "Encrypt password check").set_text(password);
        giveKeyboardFocus(*window);
    }
    // Confirms the batch; the overlay comes up at once.
    void start() {
        button("Encrypt").clicked();
        pump();
        auto confirm = findAll<Gtk::Button>(*frame, "Encrypt");
        ASSERT_EQ(confirm.size(), 2u);  // the screen's, and the question's
        confirm.back()->clicked();
        ASSERT_TRUE(state().busy());
        ASSERT_EQ(frame->openDialogs(), 1u);
    }
    Gtk::ProgressBar* bar() {
        auto bars = findAll<Gtk::ProgressBar>(*frame, "Progress");
        return bars.size() == 1 ? bars.front() : nullptr;
    }
    // No file has appeared in the write directory and the inputs are as they were.
    void expectNothingWrittenAndInputsUntouched() {
        EXPECT_TRUE(std::filesystem::is_empty(out));
        expectInputsUntouched();
    }
    // The inputs are as they were, and the write directory holds nothing but finished outputs
    // (a batch stopped late may have finished some files): no partial or temporary file.
    void expectOnlyFinishedOutputsAndInputsUntouched() {
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Отчёт 写真.bin.pelvar" || name == "bad\xFF.txt.pelvar") << name;
        }
        expectInputsUntouched();
    }
    void expectInputsUntouched() {
        EXPECT_EQ(std::filesystem::file_size(large), largeSize);
        EXPECT_EQ(fingerprint(large), largePrint);
        EXPECT_EQ(fingerprint(small), smallPrint);
    }
};

TEST_F(GtkBatch, TheOverlayFollowsTheBatchAndItsCancelButtonStopsItFromTheKeyboard) {
    start();
    // The overlay: an alert named by its sentence, with the focus on its "Cancel", which Tab
    // keeps it on; Escape leaves the overlay alone.
    DialogLayer* overlay = frame->topDialog();
    ASSERT_NE(overlay, nullptr);
    AtkObject* card = gtk_widget_get_accessible(GTK_WIDGET(overlay->card().gobj()));
    EXPECT_EQ(atk_object_get_role(card), ATK_ROLE_ALERT);
    EXPECT_STREQ(atk_object_get_name(card),
                 "Please wait the file(s) is/are being encrypted / decrypted");
    EXPECT_TRUE(
        hasLabel(overlay->card(), "Please wait the file(s) is/are being encrypted / decrypted"));
    Gtk::Button& cancel = find<Gtk::Button>(overlay->card(), "Cancel");
    EXPECT_TRUE(cancel.get_can_focus());
    EXPECT_EQ(focusedName(*window), "Cancel");
    for (guint key : {GDK_KEY_Tab, GDK_KEY_Tab, GDK_KEY_ISO_Left_Tab, GDK_KEY_Escape}) {
        pressKey(*window, key);
        EXPECT_EQ(focusedName(*window), "Cancel");
    }
    EXPECT_EQ(frame->topDialog(), overlay);
    EXPECT_TRUE(state().busy());

    // The large file being read: its name, the bar and the amount of the 200 MB in all.
    ASSERT_TRUE(pumpUntil([&] { return bar() && bar()->get_fraction() > 0; }, 60));
    process_values::setLastActivity(0);
    pressKey(*window, GDK_KEY_Return);  // the focused "Cancel"
    EXPECT_GT(process_values::lastActivity(), 0);
    EXPECT_TRUE(hasLabel(overlay->card(), "1 of 2: Отчёт 写真.bin"));
    std::vector<Gtk::Widget*> all;
    collect(overlay->card(), all);
    bool amountShown = false;
    for (auto* widget : all) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        if (label && label->get_text().raw().ends_with(" of 200.0 MB")) amountShown = true;
    }
    EXPECT_TRUE(amountShown);

    pelvar::BatchReport cancelled;
    cancelled.cancelled = true;
    cancelled.files = {{FileOutcome::cancelled, large, ""}, {FileOutcome::cancelled, small, ""}};
    const std::string report = file_names::displayText(
        pelvar::messages::reportText(cancelled, pelvar::IllFormedBytes::keep) +
        std::string(FileManState::encryptCancelledClosing));
    ASSERT_TRUE(pumpUntil([&] { return hasLabel(*frame, report); }, 60));
    EXPECT_FALSE(state().busy());
    EXPECT_EQ(frame->openDialogs(), 1u);  // the report only: the overlay has gone
    EXPECT_EQ(focusedName(*window), "OK");
    expectNothingWrittenAndInputsUntouched();
    pressKey(*window, GDK_KEY_Return);
    // Neither file was processed: both stay on the list.
    ASSERT_TRUE(pumpUntil([&] { return frame->openDialogs() == 0u; }));
    EXPECT_EQ(state().selectedFiles(), (std::vector<std::string>{large, small}));
    EXPECT_EQ(rowCount(selected()), 2);
}

TEST_F(GtkBatch, ClosingTheWindowDuringABatchAsksAndKeepsWorkingOrStopsAndCloses) {
    start();
    DialogLayer* overlay = frame->topDialog();
    // The window manager's close: refused, and the question comes, its default on "Keep
    // working", which Escape answers too.
    window->close();
    ASSERT_TRUE(pumpUntil([&] { return frame->openDialogs() == 2u; }));
    EXPECT_TRUE(window->get_visible());
    EXPECT_TRUE(hasLabel(frame->topDialog()->card(), "Stop the batch?"));
    EXPECT_EQ(focusedName(*window), "Keep working");
    // The question stands above the overlay's card, which stays in view with the progress.
    pump();
    Gtk::Widget& question = frame->topDialog()->card();
    int questionX = 0, questionY = 0, cardX = 0, cardY = 0;
    ASSERT_TRUE(question.translate_coordinates(*frame, 0, 0, questionX, questionY));
    ASSERT_TRUE(overlay->card().translate_coordinates(*frame, 0, 0, cardX, cardY));
    EXPECT_LE(questionY + question.get_allocated_height(), cardY);
    EXPECT_TRUE(overlay->card().get_mapped());
    pressKey(*window, GDK_KEY_Escape);
    pump();
    EXPECT_EQ(frame->topDialog(), overlay);
    EXPECT_TRUE(state().busy());
    EXPECT_EQ(focusedName(*window), "Cancel");

    window->close();
    ASSERT_TRUE(pumpUntil([&] { return frame->openDialogs() == 2u; }));
    button("Stop and close").clicked();
    // The batch stops, then the window closes without a report.
    ASSERT_TRUE(pumpUntil([&] { return !window->get_visible(); }, 60));
    expectNothingWrittenAndInputsUntouched();
}

// The desktop's keys for closing a window go the way of the window manager's close: during a
// batch they ask the same question, from wherever the focus is.
TEST_F(GtkBatch, CtrlQAndCtrlWAskTheSameQuestionDuringABatchAndThenClose) {
    start();
    DialogLayer* overlay = frame->topDialog();
    for (guint key : {GDK_KEY_q, GDK_KEY_w, GDK_KEY_Q}) {
        SCOPED_TRACE(gdk_keyval_name(key));
        pressKey(*window, key, GDK_CONTROL_MASK | (key == GDK_KEY_Q ? GDK_SHIFT_MASK : 0));
        ASSERT_TRUE(pumpUntil([&] { return frame->openDialogs() == 2u; }));
        EXPECT_TRUE(window->get_visible());
        EXPECT_TRUE(hasLabel(frame->topDialog()->card(), "Stop the batch?"));
        EXPECT_EQ(focusedName(*window), "Keep working");
        // Asked again while the question stands: still one question.
        pressKey(*window, key, GDK_CONTROL_MASK);
        pump();
        EXPECT_EQ(frame->openDialogs(), 2u);
        pressKey(*window, GDK_KEY_Escape);
        pump();
        EXPECT_EQ(frame->topDialog(), overlay);
        EXPECT_TRUE(state().busy());
    }
    // Neither the letters alone nor with Alt close anything.
    pressKey(*window, GDK_KEY_q);
    pressKey(*window, GDK_KEY_w, GDK_MOD1_MASK);
    pump();
    EXPECT_EQ(frame->openDialogs(), 1u);

    pressKey(*window, GDK_KEY_w, GDK_CONTROL_MASK);
    ASSERT_TRUE(pumpUntil([&] { return frame->openDialogs() == 2u; }));
    button("Stop and close").clicked();
    ASSERT_TRUE(pumpUntil([&] { return !window->get_visible(); }, 60));
    // Its three questions take a while: on a fast machine the batch may have finished a file.
    expectOnlyFinishedOutputsAndInputsUntouched();
}

}  // namespace
