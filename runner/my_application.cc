#include "my_application.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <string>
#include <string_view>

#include <pelvar/i18n.h>

#include "brimsolet_engine/engine.h"
#include "generated_plugin_registrant.h"

namespace {

// The program name: the window's class under X11 (WM_CLASS "brimsolet", "Brimsolet", which the
// launcher's StartupWMClass names) and the application's name on the accessibility bus.
constexpr const char* kProgramName = "brimsolet";
// One id names the application everywhere else: the GApplication (which also puts it on the X11
// window as _GTK_APPLICATION_ID), the launcher (<id>.desktop), the icons, the AppStream file, and
// the window's app id under Wayland.
constexpr const char* kApplicationId = BRIMSOLET_APPLICATION_ID;
constexpr const char* kVersionText = "brimsolet " BRIMSOLET_VERSION "\n";
constexpr const char* kUsageText = pelvar::marked(
    // TRANSLATORS: the options (--encrypt, --help, ...) and FILE stay as they are.
    "Usage: brimsolet [--encrypt | --decrypt] [--] [FILE...]\n"
    "       brimsolet --help | --version\n");
constexpr const char* kHelpText = pelvar::marked(
    // TRANSLATORS: the options (--encrypt, --help, ...), FILE and brimsolet-cli stay as they are.
    "Encrypts and decrypts texts and files with a password, in a window.\n"
    "\n"
    "  FILE...     files for the file screen's list: paths, or file:// URIs\n"
    "  --encrypt   open the file screen in encrypt mode\n"
    "  --decrypt   open the file screen in decrypt mode\n"
    "  --          end the options: every argument after it is a FILE\n"
    "  --help, -h  print this help and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Options are read only before the first FILE. brimsolet-cli reads and writes the same\n"
    "format from scripts.\n");
// The options of the application library (app/file_man.h), which reads them again.
constexpr const char* kLibraryOptions[] = {"--encrypt", "--decrypt"};
constexpr const char* kWindowTitle = "brimsolet";
// On X11 only this window manager keeps the header bar.
constexpr const char* kHeaderBarWindowManager = "GNOME Shell";
constexpr int kDefaultWidth = 1280;
constexpr int kDefaultHeight = 720;
// How long the window waits for the library's content before it is shown without it.
constexpr guint kShowWithoutContentMs = 2000;

// The window, until it is destroyed (then NULL): what the late showing needs.
struct LateShow {
    GtkWidget* window;
};

gboolean show_late(gpointer data) {
    auto* late = static_cast<LateShow*>(data);
    if (late->window != nullptr) gtk_widget_show(late->window);
    return G_SOURCE_REMOVE;
}

void forget_late_show(gpointer data) {
    auto* late = static_cast<LateShow*>(data);
    if (late->window != nullptr) g_signal_handlers_disconnect_by_data(late->window, &late->window);
    g_free(late);
}

void show_with_content(GtkContainer*, GtkWidget*, gpointer window) {
    gtk_widget_show(GTK_WIDGET(window));
}

// Until GTK has painted its first frame, the X server fills a newly mapped window with its
// background, which GTK leaves unset (black or leftover pixels). The theme's window colour is
// set there instead. Not for windows that draw their own decorations: their shadows must stay
// clear.
void fill_before_first_frame(GtkWidget* window, gpointer) {
    if (gtk_window_get_titlebar(GTK_WINDOW(window)) != nullptr) return;
    GtkStyleContext* style = gtk_widget_get_style_context(window);
    GdkRGBA* colour = nullptr;
    gtk_style_context_get(style, gtk_style_context_get_state(style), "background-color", &colour,
                          nullptr);
    if (colour != nullptr && colour->alpha == 1.0) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_set_background_rgba(gtk_widget_get_window(window), colour);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    if (colour != nullptr) gdk_rgba_free(colour);
}

// What the command line asks before any window: the options come before the first FILE, and
// "--" ends them.
enum class Request { open, help, version, unknownOption };

Request read_options(char** arguments, int* unknown) {
    for (int i = 0; arguments[i] != nullptr; ++i) {
        const char* argument = arguments[i];
        if (argument[0] != '-' || g_strcmp0(argument, "--") == 0) break;
        if (g_strcmp0(argument, "--help") == 0 || g_strcmp0(argument, "-h") == 0) {
            return Request::help;
        }
        if (g_strcmp0(argument, "--version") == 0) return Request::version;
        bool known = false;
        for (const char* option : kLibraryOptions)
            known = known || g_strcmp0(argument, option) == 0;
        if (!known) {
            *unknown = i;
            return Request::unknownOption;
        }
    }
    return Request::open;
}

// An unknown option as a message names it: up to its "=", so that a value given with it is
// never shown, and only when that is printable ASCII, as every option is; else by its place.
std::string option_as_named(const char* argument, int index) {
    const std::string_view name =
        std::string_view(argument).substr(0, std::string_view(argument).find('='));
    for (const char c : name) {
        if (c < 0x21 || c > 0x7e) {
            // TRANSLATORS: an argument that cannot be shown, named by its place (1, 2, ...).
            return pelvar::i18n::fill(pelvar::tr("(argument %s)"), {std::to_string(index + 1)});
        }
    }
    // Built by appending: GCC 12 warns wrongly (-Wrestrict) on a literal + a temporary.
    std::string named("'");
    named.append(name).append("'");
    return named;
}

}  // namespace

