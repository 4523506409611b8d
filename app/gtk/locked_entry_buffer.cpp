/*
 * Implements a GtkEntryBuffer subclass that keeps its characters in a LockedUtf8 instead of in
 * GTK's own storage. GTK reaches the text through the class functions set at class init. Each edit
 * builds a new block, swaps it in, adjusts the character count kept beside it, and only then emits
 * the signal that tells listeners about the change.
 */
#include "gtk/locked_entry_buffer.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "text_field.h"

namespace {

using pelvar::LockedUtf8;

// The text and a NUL behind it (GtkEntryBuffer hands out C strings), with its length in
// characters.
struct LockedEntryText {
    // The length 1 is explicit because a view made from the bare literal would stop at the NUL and
    // be empty. With the NUL there from the start, text() can subtract 1 even for an empty entry.
    LockedUtf8 bytes = LockedUtf8(std::string_view("\0", 1));
    guint chars = 0;

    std::string_view text() const { return bytes.view().substr(0, bytes.size() - 1); }

    // Replaces the storage with `before` + `middle` + `after`; the old storage is wiped as it is
    // freed.
    void rebuild(std::string_view before, std::string_view middle, std::string_view after) {
        // The arguments may be views into `bytes`, so the new block must be complete before the
        // assignment releases the old one.
        LockedUtf8 next;
        next.reserve(before.size() + middle.size() + after.size() + 1);
        next.append(before);
        next.append(middle);
        next.append(after);
        next.push_back('\0');
        bytes = std::move(next);
    }
};

}  // namespace

struct BrimsoletLockedBuffer {
    GtkEntryBuffer parent_instance;
    // Owned by the instance: GObject runs no C++ constructors or destructors, so init creates it
    // and finalize deletes it.
    LockedEntryText* locked;
};

struct BrimsoletLockedBufferClass {
    GtkEntryBufferClass parent_class;
};

G_DEFINE_TYPE(BrimsoletLockedBuffer, brimsolet_locked_buffer, GTK_TYPE_ENTRY_BUFFER)

namespace {

LockedEntryText& lockedTextOf(GtkEntryBuffer* buffer) {
    return *reinterpret_cast<BrimsoletLockedBuffer*>(buffer)->locked;
}

// Bytes of the first `chars` characters of UTF-8 text (which need not end in a NUL).
std::size_t byteOffset(const gchar* text, guint chars) {
    // The walk has no end check, so `chars` must not exceed the characters present. For "aé" and 2
    // characters the result is 3 bytes.
    return static_cast<std::size_t>(g_utf8_offset_to_pointer(text, chars) - text);
}

const gchar* getText(GtkEntryBuffer* buffer, gsize* n_bytes) {
    const LockedEntryText& locked = lockedTextOf(buffer);
    if (n_bytes) *n_bytes = locked.text().size();
    // The pointer is good only until the next edit, which replaces the block.
    return locked.bytes.data();
}

guint getLength(GtkEntryBuffer* buffer) {
    return lockedTextOf(buffer).chars;
}

guint insertText(GtkEntryBuffer* buffer, guint position, const gchar* chars, guint n_chars) {
    LockedEntryText& locked = lockedTextOf(buffer);
    const std::string_view text = locked.text();
    const std::string_view inserted(chars, byteOffset(chars, n_chars));
    // `position` counts characters and isn't clamped here; gtk_entry_buffer_insert_text brings it
    // into bounds first. In "éb", position 1 is byte 2.
    const std::size_t at = byteOffset(text.data(), position);
    locked.rebuild(text.substr(0, at), inserted, text.substr(at));
    locked.chars += n_chars;
    // The signal takes the inserted text as a C string; `chars` need not end in a NUL.
    LockedUtf8 signalled(inserted);
    signalled.push_back('\0');
    gtk_entry_buffer_emit_inserted_text(buffer, position, signalled.data(), n_chars);
    return n_chars;
}

guint deleteText(GtkEntryBuffer* buffer, guint position, guint n_chars) {
    LockedEntryText& locked = lockedTextOf(buffer);
    // Clamping the position first keeps the subtraction below from wrapping. With 5 characters,
    // position 3 and a count of 10 delete 2; position 9 deletes nothing and emits no signal.
    position = std::min(position, locked.chars);
    n_chars = std::min(n_chars, locked.chars - position);
    if (n_chars == 0) return 0;
    const std::string_view text = locked.text();
    const std::size_t start = byteOffset(text.data(), position);
    const std::size_t end = byteOffset(text.data(), position + n_chars);
    locked.rebuild(text.substr(0, start), {}, text.substr(end));
    locked.chars -= n_chars;
    gtk_entry_buffer_emit_deleted_text(buffer, position, n_chars);
    return n_chars;
}

void finalize(GObject* object) {
    delete reinterpret_cast<BrimsoletLockedBuffer*>(object)->locked;
    G_OBJECT_CLASS(brimsolet_locked_buffer_parent_class)->finalize(object);
}

}  // namespace

static void brimsolet_locked_buffer_init(BrimsoletLockedBuffer* self) {
    self->locked = new LockedEntryText();
}

static void brimsolet_locked_buffer_class_init(BrimsoletLockedBufferClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = finalize;
    GtkEntryBufferClass* buffer = GTK_ENTRY_BUFFER_CLASS(klass);
    // These overrides belong together: an inherited one would work on GTK's own storage and
    // disagree with the rest.
    buffer->get_text = getText;
    buffer->get_length = getLength;
    buffer->insert_text = insertText;
    buffer->delete_text = deleteText;
}

Glib::RefPtr<Gtk::EntryBuffer> makeLockedEntryBuffer() {
    // The wrapper takes over the reference that g_object_new returned, so no extra unref is
    // needed.
    return Glib::wrap(GTK_ENTRY_BUFFER(g_object_new(brimsolet_locked_buffer_get_type(), nullptr)));
}
