// The desktop's folder chooser: nothing before it is registered, nothing on cancel, the folder on
// acceptance; it opens in the folder it is given (or the nearest one above it that exists), under
// the title it is given, and its accept button reads "Select". The chooser's dialog is answered the
// way a user's click answers it.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "display_required.h"
#include "gtk/folder_chooser.h"

namespace {

constexpr gint64 kWaitUs = 5 * G_USEC_PER_SEC;

GtkDialog* openChooserDialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkDialog* found = nullptr;
    for (GList* l = toplevels; l != nullptr; l = l->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            found = GTK_DIALOG(l->data);
        }
    }
    g_list_free(toplevels);
    return found;
}

// Runs the main loop until `done` holds or the time is up.
template <class Predicate>
bool spinUntil(Predicate done) {
    gint64 deadline = g_get_monotonic_time() + kWaitUs;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
}

TEST(FolderChooser, GivesTheChosenFolderOrNothing) {
    REQUIRE_DISPLAY(gtk_init_check(nullptr, nullptr));

    bool answered = false;
    std::optional<std::string> result = "untouched";
    auto record = [&](std::optional<std::string> folder) {
        answered = true;
        result = std::move(folder);
    };
    folder_picker::pickFolder(nullptr, "Choose", "/", record);
    EXPECT_TRUE(answered) << "before registration no chooser opens";
    EXPECT_EQ(result, std::nullopt);

    ASSERT_EQ(folder_picker::registerDesktopChooser(), std::nullopt);
    g_autofree gchar* folder = g_dir_make_tmp("chooser-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);

    // A folder whose name is not ASCII, to start in.
    const std::string start = std::string(folder) + "/Отчёты 写真";
    ASSERT_EQ(g_mkdir(start.c_str(), 0700), 0);

    struct Case {
        std::string title;
        std::string startFolder;
        std::string expectedStart;
        GtkResponseType response;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"Choose the folder to browse", start, start, GTK_RESPONSE_CANCEL, std::nullopt},
        {"Выберите папку 写真", start + "/gone/deeper", start, GTK_RESPONSE_DELETE_EVENT,
         std::nullopt},
        {"Choose the folder to write to", "", g_get_home_dir(), GTK_RESPONSE_ACCEPT,
         std::string(folder)},
    };
    for (const auto& c : cases) {
        answered = false;
        result = "untouched";
        folder_picker::pickFolder(nullptr, c.title, c.startFolder, record);
        GtkDialog* dialog = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (dialog = openChooserDialog()) != nullptr; }));
        EXPECT_FALSE(answered);
        // The title says what the folder is chosen for.
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.title.c_str());
        ASSERT_TRUE(spinUntil([&] {
            g_autofree gchar* current =
                gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
            return g_strcmp0(current, c.expectedStart.c_str()) == 0;
        })) << c.startFolder;
        GtkWidget* accept = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_ACCEPT);
        ASSERT_TRUE(GTK_IS_BUTTON(accept));
        EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(accept)), "_Select");
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
        ASSERT_TRUE(spinUntil([&] {
            g_autofree gchar* current =
                gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
            return g_strcmp0(current, folder) == 0;
        }));
        gtk_dialog_response(dialog, c.response);
        ASSERT_TRUE(spinUntil([&] { return answered; })) << c.response;
        EXPECT_EQ(result, c.expected) << c.response;
    }
    g_rmdir(start.c_str());
    g_rmdir(folder);
}

}  // namespace
