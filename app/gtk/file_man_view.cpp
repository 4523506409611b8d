#include "gtk/file_man_view.h"

#include <glibmm/main.h>
#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>

#include "gtk/file_names.h"
#include "gtk/list_cells.h"
#include "gtk/look_gtk.h"
#include "translated.h"

namespace {

Gtk::Box* box(Gtk::Orientation orientation, int spacing = 0) {
    return Gtk::manage(new Gtk::Box(orientation, spacing));
}

// The text shown for a name or path, whose bytes may be no text at all, in the form the batch
// report shows: bytes that are no text replaced, and control characters (line breaks, terminal
// escapes, the right-to-left override and the other bidirectional controls) escaped, so that a
// name is drawn and read out as what it is, never obeyed. (A Glib::ustring made from a pointer
// and a length would count characters, not bytes.)
Glib::ustring shownName(std::string_view bytes) {
    return Glib::ustring(Pelvar::shownName(file_names::displayName(bytes)));
}

void setUpIconButton(Gtk::Button& button, const char* icon, std::string_view tooltip) {
    button.set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
    button.set_relief(Gtk::RELIEF_NONE);
    look_gtk::setTooltip(button, tr(tooltip));
    look_gtk::setAccessibleName(button, tr(tooltip));
}

// What a drag from the browser carries: the file's path, within the program only.
std::vector<Gtk::TargetEntry> dragTargets() {
    return {Gtk::TargetEntry(FileManView::dragTarget, Gtk::TARGET_SAME_APP)};
}

enum DropInfo : guint { pathDrop = 1, uriListDrop = 2 };

// What the selection list takes: a path dragged from the browser, or files from other programs.
std::vector<Gtk::TargetEntry> dropTargets() {
    return {Gtk::TargetEntry(FileManView::dragTarget, Gtk::TARGET_SAME_APP, pathDrop),
            Gtk::TargetEntry(FileManView::uriListTarget, Gtk::TargetFlags(0), uriListDrop)};
}

// Whether the event being handled now is a pointer button event.
bool handlingButtonEvent() {
    GdkEvent* event = gtk_get_current_event();
    if (event == nullptr) return false;
    const GdkEventType type = event->type;
    gdk_event_free(event);
    return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
           type == GDK_BUTTON_RELEASE;
}

// Whether the shown form of a name begins with `typed`, compared without case.
bool nameStartsWith(std::string_view name, const Glib::ustring& typed) {
    const Glib::ustring shown = shownName(name).casefold();
    const Glib::ustring key = typed.casefold();
    return shown.raw().compare(0, key.raw().size(), key.raw()) == 0;
}

}  // namespace

// ---- The view ----

