#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/overlay.h>

#include "gtk/dialog_layer.h"
#include "gtk/file_names.h"
#include "gtk/gtk_toolkit.h"
#include "gtk/screen.h"
#include "toolkit.h"

// The application frame: shows exactly one screen at a time (the text screen first unless it is
// given another), switches
// screens on request (disposing the old one), and hosts the modal dialogs and the wait overlay
// above the screen. It provides the toolkit that the screens use and outlives them all.
class AppFrame : public Gtk::Overlay,
                 private toolkit::DialogHost,
                 private toolkit::Navigator,
                 private toolkit::WindowSize {
public:
    // Makes the first screen in place of the text screen (the program started with files).
    using FirstScreen = std::function<std::unique_ptr<Screen>(toolkit::Context&)>;

    explicit AppFrame(FirstScreen firstScreen = {});
    ~AppFrame() override;

    // The screen on display.
    Screen& screen() { return *screen_; }
    // The number of open dialogs (the wait overlay included).
    std::size_t openDialogs() const { return layers_.size(); }
    // The topmost open dialog, if any.
    DialogLayer* topDialog() const { return layers_.empty() ? nullptr : layers_.back(); }

private:
    // DialogHost
    void openMessage(toolkit::MessageDialog dialog,
                     std::function<bool(std::optional<int>)> answered) override;
    void openWait(toolkit::WaitOverlay overlay, std::function<void()> cancel) override;
    void updateWait(const toolkit::WaitProgress& progress) override;
    void closeWait() override;
    void closeTopmost() override;
    void whenDrawn(std::function<void()> next) override;
    void announce(const std::string& text) override;
    // Navigator
    void showScreen(toolkit::ScreenKind kind) override;
    void closeWindow() override;
    // WindowSize
    int width() const override;
    int height() const override;

    void open(DialogLayer* layer);
    // Keeps the control that had the focus before the first dialog opened (none: forgets it).
    void rememberFocus(Gtk::Widget* widget);
    void close(DialogLayer* layer);
    void removeLayer(DialogLayer* layer);
    // Only the topmost layer (or, with none open, the screen) takes input.
    void updateSensitivity();
    void replaceScreen(toolkit::ScreenKind kind);
    // Follows the window that holds the frame, to hear its close requests.
    void onHierarchyChanged(Gtk::Widget* previousTop);
    // A close request (the window manager's close button, Alt+F4, Ctrl+Q, Ctrl+W): true keeps
    // the window, when the screen refuses to close now.
    bool onDelete(GdkEventAny* event);
    // The desktop's keys for closing a window, Ctrl+Q and Ctrl+W, from anywhere in it: a close
    // request, as the window manager's.
    bool onKey(GdkEventKey* event);

    gtk_toolkit::SystemClock clock_;
    gtk_toolkit::GlibTimers timers_;
    gtk_toolkit::ThreadWorker worker_;
    gtk_toolkit::GtkClipboard clipboard_;
    gtk_toolkit::DesktopFolders folders_;
    file_names::DesktopFileNames names_;
    toolkit::Context context_;
    std::unique_ptr<Screen> screen_;
    std::vector<DialogLayer*> layers_;  // open, bottom to top; children of this overlay
    DialogLayer* waitLayer_ = nullptr;  // the open wait overlay, among layers_
    sigc::connection deleteConnection_, keyConnection_, focusConnection_;
    GtkWidget* focusBeforeDialogs_ = nullptr;  // weak
    // Tells the announcement on the control with the focus now.
    void announceNow(const std::string& text);
    // The accessible objects that carry an announcement as their description until the focus
    // leaves them (or, in a list, the cursor moves), with the descriptions they had; what puts
    // those back; and an announcement that waits for the window to have the keyboard again.
    struct Carrier {
        AtkObject* object;  // referenced
        std::string description, announcement;
    };
    std::vector<Carrier> carriers_;
    sigc::connection announcementEnd_, cursorMoved_, waitingForWindow_;
    std::string waitingAnnouncement_;
    void endAnnouncement();
    // What waits for the window's next drawing, and what runs it then (or after a while, when the
    // window draws nothing: hidden, or off screen).
    void afterNextFrame(std::function<void()> next);
    void stopFrameWait();
    void runAfterFrame(std::vector<std::function<void()>> due);
    std::vector<std::function<void()>> afterFrame_;
    gulong afterPaint_ = 0;
    GdkFrameClock* paintClock_ = nullptr;
    sigc::connection frameTimeout_;
    // Callbacks that outlive the frame check this token.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
