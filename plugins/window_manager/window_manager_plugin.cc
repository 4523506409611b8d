// The window-management plug-in. Methods (each answered once the request has taken effect, or
// after a short grace period when the window manager does not act on it):
//   ensureInitialized                         -> ()
//   waitUntilReadyToShow a{sv} {"center": b, "minimumSize": (ii)}
//       once the window is on screen: leave full screen, un-maximise, restore from minimised,
//       centre if asked, set the minimum size if given
//   show, maximize, focus                     -> ()
//   setMinimumSize (ii)                       -> ()
// Events, by name: focus, blur, move, moved, resize, resized, maximize, unmaximize, minimize,
// restore, enter-full-screen, leave-full-screen, close, show, hide.

#include <algorithm>
#include <functional>
#include <list>
#include <memory>

#include "window_manager/window_manager_plugin.h"

namespace {

// How long a request may take to show its effect before it is answered anyway.
constexpr gint64 kGraceUs = 2 * G_USEC_PER_SEC;
constexpr guint kPollMs = 10;
// Quiet time after the last move or resize before "moved" or "resized" is reported.
constexpr guint kSettleMs = 150;

// A method call kept until it is answered; dropping the last reference unanswered answers it
// with an error.
using Call = std::shared_ptr<EngineMethodCall>;

Call keep(EngineMethodCall* call) {
    return Call(ENGINE_METHOD_CALL(g_object_ref(call)), g_object_unref);
}

// One plug-in instance: the window of one view, its pending waits and event timers.
class WindowPlugin {
public:
    explicit WindowPlugin(EnginePluginRegistrar* registrar)
        : registrar_(ENGINE_PLUGIN_REGISTRAR(g_object_ref(registrar))) {
        attach();
    }

    ~WindowPlugin() {
        for (auto& wait : waits_) g_source_remove(wait.source);
        for (guint* source : {&moved_source_, &resized_source_}) {
            if (*source != 0) g_source_remove(*source);
        }
        if (window_ != nullptr) {
            g_signal_handlers_disconnect_by_data(window_, this);
            g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
        }
        g_object_unref(registrar_);
    }

    WindowPlugin(const WindowPlugin&) = delete;
    WindowPlugin& operator=(const WindowPlugin&) = delete;

    void handle(EngineMethodCall* raw) {
        Call call = keep(raw);
        if (!attach()) {
            engine_method_call_respond_error(raw, "the view has no window");
            return;
        }
        const char* name = engine_method_call_get_name(raw);
        GVariant* args = engine_method_call_get_args(raw);
        if (g_str_equal(name, "ensureInitialized")) {
            answer(call);
        } else if (g_str_equal(name, "waitUntilReadyToShow")) {
            readyToShow(call, args);
        } else if (g_str_equal(name, "show")) {
            gtk_widget_show(GTK_WIDGET(window_));
            waitFor([this] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); },
                    [this, call] { answer(call); });
        } else if (g_str_equal(name, "maximize")) {
            gtk_window_maximize(window_);
            waitFor([this] { return (state() & GDK_WINDOW_STATE_MAXIMIZED) != 0; },
                    [this, call] { answer(call); });
        } else if (g_str_equal(name, "focus")) {
            gtk_window_present(window_);
            waitFor([this] { return gtk_window_is_active(window_); },
                    [this, call] { answer(call); });
        } else if (g_str_equal(name, "setMinimumSize") && args != nullptr &&
                   g_variant_is_of_type(args, G_VARIANT_TYPE("(ii)"))) {
            gint width = 0, height = 0;
            g_variant_get(args, "(ii)", &width, &height);
            setMinimumSize(width, height);
            answer(call);
        } else {
            engine_method_call_respond_error(raw, "unknown method or bad arguments");
        }
    }

