// The application library's entry: the engine calls brimsolet_app_main once, on the user-interface
// thread, with the window's container and the channel to the native plug-ins.

#include "main.h"

#include <libintl.h>

#include <cstdio>

#include <glibmm/miscutils.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/main.h>
#include <gtkmm/stylecontext.h>

#include "brimsolet_engine/host.h"
#include "gtk/app_frame.h"
#include "gtk/file_man_view.h"
#include "gtk/folder_chooser.h"
#include "gtk/look_gtk.h"
#include "gtk/plugin_channel.h"
#include "look.h"
#include "process_values.h"
#include "translated.h"

namespace {

// Whether a catalogue of the program's is in force for the user's language: gettext gives the
// catalogue's header for the empty text, and nothing without a catalogue.
bool speaksUsersLanguage() {
    const char* header = "";
    return *dgettext(pelvar::i18n::kDomain, header) != '\0';
}

}  // namespace

void MyWindowListener::onWindowEvent(const std::string&) {
    process_values::setLastActivity(process_values::nowMs());
    // A failure ends this run only; the next event tries again.
    windows_.setMinimumSize(minimumWindowSize, [](bool) {});
}

void MyApp::start(Gtk::Container& host, const std::vector<std::string>& openWith) const {
    Glib::set_application_name(title);
    // The window reads in the direction of its texts' language: with a catalogue of the
    // program's for the user's language, the toolkit's own choice for that language stands
    // (right to left for Arabic); without one the texts are English, which reads left to right
    // whatever the desktop's language.
    if (!speaksUsersLanguage()) Gtk::Widget::set_default_direction(Gtk::TEXT_DIR_LTR);
    // The toolkit's theme with blue as the primary colour. Selected text is white on a darker
    // blue of the same family, which white reads on (the primary blue itself is too light for
    // it); the focused control is marked with a ring that every theme shows.
    auto theme = Gtk::CssProvider::create();
    theme->load_from_data("@define-color primary_color " + look::colours::blue.hex() +
                          ";\n"
                          "@define-color theme_selected_bg_color " +
                          look::colours::darkBlue.hex() +
                          ";\n"
                          "@define-color theme_selected_fg_color #ffffff;\n"
                          "selection { background-color: @theme_selected_bg_color;"
                          " color: @theme_selected_fg_color; }\n"
                          "button:focus, switch:focus { " +
                          std::string(look_gtk::focusRing) + " }\n");
    Gtk::StyleContext::add_provider_for_screen(host.get_screen(), theme,
                                               GTK_STYLE_PROVIDER_PRIORITY_SETTINGS);
    AppFrame::FirstScreen first;
    if (!openWith.empty()) {
        first = [openWith, cwd = Glib::get_current_dir()](toolkit::Context& context) {
            return std::make_unique<FileScreen>(context, openWith, cwd);
        };
    }
    auto* frame = Gtk::manage(new AppFrame(std::move(first)));
    host.add(*frame);
    frame->show();
}

namespace app {

namespace {

// Shows the window, then maximises it, then gives it the focus, each once the one before is done.
void showMaximisedAndFocused(WindowManager& windows) {
    windows.show([&windows](bool shown) {
        if (!shown) return;
        windows.maximize([&windows](bool maximised) {
            if (maximised) windows.focus([](bool) {});
        });
    });
}

}  // namespace

void main(WindowManager& windows, const std::function<void()>& startRoot) {
    windows.ensureInitialized([&windows, startRoot](bool initialised) {
        if (!initialised) return;
        WindowOptions options;
        options.center = true;
        options.minimumSize = minimumWindowSize;
        windows.waitUntilReadyToShow(options, [&windows] { showMaximisedAndFocused(windows); });
        windows.addListener(std::make_shared<MyWindowListener>(windows));
        startRoot();
    });
}

}  // namespace app

extern "C" __attribute__((visibility("default"))) int brimsolet_app_main(
    const BrimsoletHost* host) {
    // The entry-point arguments are files to open ("brimsolet FILE...", "Open with"), as bytes.
    std::vector<std::string> openWith;
    if (host->argv != nullptr) openWith.assign(host->argv, host->argv + host->argc);
    // The user's language, before any text is made. The program binds the catalogues before it
    // loads the library; a host that did not has them bound here.
    if (pelvar::i18n::localeDirectory() != bindtextdomain(pelvar::i18n::kDomain, nullptr)) {
        pelvar::i18n::setUp();
    }
    Gtk::Main::init_gtkmm_internals();
    if (auto error = folder_picker::registerDesktopChooser()) {
        std::fprintf(
            stderr,
            "%s could not be registered: %s. The application may not function as expected.\n",
            folder_picker::pluginName, error->c_str());
    }
    // The channel and the service serve the library until the process ends.
    static HostChannel channel(*host);
    static WindowManager windows(channel);
    Gtk::Container* surface = Glib::wrap(host->surface);
    app::main(windows, [surface, openWith] { MyApp().start(*surface, openWith); });
    return 0;
}
