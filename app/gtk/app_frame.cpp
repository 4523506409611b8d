#include "gtk/app_frame.h"

#include <algorithm>

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include "gtk/field_binding.h"
#include "gtk/screens.h"

AppFrame::AppFrame(FirstScreen firstScreen)
    : folders_(*this), context_{clock_, timers_,  worker_, clipboard_, *this,
                                *this,  folders_, *this,   names_} {
    screen_ = firstScreen ? firstScreen(context_) : makeTextScreen(context_);
    add(screen_->widget());
    screen_->widget().show();
    screen_->start();
    signal_hierarchy_changed().connect(sigc::mem_fun(*this, &AppFrame::onHierarchyChanged));
}

AppFrame::~AppFrame() {
    stopFrameWait();
    deleteConnection_.disconnect();
    announcementEnd_.disconnect();
    rememberFocus(nullptr);
    if (screen_) screen_->dispose();
}

void AppFrame::onHierarchyChanged(Gtk::Widget*) {
    deleteConnection_.disconnect();
    if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
        // Before the window's own handling, which destroys it.
        deleteConnection_ =
            window->signal_delete_event().connect(sigc::mem_fun(*this, &AppFrame::onDelete), false);
    }
}

bool AppFrame::onDelete(GdkEventAny*) {
    return screen_ && !screen_->closeRequested();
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
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    Gtk::Widget* focus = window ? window->get_focus() : nullptr;
    if (focus == nullptr || !focus->get_accessible()) return;
    // Screen readers read out a new description of the control that holds the focus (a message
    // of their own, or a region that changes, goes unheard on some). The control's own
    // description comes back once the focus leaves it.
    auto accessible = focus->get_accessible();
    announcer_ = focus;
    announcerDescription_ = accessible->get_description();
    // ATK tells nobody of a control's first description: one is set before the announcement.
    accessible->set_description(announcerDescription_);
    accessible->set_description(text);
    announcementEnd_ = focus->signal_focus_out_event().connect([this](GdkEventFocus*) {
        endAnnouncement();
        return false;
    });
}

void AppFrame::endAnnouncement() {
    // A control that has gone took its connection with it.
    if (announcementEnd_.connected()) {
        announcementEnd_.disconnect();
        if (auto accessible = announcer_->get_accessible()) {
            accessible->set_description(announcerDescription_);
        }
    }
    announcer_ = nullptr;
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
