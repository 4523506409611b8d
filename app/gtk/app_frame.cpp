#include "gtk/app_frame.h"

#include <algorithm>

#include <glibmm/main.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "gtk/field_binding.h"
#include "gtk/screens.h"

namespace {

// A list's rows that a screen reader has followed: those it had when it took the focus, or when
// the last announcement was made on it. Rows put in since (another folder listed) come with a new
// focus, which the reader presents, its description included.
constexpr const char* rowsFollowedKey = "brimsolet-rows-followed";

GObject* rowsOf(Gtk::Widget* widget) {
    if (widget == nullptr || !GTK_IS_TREE_VIEW(widget->gobj())) return nullptr;
    return G_OBJECT(gtk_tree_view_get_model(GTK_TREE_VIEW(widget->gobj())));
}

void markRowsFollowed(Gtk::Widget* widget) {
    if (GObject* rows = rowsOf(widget)) g_object_set_data(rows, rowsFollowedKey, rows);
}

}  // namespace

AppFrame::AppFrame(FirstScreen firstScreen)
    : folders_(*this), context_{clock_, timers_,  worker_, clipboard_, *this,
                                *this,  folders_, *this,   names_} {
    screen_ = firstScreen ? firstScreen(context_) : makeTextScreen(context_);
    add(screen_->widget());
    screen_->widget().show();
    screen_->start();
    signal_hierarchy_changed().connect(sigc::mem_fun(*this, &AppFrame::onHierarchyChanged));
    // Once the window is up, a worker loads what the first wait overlay would otherwise load on
    // the main loop.
    constexpr unsigned kPreloadAfterMs = 500;
    Glib::signal_timeout().connect_once(
        [alive = std::weak_ptr<int>(alive_), this] {
            if (!alive.expired()) worker_.start(&DialogLayer::loadSpinnerImageCode, {});
        },
        kPreloadAfterMs, Glib::PRIORITY_LOW);
}

AppFrame::~AppFrame() {
    stopFrameWait();
    deleteConnection_.disconnect();
    keyConnection_.disconnect();
    focusConnection_.disconnect();
    waitingForWindow_.disconnect();
    endAnnouncement();
    rememberFocus(nullptr);
    if (screen_) screen_->dispose();
}

void AppFrame::onHierarchyChanged(Gtk::Widget*) {
    deleteConnection_.disconnect();
    keyConnection_.disconnect();
    focusConnection_.disconnect();
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
        // Before the window's own handling, which destroys it.
        deleteConnection_ =
            window->signal_delete_event().connect(sigc::mem_fun(*this, &AppFrame::onDelete), false);
        // Before the control with the focus or an open dialog sees the key.
        keyConnection_ =
            window->signal_key_press_event().connect(sigc::mem_fun(*this, &AppFrame::onKey), false);
        // A list that takes the focus has its rows presented by screen readers.
        focusConnection_ = window->signal_set_focus().connect(&markRowsFollowed);
    }
}

bool AppFrame::onDelete(GdkEventAny*) {
    return screen_ && !screen_->closeRequested();
}

namespace {

// Whether the key is Ctrl+Q or Ctrl+W (Shift and Caps Lock aside), in the layout's own letters or,
// for a layout of another script, by the key's place in the first layout (as GTK's shortcuts do).
bool isCloseShortcut(const GdkEventKey& event) {
    const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask() & ~GDK_SHIFT_MASK;
    if (modifiers != GDK_CONTROL_MASK) return false;
    auto closes = [](guint keyval) {
        keyval = gdk_keyval_to_lower(keyval);
        return keyval == GDK_KEY_q || keyval == GDK_KEY_w;
    };
    if (closes(event.keyval)) return true;
    guint first = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(
        event.window != nullptr ? gdk_window_get_display(event.window) : gdk_display_get_default());
    return gdk_keymap_translate_keyboard_state(keymap, event.hardware_keycode,
                                               static_cast<GdkModifierType>(0), 0, &first, nullptr,
                                               nullptr, nullptr) &&
           closes(first);
}

}  // namespace

bool AppFrame::onKey(GdkEventKey* event) {
    if (!isCloseShortcut(*event)) return false;
    closeWindow();
    return true;
}