struct _MyApplication {
    GtkApplication parent_instance;
    // The command-line arguments after the program name, NULL-terminated; handed to the engine
    // as the library's entry-point arguments. NULL until the command line has been handled.
    char** entrypoint_arguments;
};

G_DEFINE_TYPE(MyApplication, my_application, GTK_TYPE_APPLICATION)

gboolean my_application_use_header_bar(gboolean is_x11, const gchar* window_manager_name) {
    return !is_x11 || g_strcmp0(window_manager_name, kHeaderBarWindowManager) == 0;
}

// Whether the window's screen asks for a header bar.
static gboolean screen_wants_header_bar(GtkWindow* window) {
    GdkScreen* screen = gtk_window_get_screen(window);
#ifdef GDK_WINDOWING_X11
    if (screen != nullptr && GDK_IS_X11_SCREEN(screen)) {
        return my_application_use_header_bar(TRUE, gdk_x11_screen_get_window_manager_name(screen));
    }
#endif
    (void)screen;
    return my_application_use_header_bar(FALSE, nullptr);
}

// Under Wayland the toolkit names a window by the program name; the launcher matches the
// application id. The surface exists once the window is shown, and the id reaches the compositor
// before the window's first frame.
static void give_wayland_window_the_application_id(GtkWindow* window) {
#if defined(GDK_WINDOWING_WAYLAND) && GTK_CHECK_VERSION(3, 24, 22)
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface != nullptr && GDK_IS_WAYLAND_WINDOW(surface)) {
        gdk_wayland_window_set_application_id(surface, kApplicationId);
    }
#else
    (void)window;
#endif
}

// Whenever the window is shown (mapped), which happens once its content is in.
static void name_wayland_window(GtkWidget* window, gpointer) {
    give_wayland_window_the_application_id(GTK_WINDOW(window));
}

static void my_application_startup(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->startup(application);
    // The installed icon, named by the application id; without it (a bundle that was not
    // installed) the window keeps the toolkit's generic icon.
    gtk_window_set_default_icon_name(kApplicationId);
}