FileManView::FileManView(FileManState& state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      state_(state),
      head_(state.head),
      resizes_(*this, [this] { state_.build(); }) {
    pack_start(head_, Gtk::PACK_SHRINK);

    auto* panes = box(Gtk::ORIENTATION_HORIZONTAL, 30);
    panes->set_homogeneous(true);
    panes->set_margin_top(8);
    panes->set_margin_start(8);
    panes->set_margin_end(8);
    panes->set_margin_bottom(8);
    panes->pack_start(browserPane(), Gtk::PACK_EXPAND_WIDGET);
    panes->pack_start(writeCol(), Gtk::PACK_EXPAND_WIDGET);
    pack_start(*panes, Gtk::PACK_EXPAND_WIDGET);

    stateChanged_ = state_.changed.listen([this] { redraw(); });
    headChanged_ = state_.head.changed.listen([this] { redrawWriteCol(); });
    show_all();
    state_.build();
    redraw();
}

FileManView::~FileManView() {
    enterLater_.disconnect();
    // The rows read the state; let them go before it does.
    browser_.unset_model();
}

// ---- Browser pane ----

Gtk::Widget& FileManView::browserPane() {
    auto* pane = box(Gtk::ORIENTATION_VERTICAL, 4);
    pane->pack_start(toolStrip(), Gtk::PACK_SHRINK);

    currentDir_.set_xalign(0);
    currentDir_.set_line_wrap(true);
    currentDir_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    currentDir_.set_selectable(false);
    pane->pack_start(currentDir_, Gtk::PACK_SHRINK);

    setUpIconButton(goUp_, "go-up-symbolic", FileManState::goUpTooltip);
    goUp_.set_halign(Gtk::ALIGN_START);
    goUp_.signal_clicked().connect([this] { state_.goUpOneLevel(); });
    pane->pack_start(goUp_, Gtk::PACK_SHRINK);

    setUpBrowserList();
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_shadow_type(Gtk::SHADOW_IN);
    scroller->add(browser_);
    pane->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    return *pane;
}

Gtk::Widget& FileManView::toolStrip() {
    auto* strip = box(Gtk::ORIENTATION_HORIZONTAL, 4);
    auto* label = Gtk::manage(new Gtk::Label(state_.showHiddenText()));
    label->set_mnemonic_widget(showHidden_);
    strip->pack_start(*label, Gtk::PACK_SHRINK);
    showHidden_.set_valign(Gtk::ALIGN_CENTER);
    // The switch's name: its label without the space before it.
    std::string showHiddenName = tr(FileManState::showHiddenLabel);
    if (showHiddenName.starts_with(' ')) showHiddenName.erase(0, 1);
    look_gtk::setAccessibleName(showHidden_, showHiddenName);
    showHidden_.property_active().signal_changed().connect([this] {
        if (!syncing_) state_.setShowHidden(showHidden_.get_active());
    });
    strip->pack_start(showHidden_, Gtk::PACK_SHRINK);

    setUpIconButton(refresh_, "view-refresh-symbolic", FileManState::refreshTooltip);
    refresh_.signal_clicked().connect([this] { state_.refreshFileList(); });
    setUpIconButton(otherFolder_, "folder-open-symbolic", FileManState::otherFolderTooltip);
    otherFolder_.signal_clicked().connect([this] { state_.selectAnotherFolder(); });
    strip->pack_end(otherFolder_, Gtk::PACK_SHRINK);
    strip->pack_end(refresh_, Gtk::PACK_SHRINK);
    return *strip;
}

void FileManView::setUpBrowserList() {
    // TRANSLATORS: what screen readers call the list of the folder's files.
    look_gtk::setAccessibleName(browser_, tr("Files"));
    browser_.set_headers_visible(false);
    // Typing a name's first letters moves to the next row whose shown name begins with them,
    // whatever their case.
    browser_.set_enable_search(true);
    browser_.set_search_column(0);
    browser_.set_search_equal_func([this](const Glib::RefPtr<Gtk::TreeModel>& model, int,
                                          const Glib::ustring& key,
                                          const Gtk::TreeModel::iterator& row) {
        const DirEntry* entry = entryAt(model->get_path(row)[0]);
        // false: the row matches.
        return entry == nullptr || !nameStartsWith(entry->name(), key);
    });
    // One row height for all rows, so that only the rows in view are ever measured and drawn.
    // The icon and the name in columns of their own: screen readers get a cell for each, the
    // icon named "Folder" or "File".
    auto* iconColumn = Gtk::manage(new Gtk::TreeViewColumn());
    iconColumn->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    iconColumn->set_fixed_width(26);
    auto* column = Gtk::manage(new Gtk::TreeViewColumn());
    column->set_sizing(Gtk::TREE_VIEW_COLUMN_FIXED);
    column->set_expand(true);
    auto* icon = list_cells::iconCell({{"folder", tr("Folder")}}, tr("File"));
    auto* name = list_cells::textCell();
    name->property_ellipsize() = Pango::ELLIPSIZE_END;
    // A name's line breaks are escaped; any other break would be shown as a mark, so every row
    // keeps one line.
    name->property_single_paragraph_mode() = true;
    iconColumn->pack_start(*icon, false);
    column->pack_start(*name, true);
    // The rows hold nothing: each is drawn from the listing entry at its position.
    iconColumn->set_cell_data_func(
        *icon, [this, icon](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& row) {
            const DirEntry* entry = entryAt(browserRows_->get_path(row)[0]);
            const bool folder = entry != nullptr && entry->kind == EntryKind::directory;
            icon->property_icon_name() = folder ? "folder" : "text-x-generic";
        });
    column->set_cell_data_func(
        *name, [this, name](Gtk::CellRenderer*, const Gtk::TreeModel::iterator& row) {
            const DirEntry* entry = entryAt(browserRows_->get_path(row)[0]);
            name->property_text() = entry != nullptr ? shownName(entry->name()) : "";
        });
    browser_.append_column(*iconColumn);
    browser_.append_column(*column);
    browser_.set_fixed_height_mode(true);

    browser_.signal_button_press_event().connect(sigc::mem_fun(*this, &FileManView::onBrowserPress),
                                                 false);
    browser_.signal_button_release_event().connect(
        sigc::mem_fun(*this, &FileManView::onBrowserRelease), false);
    browser_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
            onBrowserActivated(path);
        });
    browser_.signal_key_press_event().connect(sigc::mem_fun(*this, &FileManView::onBrowserKey),
                                              false);
    setUpDrag();
}