void AppFrame::closeWindow() {
    // The window hears it as a close request, from the main loop.
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->close();
}

void AppFrame::openMessage(toolkit::MessageDialog dialog,
                           std::function<bool(std::optional<int>)> answered) {
    const int maxBodyHeight = std::max(get_allocated_height(), height()) - 240;
    auto self = std::make_shared<DialogLayer*>(nullptr);
    auto* layer = Gtk::manage(
        new DialogLayer(dialog, maxBodyHeight,
                        [this, self, answered = std::move(answered)](std::optional<int> value) {
                            // A layer that has already closed takes no second answer (a double
                            // click).
                            if (std::find(layers_.begin(), layers_.end(), *self) == layers_.end())
                                return;
                            if (answered(value)) close(*self);
                        }));
    *self = layer;
    open(layer);
}

void AppFrame::openWait(toolkit::WaitOverlay overlay, std::function<void()> cancel) {
    if (waitLayer_) close(waitLayer_);
    auto self = std::make_shared<DialogLayer*>(nullptr);
    std::function<void()> pressed;
    if (cancel) {
        pressed = [this, self, cancel = std::move(cancel)] {
            // An overlay that has already closed takes no press.
            if (*self == waitLayer_) cancel();
        };
    }
    waitLayer_ = Gtk::manage(new DialogLayer(overlay, std::move(pressed)));
    *self = waitLayer_;
    open(waitLayer_);
}

void AppFrame::updateWait(const toolkit::WaitProgress& progress) {
    if (waitLayer_) waitLayer_->updateProgress(progress);
}

void AppFrame::closeWait() {
    if (waitLayer_) close(waitLayer_);
}

void AppFrame::open(DialogLayer* layer) {
    if (layers_.empty()) {
        auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
        rememberFocus(window ? window->get_focus() : nullptr);
    }
    layers_.push_back(layer);
    add_overlay(*layer);
    layer->show();
    updateSensitivity();
    layer->focusInside();
}

void AppFrame::rememberFocus(Gtk::Widget* widget) {
    if (focusBeforeDialogs_) {
        g_object_remove_weak_pointer(G_OBJECT(focusBeforeDialogs_),
                                     reinterpret_cast<gpointer*>(&focusBeforeDialogs_));
    }
    focusBeforeDialogs_ = widget ? widget->gobj() : nullptr;
    if (focusBeforeDialogs_) {
        g_object_add_weak_pointer(G_OBJECT(focusBeforeDialogs_),
                                  reinterpret_cast<gpointer*>(&focusBeforeDialogs_));
    }
}

void AppFrame::close(DialogLayer* layer) {
    auto it = std::find(layers_.begin(), layers_.end(), layer);
    if (it == layers_.end()) return;
    const bool wasTop = layer == layers_.back();
    layers_.erase(it);
    if (layer == waitLayer_) waitLayer_ = nullptr;
    // Taken off at once; destroyed from the main loop, since the layer may be inside one of
    // its own handlers now.
    layer->hide();
    Glib::signal_idle().connect_once(
        sigc::bind(sigc::mem_fun(*this, &AppFrame::removeLayer), layer));
    updateSensitivity();
    if (!layers_.empty()) {
        // The focus goes back into the dialog beneath; a layer beneath others leaves it where
        // it is.
        if (wasTop) layers_.back()->focusInside();
    } else if (focusBeforeDialogs_) {
        // The focus goes back to where it was before the first dialog opened, if that control
        // is still on display.
        GtkWidget* before = focusBeforeDialogs_;
        rememberFocus(nullptr);
        auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
        if (window && window->get_focus() == nullptr &&
            gtk_widget_is_ancestor(before, GTK_WIDGET(gobj())))
            gtk_widget_grab_focus(before);
    }
}

void AppFrame::removeLayer(DialogLayer* layer) {
    if (layer->get_parent() == this) Gtk::Container::remove(*layer);
}

void AppFrame::closeTopmost() {
    if (!layers_.empty()) close(layers_.back());
}

