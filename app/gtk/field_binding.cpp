#include "gtk/field_binding.h"

#include <cstring>
#include <functional>

#include <glibmm/main.h>

#include "gtk/locked_entry_buffer.h"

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

// The text as the user sees it: without the hidden breaks (see below).
CopiedText viewText(Gtk::TextView& view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.gobj());
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    return CopiedText(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
}

// The visible text from the start to the cursor.
CopiedText textBeforeCursor(Gtk::TextView& view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view.gobj());
    GtkTextIter start, cursor;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_get_iter_at_mark(buffer, &cursor, gtk_text_buffer_get_insert(buffer));
    return CopiedText(gtk_text_buffer_get_text(buffer, &start, &cursor, FALSE));
}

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

// The hidden breaks of a stretch of text: from `from`, where a piece of a paragraph begins (the
// start, just after a line break, or at a hidden break), to `end`, the first such beginning at or
// after `from + atLeast` bytes (or the end of the text). Scanning on from `end` finds the breaks a
// scan of the whole text finds there. Characters count from `from`.
struct BreakScan {
    std::vector<HiddenBreak> breaks;
    std::size_t end;
};

BreakScan scanBreaks(std::string_view text, std::size_t from, std::size_t atLeast) {
    BreakScan scan{{}, text.size()};
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const std::size_t limit = atLeast < text.size() - from ? from + atLeast : text.size();
    const char* piece = begin + from;  // where the present piece of a paragraph begins
    std::size_t run = 0;               // its characters so far
    std::size_t characters = 0;
    for (const char* p = piece; p < end; ++characters) {
        const gunichar c = g_utf8_get_char(p);
        const char* next = g_utf8_next_char(p);
        if (isLineBreak(c)) {
            piece = next;
            run = 0;
            if (static_cast<std::size_t>(next - begin) >= limit) {
                scan.end = static_cast<std::size_t>(next - begin);
                return scan;
            }
        } else if (++run >= kParagraphChars && next < end && !isLineBreak(g_utf8_get_char(next))) {
            const char* at = splitPoint(piece, next);
            const auto after = static_cast<std::size_t>(g_utf8_pointer_to_offset(at, next));
            scan.breaks.push_back({static_cast<std::size_t>(at - begin), characters + 1 - after});
            piece = at;
            run = after;
            if (static_cast<std::size_t>(at - begin) >= limit) {
                scan.end = static_cast<std::size_t>(at - begin);
                return scan;
            }
        }
        p = next;
    }
    return scan;
}

std::vector<HiddenBreak> hiddenBreaks(std::string_view text) {
    return scanBreaks(text, 0, text.size()).breaks;
}

Glib::RefPtr<Gtk::TextTag> hiddenBreakTag(const Glib::RefPtr<Gtk::TextBuffer>& buffer) {
    auto table = buffer->get_tag_table();
    if (auto tag = table->lookup(kHiddenBreakTag)) return tag;
    auto tag = Gtk::TextTag::create(kHiddenBreakTag);
    tag->property_invisible() = true;
    table->add(tag);
    return tag;
}

// Replaces the buffer's text, long paragraphs split by hidden breaks.
void setSplitText(const Glib::RefPtr<Gtk::TextBuffer>& buffer, std::string_view text) {
    const auto breaks = hiddenBreaks(text);
    GtkTextBuffer* const gtkBuffer = buffer->gobj();
    if (breaks.empty()) {
        gtk_text_buffer_set_text(gtkBuffer, nonNull(text), static_cast<gint>(text.size()));
        return;
    }
    pelvar::WipedUtf8 shown;
    shown.reserve(text.size() + breaks.size());
    std::size_t from = 0;
    for (const auto& hidden : breaks) {
        shown.append(text.substr(from, hidden.byte - from));
        shown.push_back('\n');
        from = hidden.byte;
    }
    shown.append(text.substr(from));
    gtk_text_buffer_set_text(gtkBuffer, shown.data(), static_cast<gint>(shown.size()));
    auto tag = hiddenBreakTag(buffer);
    for (std::size_t i = 0; i < breaks.size(); ++i) {
        const int at = static_cast<int>(breaks[i].character + i);
        buffer->apply_tag(tag, buffer->get_iter_at_offset(at), buffer->get_iter_at_offset(at + 1));
    }
}

// A text goes into a view in steps of about this long, so that the window is drawn and answers
// between them.
constexpr gint64 kFillStepMicros = 15'000;
// and in pieces of this many bytes (a piece ends where a paragraph or a hidden break begins).
constexpr std::size_t kFillPieceBytes = 64 * 1024;
// After the window's drawing, before GTK lays out what is not on screen.
constexpr int kFillPriority = GDK_PRIORITY_REDRAW + 2;

