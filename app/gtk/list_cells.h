#pragma once

#include <map>
#include <string>

#include <gtkmm/cellrendererpixbuf.h>
#include <gtkmm/cellrenderertext.h>

// Cell renderers for the program's lists whose cells screen readers hear as what they show, and
// which offer the one action a row of these lists has: "activate" (Enter, or a double click).
// GTK's own cells also offer "expand or contract" and "edit", which these flat, read-only lists
// do not have.
namespace list_cells {

// A text cell (managed by the column it is packed into).
Gtk::CellRendererText* textCell();

// An icon cell named by what its icon stands for: `names` maps icon names to the cell's name;
// an icon without an entry gives the cell `otherName`.
Gtk::CellRendererPixbuf* iconCell(std::map<std::string, std::string> names, std::string otherName);

}  // namespace list_cells
