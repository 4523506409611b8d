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

void ThreadWorker::finishJobs() {
    std::vector<std::uint64_t> finished;
    std::vector<std::thread> done;
    {
        std::lock_guard lock(mutex_);
        finished.swap(finished_);
        for (auto id : finished) {
            auto it = threads_.find(id);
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
            const std::unique_ptr<Received> received(static_cast<Received*>(data));
            (*received)(text ? std::optional<std::string_view>(text) : std::nullopt);
        },
        new Received(std::move(received)));
}

void GtkClipboard::setText(std::string_view text) {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                           static_cast<gint>(text.size()));
}

void DesktopFolders::pickFolder(const std::string& title,
                                const std::optional<std::string>& startFolder,
                                std::function<void(std::optional<std::string>)> chosen) {
    auto* window = dynamic_cast<Gtk::Window*>(anchor_.get_toplevel());
    folder_picker::pickFolder(window, title, startFolder, std::move(chosen));
}

}  // namespace gtk_toolkit
