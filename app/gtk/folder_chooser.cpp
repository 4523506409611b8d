#include "gtk/folder_chooser.h"

#include <memory>

#include <gtk/gtk.h>

namespace folder_picker {

namespace {

bool registered = false;

// An open chooser and whom to tell when it closes. The chooser is let go from the main loop,
// after its own response has been handled: its dialog is destroyed with it, which is not done
// inside one of the dialog's signals while screen readers may still be reading it.
struct OpenChooser {
    GtkFileChooserNative* dialog;
    Callback done;
    ~OpenChooser() {
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer chooser) {
                g_object_unref(chooser);
                return G_SOURCE_REMOVE;
            },
            dialog, nullptr);
    }
};

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<OpenChooser> open(static_cast<OpenChooser*>(data));
    g_signal_handlers_disconnect_by_data(dialog, data);
    std::optional<std::string> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = path;
            g_free(path);
        }
    }
    open->done(std::move(folder));
}

// The folder to open the chooser in: `wanted` if it is a folder, else the nearest one above it,
// else the home folder.
std::string existingFolder(const std::optional<std::string>& wanted) {
    std::string folder = wanted.value_or(std::string());
    while (!folder.empty() && folder.front() == '/') {
        if (g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) return folder;
        if (folder == "/") break;
        gchar* parent = g_path_get_dirname(folder.c_str());
        folder = parent;
        g_free(parent);
    }
    return g_get_home_dir();
}

}  // namespace

std::optional<std::string> registerDesktopChooser() {
    if (gdk_display_get_default() == nullptr) return "no display to show a folder chooser on";
    registered = true;
    return std::nullopt;
}

void pickFolder(Gtk::Window* parent, const std::string& title,
                const std::optional<std::string>& startFolder, Callback done) {
    if (!registered) {
        done(std::nullopt);
        return;
    }
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), parent != nullptr ? parent->gobj() : nullptr,
        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, tr(acceptLabel), tr("_Cancel"));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // A real folder rather than the recent files, where a typed path could not be accepted.
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                        existingFolder(startFolder).c_str());
    auto* open = new OpenChooser{dialog, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(onResponse), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace folder_picker