static void my_application_activate(GApplication* application) {
    MyApplication* self = MY_APPLICATION(application);
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(GTK_APPLICATION(application)));

    if (screen_wants_header_bar(window)) {
        GtkHeaderBar* header_bar = GTK_HEADER_BAR(gtk_header_bar_new());
        gtk_widget_show(GTK_WIDGET(header_bar));
        gtk_header_bar_set_title(header_bar, kWindowTitle);
        gtk_header_bar_set_show_close_button(header_bar, TRUE);
        gtk_window_set_titlebar(window, GTK_WIDGET(header_bar));
    } else {
        gtk_window_set_title(window, kWindowTitle);
    }

    gtk_window_set_default_size(window, kDefaultWidth, kDefaultHeight);

    EngineProject* project = engine_project_new();
    engine_project_set_entrypoint_arguments(project, self->entrypoint_arguments);

    EngineView* view = engine_view_new(project);
    gtk_widget_show(GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // The window goes on screen once the library has put its content into the view, so that its
    // first frame shows that content instead of an unpainted (black) window; if no content comes
    // (the library could not start), it is shown without it a little later.
    g_signal_connect_object(view, "add", G_CALLBACK(show_with_content), window, G_CONNECT_AFTER);
    g_signal_connect_after(window, "map", G_CALLBACK(name_wayland_window), nullptr);
    g_signal_connect(window, "realize", G_CALLBACK(fill_before_first_frame), nullptr);
    auto* late = g_new0(LateShow, 1);
    late->window = GTK_WIDGET(window);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_widget_destroyed), &late->window);
    g_timeout_add_full(G_PRIORITY_DEFAULT, kShowWithoutContentMs, show_late, late,
                       forget_late_show);

    fl_register_plugins(engine_view_get_registry(view));

    gtk_widget_grab_focus(GTK_WIDGET(view));
    g_object_unref(project);
}

static gboolean my_application_local_command_line(GApplication* application, gchar*** arguments,
                                                  int* exit_status) {
    MyApplication* self = MY_APPLICATION(application);
    // Everything after the program name goes to the library's entry.
    gchar** after_name = (*arguments)[0] != nullptr ? *arguments + 1 : *arguments;
    // Help, the version and a command line that cannot be right are answered on the console,
    // without a window; an option never becomes a file's name.
    int unknown = 0;
    switch (read_options(after_name, &unknown)) {
        case Request::help:
            g_print("%s\n%s", pelvar::tr(kUsageText), pelvar::tr(kHelpText));
            *exit_status = 0;
            return TRUE;
        case Request::version:
            g_print("%s", kVersionText);
            *exit_status = 0;
            return TRUE;
        case Request::unknownOption:
            // TRANSLATORS: %s is the option as given, in quotes, or "(argument 2)".
            g_printerr("%s\n%s",
                       pelvar::i18n::fill(pelvar::tr("brimsolet: unknown option %s"),
                                          {option_as_named(after_name[unknown], unknown)})
                           .c_str(),
                       pelvar::tr(kUsageText));
            *exit_status = 2;
            return TRUE;
        case Request::open:
            break;
    }
    self->entrypoint_arguments = g_strdupv(after_name);

    g_autoptr(GError) error = nullptr;
    if (!g_application_register(application, nullptr, &error)) {
        g_warning("Failed to register: %s", error->message);
        *exit_status = 1;
        return TRUE;
    }

    g_application_activate(application);
    *exit_status = 0;
    return TRUE;
}

static void my_application_shutdown(GApplication* application) {
    G_APPLICATION_CLASS(my_application_parent_class)->shutdown(application);
}

static void my_application_dispose(GObject* object) {
    MyApplication* self = MY_APPLICATION(object);
    g_clear_pointer(&self->entrypoint_arguments, g_strfreev);
    G_OBJECT_CLASS(my_application_parent_class)->dispose(object);
}

static void my_application_class_init(MyApplicationClass* klass) {
    G_APPLICATION_CLASS(klass)->startup = my_application_startup;
    G_APPLICATION_CLASS(klass)->activate = my_application_activate;
    G_APPLICATION_CLASS(klass)->local_command_line = my_application_local_command_line;
    G_APPLICATION_CLASS(klass)->shutdown = my_application_shutdown;
    G_OBJECT_CLASS(klass)->dispose = my_application_dispose;
}

static void my_application_init(MyApplication*) {}

MyApplication* my_application_new(void) {
    g_set_prgname(kProgramName);
    return MY_APPLICATION(g_object_new(my_application_get_type(), "application-id", kApplicationId,
                                       "flags", G_APPLICATION_NON_UNIQUE, nullptr));
}
