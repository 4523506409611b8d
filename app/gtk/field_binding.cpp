#include "gtk/field_binding.h"

EntryBinding::EntryBinding(Gtk::Entry& entry, TextField& field) : entry_(entry), field_(field) {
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
    field_.setText(entry_.get_text().raw());
    syncing_ = false;
}

void EntryBinding::toWidget() {
    // Changes this binding made itself, and moves of the cursor, need nothing.
    if (syncing_ || entry_.get_text().raw() == field_.text()) return;
    syncing_ = true;
    entry_.set_text(field_.text());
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
    field_.setText(view_.get_buffer()->get_text(true).raw());
    syncing_ = false;
}

void TextViewBinding::toWidget() {
    if (syncing_) return;
    auto buffer = view_.get_buffer();
    if (buffer->get_text(true).raw() == field_.text()) return;
    syncing_ = true;
    buffer->set_text(field_.text());
    syncing_ = false;
}
