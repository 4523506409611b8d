#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <gtkmm/entry.h>
#include <gtkmm/textview.h>

#include "text_field.h"

// Keeps a Gtk::Entry and a TextField equal in both directions: the user's edits go into the
// field, the program's changes of the field into the entry, and moves of the cursor or the
// selection are reported to the field's listeners. The text passes between the two without a
// copy on the way; the entry of a password field gets a buffer in locked memory. Lives no
// longer than the entry.
class EntryBinding {
public:
    EntryBinding(Gtk::Entry& entry, TextField& field);
    ~EntryBinding();
    EntryBinding(const EntryBinding&) = delete;
    EntryBinding& operator=(const EntryBinding&) = delete;

private:
    void fromWidget();
    void toWidget();

    Gtk::Entry& entry_;
    TextField& field_;
    bool syncing_ = false;
    Notifier::Subscription subscription_;
    std::vector<sigc::connection> connections_;
};

// The same for a multi-line Gtk::TextView. Paragraphs of thousands of characters are shown split
// by hidden line breaks, so that the view lays them out piece by piece without holding the
// window; the field, copying and screen readers see the text without them. A long text from the
// field goes into the view in steps from the main loop, each short enough that the window keeps
// drawing; an edit meanwhile waits for the rest. The copies of the text this binding reads out of
// the buffer are wiped.
class TextViewBinding {
public:
    TextViewBinding(Gtk::TextView& view, TextField& field);
    ~TextViewBinding();
    TextViewBinding(const TextViewBinding&) = delete;
    TextViewBinding& operator=(const TextViewBinding&) = delete;

private:
    void fromWidget();
    void toWidget();
    // Splits the buffer's long paragraphs anew (after the user put a long text in).
    void resplit();
    // Puts the next part of the field's text into the view; true while some is left.
    bool fillStep();
    void stopFill();

    Gtk::TextView& view_;
    TextField& field_;
    bool syncing_ = false;
    Notifier::Subscription subscription_;
    std::vector<sigc::connection> connections_;
    sigc::connection resplit_;
    // The field's text as the view shows it (or is being filled with), by its revision.
    std::optional<std::uint64_t> shownRevision_;
    // Where the next step of a fill begins in the field's text, while one runs.
    std::optional<std::size_t> fillFrom_;
    bool filling_ = false;  // the rest of a fill goes in from the main loop
    sigc::connection fill_;
};

namespace field_binding {

// Runs `next` once no text view is being filled in steps: at once when none is.
void whenFilled(std::function<void()> next);

}  // namespace field_binding
