#include "gtk/screens.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "common.h"
#include "gtk/file_man_view.h"
#include "gtk/head_view.h"
#include "gtk/text_screen.h"
#include "screen_head.h"

namespace {

// Stands in for the file screen until it exists: its head works (navigation back, help,
// About, the toggle), its body only says that the file functions are not there yet.
class FileScreenPlaceholder : public Screen {
public:
    explicit FileScreenPlaceholder(toolkit::Context& context)
        : head_(context, common_, toolkit::ScreenKind::Files),
          view_(Gtk::ORIENTATION_VERTICAL),
          headView_(head_),
          note_("The file functions are not available in this build."),
          resizes_(view_, [this] { head_.build(); }) {
        view_.pack_start(headView_, Gtk::PACK_SHRINK);
        view_.pack_start(note_, Gtk::PACK_EXPAND_WIDGET);
        view_.show_all();
    }
    Gtk::Widget& widget() override { return view_; }
    void start() override { head_.initState({}, {}); }
    void dispose() override { head_.dispose({}); }

private:
    Common common_;
    ScreenHead head_;
    Gtk::Box view_;
    HeadView headView_;
    Gtk::Label note_;
    ResizeWatcher resizes_;
};

}  // namespace

std::unique_ptr<Screen> makeTextScreen(toolkit::Context& context) {
    return std::make_unique<TextScreen>(context);
}

std::unique_ptr<Screen> makeFileScreen(toolkit::Context& context) {
    return std::make_unique<FileScreen>(context);
}
