#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/switch.h>
#include <gtkmm/treeview.h>

#include "gtk/file_man_view.h"
#include "gtk/text_screen.h"
#include "gtk_test_support.h"
#include "temp_tree.h"

namespace {

using namespace gtk_test;

int rowCount(Gtk::TreeView& view) {
    auto model = view.get_model();
    return model ? static_cast<int>(model->children().size()) : 0;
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
    for (const char* name : {"Encrypt", "Change mode", "Select Folder", "Clear"}) {
        EXPECT_NO_THROW(button(name)) << name;
    }
    button("Change mode").clicked();
    pump();
    EXPECT_NO_THROW(button("Decrypt"));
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

}  // namespace
