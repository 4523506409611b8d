#include "gtk/field_binding.h"

#include <cstring>

#include "gtk/secure_entry_buffer.h"

namespace {

// Text that GTK copied out for us (g_malloc), wiped and freed when it goes: it may be plaintext.
class CopiedText {
public:
    explicit CopiedText(gchar* text) : text_(text) {}
    ~CopiedText() {
        explicit_bzero(text_, std::strlen(text_));
        g_free(text_);
    }
    CopiedText(const CopiedText&) = delete;
    CopiedText& operator=(const CopiedText&) = delete;

    std::string_view view() const { return text_; }

private:
    gchar* text_;
};

// GTK takes no null pointer, not even for no text.
const char* nonNull(std::string_view text) {
    return text.empty() ? "" : text.data();
}

std::string_view entryText(Gtk::Entry& entry) {
    GtkEntryBuffer* buffer = gtk_entry_get_buffer(entry.gobj());
    return {gtk_entry_buffer_get_text(buffer), gtk_entry_buffer_get_bytes(buffer)};
}

CopiedText viewText(Gtk::TextView& view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.gobj());
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    return CopiedText(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
}

}  // namespace

EntryBinding::EntryBinding(Gtk::Entry& entry, TextField& field) : entry_(entry), field_(field) {
    // A password's entry keeps its text on the secure heap; it is read in place, never copied.
    if (field_.holdsPassword()) entry_.set_buffer(makeSecureEntryBuffer());
    toWidget();
    connections_.push_back(
        entry_.signal_changed().connect(sigc::mem_fun(*this, &EntryBinding::fromWidget)));
    auto moved = [this] {
        if (syncing_) return;
        syncing_ = true;
        field_.cursorMoved();
        syncing_ = false;
    };
    connections_.push_back(entry_.property_cursor_position().signal_changed().connect(moved));
    connections_.push_back(entry_.property_selection_bound().signal_changed().connect(moved));
    subscription_ = field_.changes.listen([this] { toWidget(); });
}

EntryBinding::~EntryBinding() {
    for (auto& connection : connections_) connection.disconnect();
}

void EntryBinding::fromWidget() {
    if (syncing_) return;
    syncing_ = true;
    field_.setText(entryText(entry_));
    syncing_ = false;
}

void EntryBinding::toWidget() {
    // Changes this binding made itself, and moves of the cursor, need nothing.
    const std::string_view text = field_.text();
    if (syncing_ || entryText(entry_) == text) return;
    syncing_ = true;
    gtk_entry_buffer_set_text(
        gtk_entry_get_buffer(entry_.gobj()), nonNull(text),
        static_cast<gint>(g_utf8_strlen(nonNull(text), static_cast<gssize>(text.size()))));
    syncing_ = false;
}

TextViewBinding::TextViewBinding(Gtk::TextView& view, TextField& field)
    : view_(view), field_(field) {
    toWidget();
    auto buffer = view_.get_buffer();
    connections_.push_back(
        buffer->signal_changed().connect(sigc::mem_fun(*this, &TextViewBinding::fromWidget)));
    connections_.push_back(buffer->signal_mark_set().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::RefPtr<Gtk::TextBuffer::Mark>& mark) {
            auto buffer = view_.get_buffer();
            if (syncing_ || (mark != buffer->get_insert() && mark != buffer->get_selection_bound()))
                return;
            syncing_ = true;
            field_.cursorMoved();
            syncing_ = false;
        }));
    subscription_ = field_.changes.listen([this] { toWidget(); });
}

TextViewBinding::~TextViewBinding() {
    for (auto& connection : connections_) connection.disconnect();
}

void TextViewBinding::fromWidget() {
    if (syncing_) return;
    syncing_ = true;
    field_.setText(viewText(view_).view());
    syncing_ = false;
}

void TextViewBinding::toWidget() {
    if (syncing_) return;
    const std::string_view text = field_.text();
    if (viewText(view_).view() == text) return;
    syncing_ = true;
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(view_.gobj()), nonNull(text),
                             static_cast<gint>(text.size()));
    syncing_ = false;
}
