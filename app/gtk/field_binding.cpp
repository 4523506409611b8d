#include "gtk/field_binding.h"

#include <glibmm/main.h>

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

namespace {

// GtkTextView lays out each paragraph (the text between two line breaks) in one go, and does not
// even wrap one of some hundred thousand characters: an encrypted text, which has no line breaks,
// of a megabyte held the window for more than a second and was drawn as one line. A paragraph
// longer than this is shown as several, split by hidden line breaks that are no part of the
// field's text (copying, reading and the field see only the visible text).
constexpr std::size_t kParagraphChars = 4096;
// How far back from the split a space is looked for, so that words stay whole.
constexpr std::size_t kLookBackChars = 256;
constexpr const char* kHiddenBreakTag = "brimsolet-hidden-break";

bool isLineBreak(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x2029;
}

// Characters that belong to the one before them (combining marks, joiners, variation selectors,
// skin tones): no split goes before them.
bool joinsPrevious(gunichar c) {
    return g_unichar_ismark(c) || c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF);
}

// Where, between `from` and `to` (both character starts), a long paragraph is best split: after
// the last space in reach, else before `to`, moved back off a joining character.
const char* splitPoint(const char* from, const char* to) {
    const char* p = to;
    for (std::size_t n = 0; n < kLookBackChars && p > from; ++n) {
        p = g_utf8_prev_char(p);
        const gunichar c = g_utf8_get_char(p);
        if (c == ' ' || c == '\t') return g_utf8_next_char(p);
    }
    p = to;
    for (int n = 0; n < 32 && p > from; ++n) {
        const char* previous = g_utf8_prev_char(p);
        if (!joinsPrevious(g_utf8_get_char(p)) && g_utf8_get_char(previous) != 0x200D) return p;
        p = previous;
    }
    return to;
}

// A hidden break: where it goes in the text, in bytes and in characters.
struct HiddenBreak {
    std::size_t byte;
    std::size_t character;
};

std::vector<HiddenBreak> hiddenBreaks(std::string_view text) {
    std::vector<HiddenBreak> breaks;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* piece = begin;  // where the present piece of a paragraph begins
    std::size_t run = 0;        // its characters so far
    std::size_t characters = 0;
    for (const char* p = begin; p < end; ++characters) {
        const gunichar c = g_utf8_get_char(p);
        const char* next = g_utf8_next_char(p);
        if (isLineBreak(c)) {
            piece = next;
            run = 0;
        } else if (++run >= kParagraphChars && next < end && !isLineBreak(g_utf8_get_char(next))) {
            const char* at = splitPoint(piece, next);
            const auto after = static_cast<std::size_t>(g_utf8_pointer_to_offset(at, next));
            breaks.push_back({static_cast<std::size_t>(at - begin), characters + 1 - after});
            piece = at;
            run = after;
        }
        p = next;
    }
    return breaks;
}

Glib::RefPtr<Gtk::TextTag> hiddenBreakTag(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
    auto table = buffer->get_tag_table();
    if (auto tag = table->lookup(kHiddenBreakTag)) return tag;
    auto tag = Gtk::TextTag::create(kHiddenBreakTag);
    tag->property_invisible() = true;
    table->add(tag);
    return tag;
}

// The text as the user sees it: without the hidden breaks.
std::string visibleText(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
    return buffer->get_text(false).raw();
}

// Replaces the buffer's text, long paragraphs split by hidden breaks.
void setSplitText(const Glib::RefPtr<Gtk::TextBuffer>& buffer, std::string_view text) {
    const auto breaks = hiddenBreaks(text);
    if (breaks.empty()) {
        // The bytes as they are (Glib::ustring's (pointer, count) counts characters).
        buffer->set_text(Glib::ustring(text.begin(), text.end()));
        return;
    }
    std::string shown;
    shown.reserve(text.size() + breaks.size());
    std::size_t from = 0;
    for (const auto& hidden : breaks) {
        shown.append(text.substr(from, hidden.byte - from));
        shown += '\n';
        from = hidden.byte;
    }
    shown.append(text.substr(from));
    buffer->set_text(shown);
    wipeCopy(shown);
    auto tag = hiddenBreakTag(buffer);
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        const int at = static_cast<int>(breaks[i].character + i);
        buffer->apply_tag(tag, buffer->get_iter_at_offset(at), buffer->get_iter_at_offset(at + 1));
    }
}

}  // namespace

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
    // A long text the user pastes or drops is split as well, before the view lays it out.
    connections_.push_back(buffer->signal_insert().connect(
        [this](const Gtk::TextBuffer::iterator&, const Glib::ustring& text, int) {
            if (syncing_ || text.bytes() <= kParagraphChars || resplit_.connected()) return;
            resplit_ = Glib::signal_idle().connect(
                [this] {
                    resplit();
                    return false;
                },
                G_PRIORITY_HIGH_IDLE);
        },
        true));
    subscription_ = field_.changes.listen([this] { toWidget(); });
}

TextViewBinding::~TextViewBinding() {
    for (auto& connection : connections_) connection.disconnect();
    resplit_.disconnect();
}

void TextViewBinding::fromWidget() {
    if (syncing_) return;
    syncing_ = true;
    std::string text = visibleText(view_.get_buffer());
    field_.setText(text);
    wipeCopy(text);
    syncing_ = false;
}

void TextViewBinding::toWidget() {
    if (syncing_) return;
    auto buffer = view_.get_buffer();
    std::string shown = visibleText(buffer);
    const bool same = shown == field_.text();
    wipeCopy(shown);
    if (same) return;
    syncing_ = true;
    setSplitText(buffer, field_.text());
    syncing_ = false;
}

void TextViewBinding::resplit() {
    auto buffer = view_.get_buffer();
    auto insert = buffer->get_insert()->get_iter();
    // The cursor keeps its place among the visible characters.
    std::string before = buffer->get_text(buffer->begin(), insert, false).raw();
    const auto cursor = static_cast<std::size_t>(g_utf8_strlen(before.data(), -1));
    wipeCopy(before);
    std::string text = visibleText(buffer);
    syncing_ = true;
    setSplitText(buffer, text);
    syncing_ = false;
    std::size_t hiddenBefore = 0;
    for (const auto& hidden : hiddenBreaks(text)) {
        if (hidden.character <= cursor) ++hiddenBefore;
    }
    wipeCopy(text);
    buffer->place_cursor(buffer->get_iter_at_offset(static_cast<int>(cursor + hiddenBefore)));
    view_.scroll_to(buffer->get_insert());
}
