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
#include <gtkmm/widget.h>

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

class GtkClipboard : public toolkit::Clipboard {
public:
    void requestText(std::function<void(std::optional<std::string_view>)> received) override;
    void setText(std::string_view text) override;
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
