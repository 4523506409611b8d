#pragma once

#include <glibmm/refptr.h>
#include <gtkmm/entrybuffer.h>

// An entry buffer for passwords: the text lives on the secure heap (locked in memory, never
// swapped out, left out of core dumps), and every character deleted, by the user or by the
// program, is wiped at once. Reading the text gives the buffer's own bytes, never a copy.
Glib::RefPtr<Gtk::EntryBuffer> makeLockedEntryBuffer();