// Has GTK measure the first two screens of the view's text before it next draws it.
// GtkTextView (GTK 3) measures only the lines on screen before drawing and counts a line not yet
// measured as zero pixels high, but it draws the whole offscreen surface of its pixel cache:
// half a screen more than it shows, and a surface kept from an earlier, taller text may be a
// quarter larger still (up to about 1.9 screens). Where that surface reaches past the measured
// lines, gtk_text_layout_draw finds no line at its bottom and lays out every paragraph to the
// end of the buffer in that one frame: when a long text has just gone in, hundreds of Pango
// layouts, 0.1 to 0.5 s. A pending scroll has GTK measure two screens around its target first
// (gtk_text_view_flush_scroll); to the start, where a new text is shown from, it moves nothing.
void measureFirstScreens(GtkTextView* view) {
    GtkTextBuffer* const buffer = gtk_text_view_get_buffer(view);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    // The pending scroll keeps a mark of its own.
    GtkTextMark* const mark = gtk_text_buffer_create_mark(buffer, nullptr, &start, TRUE);
    gtk_text_view_scroll_to_mark(view, mark, 0.0, TRUE, 0.0, 0.0);
    gtk_text_buffer_delete_mark(buffer, mark);
}

// The views being filled in steps, and what waits until none is.
int fillsRunning = 0;
std::vector<std::function<void()>>& waitingForFills() {
    static std::vector<std::function<void()>> waiting;
    return waiting;
}

void fillEnded() {
    if (--fillsRunning > 0) return;
    auto due = std::move(waitingForFills());
    waitingForFills().clear();
    for (auto& next : due) next();
}

}  // namespace

void field_binding::whenFilled(std::function<void()> next) {
    if (fillsRunning == 0) {
        next();
    } else {
        waitingForFills().push_back(std::move(next));
    }
}

EntryBinding::EntryBinding(Gtk::Entry& entry, TextField& field) : entry_(entry), field_(field) {
    // A password's entry keeps its text on the secure heap; it is read in place, never copied.
    if (field_.holdsPassword()) entry_.set_buffer(makeLockedEntryBuffer());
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
    stopFill();
}

void TextViewBinding::fromWidget() {
    if (syncing_) return;
    // An edit while a text goes in: the rest of it goes in first.
    if (filling_) {
        while (fillStep()) {
        }
        stopFill();
    }
    syncing_ = true;
    field_.setText(viewText(view_).view());
    shownRevision_ = field_.revision();
    syncing_ = false;
}

void TextViewBinding::toWidget() {
    // Changes this binding made itself, and moves of the cursor, need nothing.
    if (syncing_ || field_.revision() == shownRevision_) return;
    shownRevision_ = field_.revision();
    stopFill();
    syncing_ = true;
    gtk_text_buffer_set_text(view_.get_buffer()->gobj(), "", 0);
    syncing_ = false;
    // A long text goes in over several turns of the main loop.
    fillFrom_ = 0;
    const bool more = fillStep();
    measureFirstScreens(view_.gobj());
    if (!more) {
        fillFrom_.reset();
        return;
    }
    ++fillsRunning;
    filling_ = true;
    fill_ = Glib::signal_idle().connect(
        [this] {
            if (fillStep()) return true;
            filling_ = false;
            fillFrom_.reset();
            fillEnded();
            return false;
        },
        kFillPriority);
}

bool TextViewBinding::fillStep() {
    const std::string_view text = field_.text();
    GtkTextBuffer* const buffer = view_.get_buffer()->gobj();
    GtkTextTag* const hidden = hiddenBreakTag(view_.get_buffer())->gobj();
    const gint64 until = g_get_monotonic_time() + kFillStepMicros;
    syncing_ = true;
    do {
        const BreakScan scan = scanBreaks(text, *fillFrom_, kFillPieceBytes);
        GtkTextIter end;
        std::size_t from = *fillFrom_;
        for (const auto& hidden_break : scan.breaks) {
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_insert(buffer, &end, text.data() + from,
                                   static_cast<gint>(hidden_break.byte - from));
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_insert_with_tags(buffer, &end, "\n", 1, hidden, nullptr);
            from = hidden_break.byte;
        }
        if (scan.end > from) {
            gtk_text_buffer_get_end_iter(buffer, &end);
            gtk_text_buffer_insert(buffer, &end, text.data() + from,
                                   static_cast<gint>(scan.end - from));
        }
        *fillFrom_ = scan.end;
    } while (*fillFrom_ < text.size() && g_get_monotonic_time() < until);
    syncing_ = false;
    return *fillFrom_ < text.size();
}

void TextViewBinding::stopFill() {
    fillFrom_.reset();
    if (!filling_) return;
    filling_ = false;
    fill_.disconnect();
    fillEnded();
}

void TextViewBinding::resplit() {
    auto buffer = view_.get_buffer();
    // The cursor keeps its place among the visible characters.
    const auto cursor =
        static_cast<std::size_t>(g_utf8_strlen(textBeforeCursor(view_).view().data(), -1));
    const CopiedText text = viewText(view_);
    syncing_ = true;
    setSplitText(buffer, text.view());
    syncing_ = false;
    std::size_t hiddenBefore = 0;
    for (const auto& hidden : hiddenBreaks(text.view())) {
        if (hidden.character <= cursor) ++hiddenBefore;
    }
    buffer->place_cursor(buffer->get_iter_at_offset(static_cast<int>(cursor + hiddenBefore)));
    view_.scroll_to(buffer->get_insert());
}