const DirEntry* FileManView::entryAt(std::optional<std::size_t> index) const {
    const auto& entries = state_.dirEntries();
    return index && *index < entries.size() ? &entries[*index] : nullptr;
}

std::optional<std::size_t> FileManView::rowAt(double x, double y) {
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    int cellX = 0, cellY = 0;
    if (!browser_.get_path_at_pos(static_cast<int>(x), static_cast<int>(y), path, column, cellX,
                                  cellY) ||
        path.size() != 1) {
        return std::nullopt;
    }
    const auto index = static_cast<std::size_t>(path[0]);
    if (index >= state_.dirEntries().size()) return std::nullopt;
    return index;
}

// Taps with the pointer: a single press is a tap, a double press a double tap.
bool FileManView::onBrowserPress(GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY) return false;
    auto bin = browser_.get_bin_window();
    if (!bin || event->window != bin->gobj()) return false;

    if (enteredAt_) {
        int doubleClickTime = 400;
        g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickTime,
                     nullptr);
        const bool sameClick = event->time - *enteredAt_ <= static_cast<guint32>(doubleClickTime);
        if (sameClick) {
            if (event->type == GDK_2BUTTON_PRESS) enteredAt_.reset();
            return true;
        }
        enteredAt_.reset();
    }

    const auto index = rowAt(event->x, event->y);
    pressedRow_ = index;
    if (!index) return false;
    const DirEntry entry = state_.dirEntries()[*index];
    // Only file rows can be dragged: the list is a drag source while one is pressed.
    if (FileManState::canDrag(entry)) {
        browser_.enable_model_drag_source(dragTargets(), Gdk::BUTTON1_MASK, Gdk::ACTION_COPY);
    } else {
        browser_.unset_rows_drag_source();
    }
    if (event->type == GDK_2BUTTON_PRESS) {
        state_.doubleTapEntry(entry);
        return false;
    }
    if (event->type != GDK_BUTTON_PRESS) return false;
    if (entry.kind == EntryKind::directory) {
        // A folder is entered once the button is let go without a drag: pressed, it may still be
        // dragged onto the list whole.
        pendingEnter_ = entry;
        return false;
    }
    state_.tapEntry(entry);
    return false;
}

bool FileManView::onBrowserRelease(GdkEventButton* event) {
    if (event->button != GDK_BUTTON_PRIMARY || !pendingEnter_) return false;
    // The rows under the pointer belong to the new listing then: the next press of the same
    // double click is no gesture of its own.
    enteredAt_ = event->time;
    // Once the list has finished with its press, whose rows the listing entered replaces.
    enterLater_.disconnect();
    enterLater_ = Glib::signal_idle().connect([this] {
        if (pendingEnter_) {
            const DirEntry entry = std::move(*pendingEnter_);
            pendingEnter_.reset();
            state_.tapEntry(entry);
        }
        return false;
    });
    return false;
}