namespace {

// Another window of the program (the folder chooser) has the keyboard.
bool anotherWindowActive(Gtk::Window& window) {
    for (Gtk::Window* other : Gtk::Window::list_toplevels()) {
        if (other != &window && other->get_visible() && other->is_active()) return true;
    }
    return false;
}

// The cell of the row under a list's cursor that has the focus (the first one when none says
// so), referenced; none without a row under the cursor.
AtkObject* focusCell(GtkTreeView* list, AtkTable* table) {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(list, &path, nullptr);
    if (path == nullptr) return nullptr;
    const int row = gtk_tree_path_get_depth(path) == 1 ? gtk_tree_path_get_indices(path)[0] : -1;
    gtk_tree_path_free(path);
    AtkObject* chosen = nullptr;
    for (int column = 0; row >= 0 && column < atk_table_get_n_columns(table); ++column) {
        AtkObject* cell = atk_table_ref_at(table, row, column);
        if (cell == nullptr) continue;
        AtkStateSet* states = atk_object_ref_state_set(cell);
        const bool focused = atk_state_set_contains_state(states, ATK_STATE_FOCUSED);
        g_object_unref(states);
        if (chosen != nullptr && !focused) {
            g_object_unref(cell);
            continue;
        }
        if (chosen != nullptr) g_object_unref(chosen);
        chosen = cell;
        if (focused) break;
    }
    return chosen;
}

// What a screen reader follows for the control, referenced: the control itself, or in a list
// the focus cell of the row under the cursor.
AtkObject* readTarget(Gtk::Widget& focus) {
    AtkObject* accessible = gtk_widget_get_accessible(focus.gobj());
    if (GTK_IS_TREE_VIEW(focus.gobj()) && ATK_IS_TABLE(accessible)) {
        if (AtkObject* cell = focusCell(GTK_TREE_VIEW(focus.gobj()), ATK_TABLE(accessible))) {
            return cell;
        }
    }
    return accessible != nullptr ? ATK_OBJECT(g_object_ref(accessible)) : nullptr;
}

}  // namespace

void AppFrame::whenDrawn(std::function<void()> next) {
    // Texts still going into their fields come first.
    field_binding::whenFilled([alive = std::weak_ptr<int>(alive_), this, next = std::move(next)] {
        if (!alive.expired()) afterNextFrame(next);
    });
}

void AppFrame::afterNextFrame(std::function<void()> next) {
    afterFrame_.push_back(std::move(next));
    if (afterPaint_ != 0) return;
    // A window that draws nothing (hidden, or off screen) does not keep the screens waiting.
    constexpr unsigned kNoFrameMs = 300;
    frameTimeout_ = Glib::signal_timeout().connect(
        [this] {
            auto due = std::move(afterFrame_);
            afterFrame_.clear();
            stopFrameWait();
            runAfterFrame(std::move(due));
            return false;
        },
        kNoFrameMs, Glib::PRIORITY_HIGH);
    GdkFrameClock* clock =
        get_realized() ? gtk_widget_get_frame_clock(GTK_WIDGET(gobj())) : nullptr;
    if (clock == nullptr) return;
    // Held while connected: the window can go (and its clock with it) before this frame.
    paintClock_ = GDK_FRAME_CLOCK(g_object_ref(clock));
    afterPaint_ = g_signal_connect_swapped(
        paintClock_, "after-paint", G_CALLBACK(+[](AppFrame* self) {
            // What waited for this frame runs from the main loop, not inside the drawing, ahead of
            // what else is due (GTK laying out a long text takes the loop's turns for seconds).
            Glib::signal_idle().connect_once(
                [alive = std::weak_ptr<int>(self->alive_), self,
                 due = std::make_shared<std::vector<std::function<void()>>>(
                     std::move(self->afterFrame_))] {
                    if (!alive.expired()) self->runAfterFrame(std::move(*due));
                },
                Glib::PRIORITY_HIGH);
            self->afterFrame_.clear();
            self->stopFrameWait();
        }),
        this);
    queue_draw();
}

void AppFrame::stopFrameWait() {
    frameTimeout_.disconnect();
    if (afterPaint_ != 0) g_signal_handler_disconnect(paintClock_, afterPaint_);
    afterPaint_ = 0;
    g_clear_object(&paintClock_);
}

