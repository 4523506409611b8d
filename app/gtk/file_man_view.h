#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>
#include <gtkmm/liststore.h>
#include <gtkmm/switch.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "file_man.h"
#include "gtk/head_view.h"
#include "gtk/screen.h"

// Draws the file screen from its state: the head, then the browser pane on the left and the
// selection pane on the right. Forwards every gesture to the state and redraws when it changes.
class FileManView : public Gtk::Box {
public:
    explicit FileManView(FileManState& state);
    ~FileManView() override;

    // The drag target of the browser's file rows: a file's full path (its bytes as they are),
    // from within the program only.
    static constexpr const char* dragTarget = "application/x-brimsolet-path";
    // What file managers and other programs drag: file:// URIs, one a line.
    static constexpr const char* uriListTarget = "text/uri-list";
    // The style class of the selection list while a drag that it accepts is over it.
    static constexpr const char* dropTargetClass = "drop-target";

private:
    Gtk::Widget& browserPane();
    Gtk::Widget& toolStrip();
    Gtk::Widget& writeCol();
    Gtk::Widget& selectionList();
    void setUpBrowserList();
    void setUpDrag();
    void setUpDrop();
    void setDropHighlight(bool on);
    bool onSelectedTooltip(int x, int y, bool keyboard, const Glib::RefPtr<Gtk::Tooltip>& tooltip);
    // Fills a fresh store with one row per listed entry.
    void rebuildBrowserRows();

    bool onBrowserPress(GdkEventButton* event);
    bool onBrowserRelease(GdkEventButton* event);
    void onBrowserActivated(const Gtk::TreeModel::Path& path);
    bool onBrowserKey(GdkEventKey* event);
    std::optional<std::size_t> rowAt(double x, double y);
    const DirEntry* entryAt(std::optional<std::size_t> index) const;

    void redraw();
    void redrawListing();
    void redrawSelection();
    void redrawWriteCol();

    FileManState& state_;
    HeadView head_;

    // Browser pane
    Gtk::Switch showHidden_;
    Gtk::Button refresh_, otherFolder_, goUp_;
    Gtk::Label currentDir_;
    Gtk::TreeView browser_;
    Glib::RefPtr<Gtk::ListStore> browserRows_;
    std::uint64_t shownListing_ = 0;
    bool syncing_ = false;
    // A press that entered a directory: the second press of the same double click lands on the
    // new listing and is not a gesture of its own.
    std::optional<std::uint32_t> enteredAt_;
    std::optional<std::size_t> pressedRow_, draggedRow_;
    // A folder row pressed: entered when the button is let go without a drag.
    std::optional<DirEntry> pendingEnter_;
    sigc::connection enterLater_;
    std::unique_ptr<Gtk::Window> dragCard_;
    Gtk::Label dragCardName_;

    // Selection pane
    Gtk::Label writeDirectory_;
    Gtk::FlowBox buttons_;
    std::vector<Gtk::Button*> buttonWidgets_;
    Gtk::Button* check_ = nullptr;  // in `buttons_`, after the action button
    Gtk::EventBox dropArea_;
    Gtk::Label hint_;
    Gtk::TreeView selected_;
    Glib::RefPtr<Gtk::ListStore> selectedRows_;
    std::optional<std::uint64_t> shownSelection_;
    Gtk::Label tooltipPath_;
    bool dropHighlighted_ = false;
    Gtk::TreeModelColumn<Glib::ustring> selectedPath_;
    Gtk::TreeModelColumnRecord selectedColumns_;

    Notifier::Subscription stateChanged_, headChanged_;
    // The layout flag follows the window's size.
    ResizeWatcher resizes_;
};

// The file screen as the application frame hosts it. Opened with files (the program's
// arguments, read from `workingDirectory`), it puts them on the selection list when it starts.
class FileScreen : public Screen {
public:
    explicit FileScreen(toolkit::Context& context, std::vector<std::string> openWith = {},
                        std::string workingDirectory = {});
    ~FileScreen() override;
    Gtk::Widget& widget() override { return view_; }
    void start() override;
    void dispose() override;
    bool closeRequested() override { return state_->closeRequested(); }
    FileManState& state() { return *state_; }
    FileManView& view() { return view_; }

private:
    std::unique_ptr<FileManState> state_;
    FileManView view_;
    std::vector<std::string> openWith_;
    std::string workingDirectory_;
    sigc::connection openLater_;
};