// Activation without the pointer (the keyboard, assistive tools): a directory is entered and a
// file handed to the selection list, as a tap and a double tap would.
void FileManView::onBrowserActivated(const Gtk::TreeModel::Path& path) {
    if (handlingButtonEvent() || path.size() != 1) return;
    const auto index = static_cast<std::size_t>(path[0]);
    if (index >= state_.dirEntries().size()) return;
    const DirEntry entry = state_.dirEntries()[index];
    if (entry.kind == EntryKind::file) {
        state_.doubleTapEntry(entry);
    } else {
        state_.tapEntry(entry);
    }
}

// Shift+Enter on the row under the cursor: the keyboard's way to put a folder on the list whole,
// as a drag does (Enter opens it).
bool FileManView::onBrowserKey(GdkEventKey* event) {
    const bool enter = event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter ||
                       event->keyval == GDK_KEY_ISO_Enter;
    const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    if (!enter || modifiers != GDK_SHIFT_MASK) return false;
    Gtk::TreeModel::Path path;
    Gtk::TreeViewColumn* column = nullptr;
    browser_.get_cursor(path, column);
    if (path.size() != 1) return false;
    if (const DirEntry* entry = entryAt(static_cast<std::size_t>(path[0]))) {
        state_.addEntryWhole(DirEntry(*entry));
    }
    return true;
}

void FileManView::setUpDrag() {
    // The card that follows the pointer: the file's name on a small rounded tile.
    dragCard_ = std::make_unique<Gtk::Window>(Gtk::WINDOW_POPUP);
    dragCardName_.set_margin_start(10);
    dragCardName_.set_margin_end(10);
    dragCardName_.set_margin_top(6);
    dragCardName_.set_margin_bottom(6);
    dragCard_->add(dragCardName_);
    look_gtk::addCss(*dragCard_, "window { background-color: #424242; border-radius: 8px; }");
    look_gtk::addCss(dragCardName_, "label { color: #ffffff; font-weight: bold; }");
    dragCardName_.show();

    browser_.signal_drag_begin().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>& context) {
            state_.dragStarted();
            // A folder dragged is not entered.
            pendingEnter_.reset();
            draggedRow_ = pressedRow_;
            const DirEntry* entry = entryAt(draggedRow_);
            if (entry == nullptr) return;
            dragCardName_.set_text(shownName(entry->name()));
            gtk_drag_set_icon_widget(context->gobj(), GTK_WIDGET(dragCard_->gobj()), -8, -8);
        },
        true);
    // After the list's own handler, which offers the row itself: the file's full path, its bytes
    // exactly.
    browser_.signal_drag_data_get().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& selection, guint, guint) {
            const DirEntry* entry = entryAt(draggedRow_);
            if (entry == nullptr || !FileManState::canDrag(*entry)) return;
            selection.set(dragTarget, 8, reinterpret_cast<const guint8*>(entry->path.data()),
                          static_cast<int>(entry->path.size()));
        },
        true);
    browser_.signal_drag_end().connect([this](const Glib::RefPtr<Gdk::DragContext>&) {
        draggedRow_.reset();
        state_.dragEnded();
    });
}

// ---- Selection pane ----

