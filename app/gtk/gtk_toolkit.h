#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glibmm/dispatcher.h>
#include <gtk/gtk.h>
#include <gtkmm/widget.h>

#include "text_field.h"
#include "toolkit.h"

// The toolkit interfaces on GTK and GLib: the system clock, GLib timeouts, worker threads whose
// results come back through the main loop, the CLIPBOARD selection and the desktop's folder
// chooser. All are created and used on the GTK main thread.
namespace gtk_toolkit {

class SystemClock : public toolkit::Clock {
public:
    std::int64_t nowMs() const override;
};

class GlibTimers : public toolkit::Timers {
public:
    std::unique_ptr<toolkit::PeriodicTimer> startPeriodic(std::int64_t periodMs,
                                                          std::function<void()> tick) override;
};

// One thread per job; the job's completion runs on the main loop. Threads still running when
// the worker goes are waited for, so that no job outlives the worker's owner.
class ThreadWorker : public toolkit::Worker, public sigc::trackable {
public:
    ThreadWorker();
    ~ThreadWorker() override;
    void start(std::function<void()> job, std::function<void()> done) override;

private:
    void finishJobs();

    Glib::Dispatcher dispatcher_;
    std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::thread> threads_;                // guarded by mutex_
    std::vector<std::uint64_t> finished_;                         // guarded by mutex_
    std::map<std::uint64_t, std::function<void()>> completions_;  // main thread only
};

// The CLIPBOARD selection. A secret text is served from storage of the program's own, wiped when
// the clipboard lets it go, with the hint for clipboard histories beside the text targets; it is
// taken off the clipboard when this goes (with the window), if it is still there.
class GtkClipboard : public toolkit::Clipboard {
public:
    // The target that tells clipboard histories to leave a text out, and its value.
    static constexpr const char* secretHintTarget = "x-kde-passwordManagerHint";
    static constexpr const char* secretHintValue = "secret";

    GtkClipboard() = default;
    ~GtkClipboard() override;
    GtkClipboard(const GtkClipboard&) = delete;
    GtkClipboard& operator=(const GtkClipboard&) = delete;

    void requestText(std::function<void(std::optional<std::string_view>)> received) override;
    void setText(std::string_view text) override;
    void setSecretText(std::string_view text) override;
    // Whether the clipboard holds a secret text set here.
    bool holdsSecret() const { return holdsSecret_; }

private:
    static void serve(::GtkClipboard* clipboard, GtkSelectionData* data, guint info, gpointer self);
    static void letGo(::GtkClipboard* clipboard, gpointer self);

    TextField secret_;  // wiped whenever it is replaced or emptied
    bool holdsSecret_ = false;
};

// The desktop's folder chooser, modal to the window that holds `anchor`.
class DesktopFolders : public toolkit::FolderChooser {
public:
    explicit DesktopFolders(Gtk::Widget& anchor) : anchor_(anchor) {}
    void pickFolder(const std::string& title, const std::optional<std::string>& startFolder,
                    std::function<void(std::optional<std::string>)> chosen) override;

private:
    Gtk::Widget& anchor_;
};

}  // namespace gtk_toolkit
