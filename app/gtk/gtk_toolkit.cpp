/*
 * Implements the toolkit interfaces with GLib and GTK calls, so results reach the program as
 * callbacks from the main loop. Background jobs cross threads in one place: a job's thread posts
 * its id under a mutex and wakes the main loop, which joins the thread and runs the completion. A
 * secret clipboard text stays in this object's own storage, and GTK calls back for it at each
 * paste and once more when the clipboard drops it. Timers and folder picking are thin layers over
 * GLib timeouts and the folder chooser.
 */
#include "gtk/gtk_toolkit.h"

#include <system_error>

#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>

#include "gtk/folder_chooser.h"
#include "process_values.h"

namespace gtk_toolkit {

std::int64_t SystemClock::nowMs() const {
    return process_values::nowMs();
}

namespace {

// A GLib timeout, removed when the handle goes.
class GlibTimer : public toolkit::PeriodicTimer {
public:
    // Returning true keeps the timeout repeating, so it ends when the destructor disconnects it.
    // The period must fit an unsigned int.
    GlibTimer(std::int64_t periodMs, std::function<void()> tick)
        : connection_(Glib::signal_timeout().connect(
              [tick = std::move(tick)] {
                  tick();
                  return true;
              },
              static_cast<unsigned>(periodMs))) {}
    ~GlibTimer() override { connection_.disconnect(); }

private:
    sigc::connection connection_;
};

}  // namespace

std::unique_ptr<toolkit::PeriodicTimer> GlibTimers::startPeriodic(std::int64_t periodMs,
                                                                  std::function<void()> tick) {
    return std::make_unique<GlibTimer>(periodMs, std::move(tick));
}

ThreadWorker::ThreadWorker() {
    dispatcher_.connect(sigc::mem_fun(*this, &ThreadWorker::finishJobs));
}

// The threads are moved out and joined without the lock, because each one needs the mutex to post
// its id before it can end. The dispatcher they emit on is still alive here. Completions that have
// not run by now are dropped.
ThreadWorker::~ThreadWorker() {
    std::map<std::uint64_t, std::thread> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(threads_);
    }
    for (auto& [id, thread] : running) thread.join();
}

void ThreadWorker::start(std::function<void()> job, std::function<void()> done) {
    const std::uint64_t id = nextId_++;
    completions_.emplace(id, std::move(done));
    // Held across the insert, so even a job that ends at once cannot post its id before its thread
    // is in the map. The catch branch below relies on it too when it adds to the finished ids.
    std::lock_guard lock(mutex_);
    try {
        threads_.emplace(id, std::thread([this, id, job = std::move(job)] {
                             try {
                                 job();
                             } catch (...) {
                                 // The completion still runs; the job's result is missing.
                             }
                             {
                                 std::lock_guard lock(mutex_);
                                 finished_.push_back(id);
                             }
                             dispatcher_.emit();
                         }));
    } catch (const std::system_error&) {
        // No thread could be started: complete without a result, from the main loop.
        finished_.push_back(id);
        Glib::signal_idle().connect_once(sigc::mem_fun(*this, &ThreadWorker::finishJobs));
    }
}

// Takes whatever has finished so far, so wake-ups need not match jobs: if jobs 1 and 2 both end
// before the main loop gets here, the first call handles both and the second finds nothing.
// Completions run in the order the jobs ended.
void ThreadWorker::finishJobs() {
    std::vector<std::uint64_t> finished;
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
        for (auto id : finished) {
            auto it = threads_.find(id);
            // An id whose thread could not be started has no entry; its completion still runs
            // below.
            if (it == threads_.end()) continue;
            done.push_back(std::move(it->second));
            threads_.erase(it);
        }
    }
    // Each of these threads has nothing left to do but return.
    for (auto& thread : done) thread.join();
    for (auto id : finished) {
        auto it = completions_.find(id);
        if (it == completions_.end()) continue;
        // Moved out and erased before it is called, and called without the lock, so a completion
        // may itself start another job.
        auto completion = std::move(it->second);
        completions_.erase(it);
        if (completion) completion();
    }
}

// GTK's own calls, which hand the text over without a copy of ours (it may be plaintext).
void GtkClipboard::requestText(std::function<void(std::optional<std::string_view>)> received) {
    using Received = std::function<void(std::optional<std::string_view>)>;
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        [](::GtkClipboard*, const gchar* text, gpointer data) {
            // Frees the heap copy made for this one request. The text belongs to GTK and ends with
            // this call, so a receiver that needs it longer must copy it.
            const std::unique_ptr<Received> received(static_cast<Received*>(data));
            (*received)(text ? std::optional<std::string_view>(text) : std::nullopt);
        },
        new Received(std::move(received)));
}

void GtkClipboard::setText(std::string_view text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                           static_cast<gint>(text.size()));
}

namespace {

// GTK hands these numbers back to serve() to tell which kind of target was asked for.
enum TargetInfo : guint { textTarget = 0, hintTarget = 1 };

}  // namespace

void GtkClipboard::setSecretText(std::string_view text) {
    // Every text target GTK knows (UTF8_STRING, text/plain;charset=utf-8, STRING, ...), and
    // the hint.
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, textTarget);
    gtk_target_list_add(list, gdk_atom_intern_static_string(secretHintTarget), 0, hintTarget);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // Set first: a secret text offered before is let go (and wiped) on the way.
    const bool set =
        gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets,
                                    static_cast<guint>(count), &serve, &letGo, this) != FALSE;
    gtk_target_table_free(targets, count);
    if (!set) return;
    // When secret B replaces secret A, letGo() has already cleared A and reset the flag during the
    // call above; storing B earlier would have lost it.
    secret_.setText(text);
    holdsSecret_ = true;
}

void GtkClipboard::serve(::GtkClipboard*, GtkSelectionData* data, guint info, gpointer self) {
    const auto* clipboard = static_cast<GtkClipboard*>(self);
    if (info == hintTarget) {
        const std::string_view hint = secretHintValue;
        gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                               reinterpret_cast<const guchar*>(hint.data()),
                               static_cast<gint>(hint.size()));
        return;
    }
    const std::string_view text = clipboard->secret_.text();
    // GTK converts the UTF-8 text to the encoding of the requested target.
    gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
}

void GtkClipboard::letGo(::GtkClipboard*, gpointer self) {
    auto* clipboard = static_cast<GtkClipboard*>(self);
    clipboard->holdsSecret_ = false;
    clipboard->secret_.clear();
}

GtkClipboard::~GtkClipboard() {
    // Ordinary text from setText() is left on the clipboard.
    if (!holdsSecret_) return;
    // The window closes: the secret text leaves the clipboard (and is wiped) at once, and the
    // display hears that nobody offers it any more.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    // The main loop may not run again to send the request, so it is pushed out now.
    if (GdkDisplay* display = gdk_display_get_default()) gdk_display_flush(display);
}

void DesktopFolders::pickFolder(const std::string& title,
                                const std::optional<std::string>& startFolder,
                                std::function<void(std::optional<std::string>)> chosen) {
    // Looked up at each call, since the anchor may join a window after construction. Outside a
    // window the cast gives null and the chooser opens without a parent.
    auto* window = dynamic_cast<Gtk::Window*>(anchor_.get_toplevel());
    folder_picker::pickFolder(window, title, startFolder, std::move(chosen));
}

}  // namespace gtk_toolkit