Gtk::Widget& FileManView::writeCol() {
    auto* col = box(Gtk::ORIENTATION_VERTICAL, 4);
    writeDirectory_.set_xalign(0);
    writeDirectory_.set_line_wrap(true);
    writeDirectory_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    col->pack_start(writeDirectory_, Gtk::PACK_SHRINK);

    buttons_.set_selection_mode(Gtk::SELECTION_NONE);
    // Spread evenly over each line; as many on a line as fit.
    buttons_.set_homogeneous(false);
    buttons_.set_min_children_per_line(1);
    buttons_.set_max_children_per_line(5);
    for (const auto& button : state_.writeColButtons()) {
        auto* widget = look_gtk::faceButton(button.face);
        widget->signal_clicked().connect(
            [this, action = button.action] { state_.pressWriteColButton(action); });
        buttonWidgets_.push_back(widget);
        buttons_.add(*widget);
        if (button.action == FileManState::WriteColAction::Action) {
            // "Check" stands beside the action button.
            check_ = look_gtk::faceButton(state_.checkFace());
            check_->signal_clicked().connect([this] { state_.checkButtonPress(); });
            const std::string what(tr(FileManState::checkDescription));
            look_gtk::setTooltip(*check_, what);
            if (auto accessible = check_->get_accessible()) accessible->set_description(what);
            buttons_.add(*check_);
        }
    }
    // Screen readers hear the buttons as a named group, not as a table of list items.
    look_gtk::setAccessibleName(buttons_, tr("Batch actions"));
    buttons_.get_accessible()->set_role(Atk::ROLE_PANEL);
    // The FlowBox's own children would take the focus and the accessible names' places.
    for (auto* child : buttons_.get_children()) {
        child->get_accessible()->set_role(Atk::ROLE_FILLER);
        child->set_can_focus(false);
        child->set_hexpand(true);
    }
    // Shown by the mode alone, not by the window's showing everything.
    if (Gtk::Widget* child = check_->get_parent()) child->set_no_show_all(true);
    check_->show();
    col->pack_start(buttons_, Gtk::PACK_SHRINK);

    auto& list = selectionList();
    list.set_margin_top(8);
    col->pack_start(list, Gtk::PACK_EXPAND_WIDGET);
    return *col;
}

Gtk::Widget& FileManView::selectionList() {
    auto* content = box(Gtk::ORIENTATION_VERTICAL);
    hint_.set_text(state_.selectionHint());
    hint_.set_justify(Gtk::JUSTIFY_CENTER);
    hint_.set_line_wrap(true);
    hint_.set_margin_top(6);
    hint_.set_margin_bottom(6);
    content->pack_start(hint_, Gtk::PACK_SHRINK);

    selectedColumns_.add(selectedPath_);
    selectedRows_ = Gtk::ListStore::create(selectedColumns_);
    selected_.set_model(selectedRows_);
    // Each row shows the full path on one line; a path too long for the list loses its middle,
    // so that the file's name stays in view, and the tooltip shows all of it.
    auto* column = Gtk::manage(new Gtk::TreeViewColumn());
    auto* path = list_cells::textCell();
    path->property_ellipsize() = Pango::ELLIPSIZE_MIDDLE;
    path->property_single_paragraph_mode() = true;
    column->pack_start(*path, true);
    column->add_attribute(path->property_text(), selectedPath_);
    column->set_expand(true);
    selected_.append_column(*column);
    selected_.set_headers_visible(false);
    selected_.set_enable_search(false);
    selected_.set_activate_on_single_click(true);
    selected_.set_has_tooltip(true);
    tooltipPath_.set_line_wrap(true);
    tooltipPath_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    tooltipPath_.set_max_width_chars(80);
    tooltipPath_.set_xalign(0);
    tooltipPath_.show();
    look_gtk::setAccessibleName(selected_, tr("Selected files"));
    selected_.signal_row_activated().connect(
        [this](const Gtk::TreeModel::Path& path, Gtk::TreeViewColumn*) {
            if (path.size() == 1) state_.removeSelectedAt(static_cast<std::size_t>(path[0]));
        });
    selected_.signal_query_tooltip().connect(sigc::mem_fun(*this, &FileManView::onSelectedTooltip));
    auto* scroller = Gtk::manage(new Gtk::ScrolledWindow());
    // Never wider than the pane: long paths are shortened, not scrolled.
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->add(selected_);
    content->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);
    // Room for the frame that marks the list as a drop target.
    content->set_border_width(3);

    dropArea_.add(*content);
    setUpDrop();
    return dropArea_;
}