void AppFrame::runAfterFrame(std::vector<std::function<void()>> due) {
    for (auto& next : due) next();
}

void AppFrame::announce(const std::string& text) {
    endAnnouncement();
    waitingForWindow_.disconnect();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (window == nullptr) return;
    if (!anotherWindowActive(*window)) return announceNow(text);
    // Told once the window has the keyboard back (the folder chooser has closed), on the control
    // that has the focus then, which a screen reader follows again by that time.
    waitingAnnouncement_ = text;
    waitingForWindow_ = window->property_is_active().signal_changed().connect([this, window] {
        if (!window->is_active()) return;
        waitingForWindow_.disconnect();
        announceNow(waitingAnnouncement_);
    });
}

void AppFrame::announceNow(const std::string& text) {
    endAnnouncement();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (focus == nullptr) return;
    // Screen readers read out a new description of the object they follow (a message of their
    // own, or a region that changes, goes unheard on some). The object's own description comes
    // back once the focus leaves it.
    // In a list whose rows are new, the reader is about to present the focus, with its
    // description: that is told once, without a change of it to be told again.
    GObject* rows = rowsOf(focus);
    AtkObject* target = readTarget(*focus);
    if (target == nullptr) return;
    AtkObject* itself = gtk_widget_get_accessible(focus->gobj());
    // A list without a row under the cursor (one just emptied) is followed again as a whole,
    // which the reader presents, its description included.
    const bool wholeList = rows != nullptr && target == itself;
    const bool newRows = rows != nullptr && g_object_get_data(rows, rowsFollowedKey) == nullptr;
    const char* description = atk_object_get_description(target);
    carriers_.push_back({target, description ? description : "", text});
    // ATK tells nobody of an object's first description: an empty one comes first. A
    // description set again, even unchanged, is told again, so that is all it gets.
    if (target->description == nullptr && !newRows && !wholeList) {
        atk_object_set_description(target, "");
    }
    atk_object_set_description(target, text.c_str());
    if (wholeList) atk_object_notify_state_change(itself, ATK_STATE_FOCUSED, TRUE);
    markRowsFollowed(focus);
    announcementEnd_ = focus->signal_focus_out_event().connect([this](GdkEventFocus*) {
        endAnnouncement();
        return false;
    });
    if (auto* list = dynamic_cast<Gtk::TreeView*>(focus)) {
        cursorMoved_ = list->signal_cursor_changed().connect([this] { endAnnouncement(); });
    }
}

void AppFrame::endAnnouncement() {
    announcementEnd_.disconnect();
    cursorMoved_.disconnect();
    for (auto& carrier : carriers_) {
        // A description that the view has changed meanwhile stays.
        const char* now = atk_object_get_description(carrier.object);
        if (now != nullptr && carrier.announcement == now) {
            atk_object_set_description(carrier.object, carrier.description.c_str());
        }
        g_object_unref(carrier.object);
    }
    carriers_.clear();
}

void AppFrame::updateSensitivity() {
    if (screen_) screen_->widget().set_sensitive(layers_.empty());
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        layers_[i]->set_sensitive(i + 1 == layers_.size());
    }
}

void AppFrame::showScreen(toolkit::ScreenKind kind) {
    // Switch after the pressed button's handler has returned: it belongs to the old screen.
    Glib::signal_idle().connect_once(
        sigc::bind(sigc::mem_fun(*this, &AppFrame::replaceScreen), kind));
}

void AppFrame::replaceScreen(toolkit::ScreenKind kind) {
    if (screen_) {
        screen_->dispose();
        remove();
        screen_.reset();
    }
    screen_ =
        kind == toolkit::ScreenKind::Files ? makeFileScreen(context_) : makeTextScreen(context_);
    add(screen_->widget());
    screen_->widget().show();
    updateSensitivity();
    screen_->start();
}

int AppFrame::width() const {
    if (auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel())) {
        int w = 0, h = 0;
        window->get_size(w, h);
        return w;
    }
    return get_allocated_width();
}

int AppFrame::height() const {
    if (auto* window = dynamic_cast<const Gtk::Window*>(get_toplevel())) {
        int w = 0, h = 0;
        window->get_size(w, h);
        return h;
    }
    return get_allocated_height();
}
