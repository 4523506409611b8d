#pragma once

#include <string>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include "look.h"

// Turns the screens' look values into gtkmm widgets.
namespace look_gtk {

// The CSS declarations that mark the control holding the keyboard focus: a solid ring in the
// theme's text colour, which stands out on the theme's background in light, dark and
// high-contrast themes alike.
inline constexpr const char* focusRing =
    "outline-color: @theme_fg_color; outline-style: solid; outline-width: 2px;"
    " outline-offset: 2px;";

// A button drawn with the face (the face's accessible name is the button's); the caller connects
// its own click handler. The returned widget is managed by its future parent.
Gtk::Button* faceButton(const look::ButtonFace& face);
// Redraws an existing button with another face (label and colours).
void applyFace(Gtk::Button& button, const look::ButtonFace& face);
// A wrapping label showing the styled text (managed); a fixed background is padded a little
// around the text.
// The CSS declarations of a text's style (weight, colour, background, size), for any widget.
std::string textCss(const look::TextStyle& style);

Gtk::Label* styledLabel(const look::StyledText& text);
// The styled text on its band (managed).
Gtk::Widget* band(const look::TextBand& band);
// Applies a style sheet to this one widget.
void addCss(Gtk::Widget& widget, const std::string& css);
// Applies a style sheet of sizes and spacing only (no colours) to this one widget: the theme's
// colours stay in force.
void addSizeCss(Gtk::Widget& widget, const std::string& css);
// Whether addCss has given the widget a style sheet (colours, fonts) of its own.
bool styledByProgram(Gtk::Widget& widget);
// Whether the desktop's high-contrast theme is in use (GTK_THEME or the theme setting): the
// person asked for the theme's colours over any program's, so button faces keep only their
// labels and sizes, and fields show an edge.
bool highContrast();
// Gives the widget a tooltip, where there is a pointer to hover with: on a seat without one (a
// touch-only tablet, a headless compositor) GTK would ask for the missing pointer.
void setTooltip(Gtk::Widget& widget, const std::string& text);
// Sets the name that screen readers (and the end-to-end tests) find the widget by.
void setAccessibleName(Gtk::Widget& widget, const std::string& name);
// Sets the description that screen readers read after the widget's name, unless it already has
// that one: a description set again, even unchanged, is read out again.
void setAccessibleDescription(Gtk::Widget& widget, const std::string& description);

}  // namespace look_gtk