private:
    struct Wait {
        WindowPlugin* plugin;
        std::function<bool()> reached;
        std::function<void()> then;
        gint64 deadline;
        guint source;
    };

    // Finds the view's top-level window and follows its events; false while there is none.
    bool attach() {
        if (window_ != nullptr) return true;
        GtkWidget* view = engine_plugin_registrar_get_view(registrar_);
        GtkWidget* top = view != nullptr ? gtk_widget_get_toplevel(view) : nullptr;
        if (top == nullptr || !GTK_IS_WINDOW(top)) return false;
        window_ = GTK_WINDOW(top);
        g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
        g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);
        g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
        g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocusOut), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(onMap), this);
        g_signal_connect(window_, "unmap-event", G_CALLBACK(onUnmap), this);
        return true;
    }

    GdkWindowState state() const {
        GdkWindow* window =
            window_ != nullptr ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
        return window != nullptr ? gdk_window_get_state(window) : GdkWindowState(0);
    }

    static void answer(const Call& call) { engine_method_call_respond(call.get(), nullptr); }

    // Runs `then` as soon as `reached` holds, or after the grace period.
    void waitFor(std::function<bool()> reached, std::function<void()> then) {
        if (reached()) {
            then();
            return;
        }
        waits_.push_back(
            {this, std::move(reached), std::move(then), g_get_monotonic_time() + kGraceUs, 0});
        auto it = std::prev(waits_.end());
        it->source = g_timeout_add(kPollMs, pollWait, &*it);
    }

    static gboolean pollWait(gpointer data) {
        auto* wait = static_cast<Wait*>(data);
        WindowPlugin* self = wait->plugin;
        if (self->window_ != nullptr && !wait->reached() &&
            g_get_monotonic_time() < wait->deadline) {
            return G_SOURCE_CONTINUE;
        }
        std::function<void()> then = std::move(wait->then);
        self->waits_.remove_if([wait](const Wait& w) { return &w == wait; });
        if (self->window_ != nullptr) then();
        return G_SOURCE_REMOVE;
    }

    // Requests `leave` when the window is in `flag`, then waits until it has left it.
    void leaveState(GdkWindowState flag, void (*leave)(GtkWindow*), std::function<void()> then) {
        if ((state() & flag) == 0) {
            then();
            return;
        }
        leave(window_);
        waitFor([this, flag] { return (state() & flag) == 0; }, std::move(then));
    }

    void readyToShow(const Call& call, GVariant* options) {
        gboolean center = FALSE;
        gint width = 0, height = 0;
        bool has_minimum = false;
        if (options != nullptr && g_variant_is_of_type(options, G_VARIANT_TYPE_VARDICT)) {
            g_variant_lookup(options, "center", "b", &center);
            has_minimum = g_variant_lookup(options, "minimumSize", "(ii)", &width, &height);
        }
        auto finish = [this, call, center, has_minimum, width, height] {
            if (center) centre();
            if (has_minimum) setMinimumSize(width, height);
            answer(call);
        };
        waitFor(
            [this] { return gtk_widget_get_mapped(GTK_WIDGET(window_)); },
            [this, finish] {
                leaveState(GDK_WINDOW_STATE_FULLSCREEN, gtk_window_unfullscreen, [this, finish] {
                    leaveState(GDK_WINDOW_STATE_MAXIMIZED, gtk_window_unmaximize, [this, finish] {
                        leaveState(GDK_WINDOW_STATE_ICONIFIED, gtk_window_deiconify, finish);
                    });
                });
            });
    }

    // Places the window's frame in the middle of the work area of its monitor.
    void centre() {
        GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
        if (window == nullptr) return;
        GdkMonitor* monitor =
            gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
        if (monitor == nullptr) return;
        GdkRectangle area, frame;
        gdk_monitor_get_workarea(monitor, &area);
        gdk_window_get_frame_extents(window, &frame);
        // Until the window manager has framed the window and the window has its first size,
        // the extents can be those of a 1 x 1 window: the size the window asks for counts then.
        gint width = 0, height = 0;
        gtk_window_get_size(window_, &width, &height);
        frame.width = std::max(frame.width, width);
        frame.height = std::max(frame.height, height);
        gtk_window_move(window_, area.x + (area.width - frame.width) / 2,
                        area.y + (area.height - frame.height) / 2);
    }

    void setMinimumSize(gint width, gint height) {
        if (width == min_width_ && height == min_height_) return;
        min_width_ = width;
        min_height_ = height;
        GdkGeometry geometry = {};
        geometry.min_width = width;
        geometry.min_height = height;
        gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }

    void send(const char* event) { engine_plugin_registrar_send_event(registrar_, event, nullptr); }

    // Reports `event` now and `settled` once no further change has come for a moment.
    void changed(const char* event, const char* settled, guint* source) {
        send(event);
        if (*source != 0) g_source_remove(*source);
        struct Settle {
            WindowPlugin* self;
            const char* event;
            guint* source;
        };
        *source = g_timeout_add_full(
            G_PRIORITY_DEFAULT, kSettleMs,
            [](gpointer data) -> gboolean {
                auto* settle = static_cast<Settle*>(data);
                *settle->source = 0;
                settle->self->send(settle->event);
                return G_SOURCE_REMOVE;
            },
            new Settle{this, settled, source},
            [](gpointer data) { delete static_cast<Settle*>(data); });
    }

    static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
        auto* self = static_cast<WindowPlugin*>(data);
        GdkRectangle now = {event->x, event->y, event->width, event->height};
        if (self->configured_) {
            const GdkRectangle& was = self->geometry_;
            if (now.x != was.x || now.y != was.y) {
                self->changed("move", "moved", &self->moved_source_);
            }
            if (now.width != was.width || now.height != was.height) {
                self->changed("resize", "resized", &self->resized_source_);
            }
        }
        self->geometry_ = now;
        self->configured_ = true;
        return FALSE;
    }

    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<WindowPlugin*>(data);
        struct Pair {
            GdkWindowState flag;
            const char* entered;
            const char* left;
        };
        static const Pair pairs[] = {
            {GDK_WINDOW_STATE_FULLSCREEN, "enter-full-screen", "leave-full-screen"},
            {GDK_WINDOW_STATE_MAXIMIZED, "maximize", "unmaximize"},
            {GDK_WINDOW_STATE_ICONIFIED, "minimize", "restore"},
        };
        for (const Pair& pair : pairs) {
            if ((event->changed_mask & pair.flag) == 0) continue;
            self->send((event->new_window_state & pair.flag) != 0 ? pair.entered : pair.left);
        }
        return FALSE;
    }

    static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<WindowPlugin*>(data)->send("focus");
        return FALSE;
    }

    static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<WindowPlugin*>(data)->send("blur");
        return FALSE;
    }

    // The window closes as usual; the library only hears of it.
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<WindowPlugin*>(data)->send("close");
        return FALSE;
    }

    static gboolean onMap(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<WindowPlugin*>(data)->send("show");
        return FALSE;
    }

    static gboolean onUnmap(GtkWidget*, GdkEvent*, gpointer data) {
        static_cast<WindowPlugin*>(data)->send("hide");
        return FALSE;
    }

    EnginePluginRegistrar* registrar_;
    GtkWindow* window_ = nullptr;  // weak
    std::list<Wait> waits_;
    GdkRectangle geometry_ = {};
    bool configured_ = false;
    guint moved_source_ = 0;
    guint resized_source_ = 0;
    gint min_width_ = -1;
    gint min_height_ = -1;
};

}  // namespace

void window_manager_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
    engine_plugin_registrar_set_method_handler(
        registrar,
        [](EngineMethodCall* call, gpointer data) {
            static_cast<WindowPlugin*>(data)->handle(call);
        },
        new WindowPlugin(registrar),
        [](gpointer data) { delete static_cast<WindowPlugin*>(data); });
}