bool FileManView::onSelectedTooltip(int x, int y, bool keyboard,
                                    const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
    Gtk::TreeModel::Path path;
    if (!selected_.get_tooltip_context_path(x, y, keyboard, path) || path.size() != 1) {
        return false;
    }
    const auto index = static_cast<std::size_t>(path[0]);
    const auto& files = state_.selectedFiles();
    if (index >= files.size()) return false;
    // A label of its own: a long name without spaces wraps anywhere instead of running off.
    tooltipPath_.set_text(shownName(files[index]));
    tooltip->set_custom(tooltipPath_);
    selected_.set_tooltip_row(tooltip, path);
    return true;
}

void FileManView::setUpDrop() {
    // Copy only: a program that moves files on a drop must not delete what it dropped here.
    dropArea_.drag_dest_set(dropTargets(), Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
    // GTK calls these only while an acceptable drag is over the list.
    dropArea_.signal_drag_motion().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
            setDropHighlight(true);
            return false;
        },
        false);
    dropArea_.signal_drag_leave().connect(
        [this](const Glib::RefPtr<Gdk::DragContext>&, guint) { setDropHighlight(false); });
    dropArea_.signal_drag_data_received().connect([this](const Glib::RefPtr<Gdk::DragContext>&, int,
                                                         int, const Gtk::SelectionData& selection,
                                                         guint info, guint) {
        setDropHighlight(false);
        if (selection.get_length() <= 0) return;
        // The bytes as they came: names are not text.
        const std::string data(reinterpret_cast<const char*>(selection.get_data()),
                               static_cast<std::size_t>(selection.get_length()));
        if (info == uriListDrop) {
            state_.acceptDroppedUris(file_names::parseUriList(data));
        } else if (info == pathDrop) {
            state_.acceptDrop(data);
        }
    });
}

void FileManView::setDropHighlight(bool on) {
    if (dropHighlighted_ == on) return;
    dropHighlighted_ = on;
    for (Gtk::Widget* widget :
         {static_cast<Gtk::Widget*>(&dropArea_), static_cast<Gtk::Widget*>(&selected_)}) {
        auto style = widget->get_style_context();
        if (on) {
            style->add_class(dropTargetClass);
        } else {
            style->remove_class(dropTargetClass);
        }
    }
}

// ---- Drawing ----

void FileManView::redraw() {
    redrawListing();
    redrawSelection();
    redrawWriteCol();
}

void FileManView::redrawListing() {
    syncing_ = true;
    showHidden_.set_active(state_.showHidden());
    syncing_ = false;
    currentDir_.set_text(state_.currentDirText());
    // The list says which folder it shows.
    look_gtk::setAccessibleDescription(browser_, state_.currentDirText());
    goUp_.set_sensitive(state_.canGoUp());
    if (browserRows_ && shownListing_ == state_.listingVersion()) return;
    shownListing_ = state_.listingVersion();
    rebuildBrowserRows();
}

void FileManView::rebuildBrowserRows() {
    // A fresh store, filled before the list sees it, instead of row-by-row updates.
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_INT);
    GtkTreeIter iter;
    for (std::size_t i = 0, n = state_.dirEntries().size(); i < n; ++i) {
        gtk_list_store_insert_with_values(store, &iter, -1, -1);
    }
    browserRows_ = Glib::wrap(store);  // takes the reference
    browser_.set_model(browserRows_);
    if (!state_.dirEntries().empty()) {
        // The first row is marked, so that the arrows and Enter start from it; the focus stays
        // where it is.
        browser_.set_cursor(Gtk::TreeModel::Path("0"));
        if (browser_.get_realized()) browser_.scroll_to_point(-1, 0);
    }
    pressedRow_.reset();
    draggedRow_.reset();
}

void FileManView::redrawSelection() {
    if (shownSelection_ == state_.selectionVersion()) return;
    shownSelection_ = state_.selectionVersion();
    // The row under the cursor, while the list has the keyboard.
    std::optional<int> cursorRow;
    if (selected_.has_focus()) {
        Gtk::TreeModel::Path path;
        Gtk::TreeViewColumn* column = nullptr;
        selected_.get_cursor(path, column);
        if (path.size() == 1) cursorRow = path[0];
    }
    // A fresh store, filled before the list sees it.
    auto rows = Gtk::ListStore::create(selectedColumns_);
    for (const auto& path : state_.selectedFiles()) {
        // A folder's row says what it holds, and screen readers hear it so.
        (*rows->append())[selectedPath_] = state_.isFolderRow(path)
                                               ? Glib::ustring(state_.selectionRowText(path))
                                               : shownName(path);
    }
    selectedRows_ = rows;
    selected_.set_model(selectedRows_);
    // The keyboard stays where it was on the list (on the next row after one taken off), so
    // that Enter takes off one file after another.
    const int count = static_cast<int>(state_.selectedFiles().size());
    if (cursorRow && count > 0) {
        selected_.set_cursor(Gtk::TreeModel::Path(std::to_string(std::min(*cursorRow, count - 1))));
    }
}

void FileManView::redrawWriteCol() {
    writeDirectory_.set_text(state_.writeDirectoryText());
    // The full-height layout shows the line in a larger type.
    look_gtk::addCss(writeDirectory_,
                     state_.shortHeight() ? "label { }" : "label { font-size: 20px; }");
    const auto buttons = state_.writeColButtons();
    for (std::size_t i = 0; i < buttons.size() && i < buttonWidgets_.size(); ++i) {
        look_gtk::applyFace(*buttonWidgets_[i], buttons[i].face);
        // The folder button says which folder is chosen.
        look_gtk::setAccessibleDescription(
            *buttonWidgets_[i], buttons[i].action == FileManState::WriteColAction::SelectFolder
                                    ? state_.writeDirectoryText()
                                    : std::string());
    }
    look_gtk::applyFace(*check_, state_.checkFace());
    // Its place in the group is shown and made pressable with it, so that the keyboard passes
    // over it when it cannot be pressed.
    if (Gtk::Widget* child = check_->get_parent()) {
        child->set_visible(state_.checkShown());
        child->set_sensitive(state_.checkEnabled());
    }
    // Its fill is its own in every state: a button that cannot be pressed is faded.
    check_->set_opacity(state_.checkEnabled() ? 1.0 : 0.5);
    // The list keeps its light mode colour in every theme, so its text is always dark. The row
    // under the pointer (a click removes it) and the list while a drop is on offer are marked.
    const std::string background = state_.selectionBackground().hex();
    const std::string mode = state_.modeColour().hex();
    const std::string dropTarget = std::string(".") + dropTargetClass;
    look_gtk::addCss(dropArea_, "* { background-color: " + background + "; color: #000000; }\n*" +
                                    dropTarget + " { box-shadow: inset 0 0 0 3px " + mode + "; }");
    look_gtk::addCss(selected_, "treeview.view { background-color: " + background +
                                    "; color: #000000; }\n"
                                    "treeview.view:hover { background-color: rgba(0,0,0,0.1); }\n"
                                    "treeview.view:selected { background-color: rgba(0,0,0,0.15); "
                                    "color: #000000; }\n"
                                    "treeview.view" +
                                    dropTarget + " { background-color: alpha(" + mode +
                                    ", 0.35); }");
}

// ---- The screen ----

FileScreen::FileScreen(toolkit::Context& context, std::vector<std::string> openWith,
                       std::string workingDirectory)
    : state_(FileMan().createState(context)),
      view_(*state_),
      openWith_(std::move(openWith)),
      workingDirectory_(std::move(workingDirectory)) {}

FileScreen::~FileScreen() {
    openLater_.disconnect();
}

void FileScreen::start() {
    state_->initState();
    if (openWith_.empty()) return;
    // Once the screen is in its window, so that a message about skipped files gets the room of
    // the window.
    openLater_ = Glib::signal_idle().connect([this] {
        state_->openWithArguments(openWith_, workingDirectory_);
        openWith_.clear();
        return false;
    });
}

void FileScreen::dispose() {
    openLater_.disconnect();
    state_->dispose();
}
