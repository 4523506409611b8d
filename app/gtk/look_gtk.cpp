/*
 * Turns the program's descriptions of text, button faces and bands into GTK widgets and CSS. The
 * style functions build CSS strings, which are loaded into providers stored on the widget itself,
 * so styling the same widget again reuses them. Buttons take a separate path under a high contrast
 * theme, where only sizes, padding and the focus ring are set and the colours stay the theme's.
 * Accessible names are set along with a button's face, since its visible label may contain soft
 * hyphens.
 */
#include "gtk/look_gtk.h"

#include <glib-object.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace look_gtk {
namespace {

// Two separate slots, so that loading one kind of CSS leaves the other in place.
constexpr const char* providerKey = "brimsolet-css";
constexpr const char* sizeProviderKey = "brimsolet-size-css";

std::string px(double size) {
    // The fraction is cut off, not rounded: 13.9 gives "13px".
    return std::to_string(static_cast<int>(size)) + "px";
}

// One provider per widget and key, reloaded on every call, so that a restyle replaces the last
// one.
void loadCss(Gtk::Widget& widget, const char* key, const std::string& css) {
    auto* provider = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget.gobj()), key));
    if (!provider) {
        provider = gtk_css_provider_new();
        // The widget's data owns the reference from gtk_css_provider_new and drops it when the
        // widget is finalized; the style context holds its own.
        g_object_set_data_full(G_OBJECT(widget.gobj()), key, provider, g_object_unref);
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget.gobj()),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Loading discards the provider's earlier rules, so each call must pass all the CSS the widget
    // needs under that key.
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
}

// A label as screen readers get it: without the soft hyphens (U+00AD) that a translation may put
// where a long word can break.
std::string spoken(const std::string& label) {
    std::string text = label;
    for (std::size_t at = text.find("\u00AD"); at != std::string::npos;
         at = text.find("\u00AD", at)) {
        // U+00AD takes two bytes in UTF-8. The search resumes at the same index because the rest
        // of the text has moved down to it, so two hyphens in a row are both removed.
        text.erase(at, 2);
    }
    return text;
}

}  // namespace

std::string textCss(const look::TextStyle& style) {
    // Properties that aren't set add nothing, so a plain style gives an empty string and leaves
    // the theme in charge. Bold at size 14 gives "font-weight: bold;font-size: 14px;".
    std::string css;
    if (style.bold) css += "font-weight: bold;";
    if (style.colour) css += "color: " + style.colour->hex() + ";";
    if (style.background) {
        css += "background-color: " + style.background->hex() + "; padding: 4px 8px;";
    }
    if (style.size > 0) css += "font-size: " + px(style.size) + ";";
    return css;
}

void addCss(Gtk::Widget& widget, const std::string& css) {
    loadCss(widget, providerKey, css);
}

void addSizeCss(Gtk::Widget& widget, const std::string& css) {
    loadCss(widget, sizeProviderKey, css);
}

bool styledByProgram(Gtk::Widget& widget) {
    // Only addCss fills this slot; a widget given just addSizeCss still answers false.
    return g_object_get_data(G_OBJECT(widget.gobj()), providerKey) != nullptr;
}

bool highContrast() {
    auto isHighContrast = [](const char* name) {
        return name != nullptr && g_str_has_prefix(name, "HighContrast");
    };
    // GTK_THEME overrides the theme setting in GTK, so when it is set it decides alone, even if
    // the answer is no. The prefix test also accepts variants such as "HighContrastInverse".
    if (const char* forced = g_getenv("GTK_THEME")) return isHighContrast(forced);
    gchar* name = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        // g_object_get hands out a copy, which is freed below. Without default settings `name`
        // stays null, which counts as not high contrast.
        g_object_get(settings, "gtk-theme-name", &name, nullptr);
    }
    const bool high = isHighContrast(name);
    g_free(name);
    return high;
}

void setTooltip(Gtk::Widget& widget, const std::string& text) {
    GdkDisplay* display = gtk_widget_get_display(widget.gobj());
    GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
    // Without a pointer there is nothing to hover with, so the call leaves the widget's tooltip as
    // it was.
    if (seat == nullptr || gdk_seat_get_pointer(seat) == nullptr) return;
    widget.set_tooltip_text(text);
}

void setAccessibleName(Gtk::Widget& widget, const std::string& name) {
    if (auto accessible = widget.get_accessible()) accessible->set_name(name);
}

void setAccessibleDescription(Gtk::Widget& widget, const std::string& description) {
    AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
    if (accessible == nullptr) return;
    const char* now = atk_object_get_description(accessible);
    // Setting the same text again would still announce a change to assistive technology, so
    // repeated calls with equal text stop here.
    if (now != nullptr && description == now) return;
    atk_object_set_description(accessible, description.c_str());
}

void applyFace(Gtk::Button& button, const look::ButtonFace& face) {
    button.set_label(face.label);
    button.set_margin_start(face.margin.left);
    button.set_margin_top(face.margin.top);
    button.set_margin_end(face.margin.right);
    button.set_margin_bottom(face.margin.bottom);
    const std::string fill = face.fill.hex();
    // A label that contrasts less with black than with white counts as dark; on a tie it counts as
    // light.
    const bool darkLabel = look::contrastRatio(face.labelColour, look::colours::black) <
                           look::contrastRatio(face.labelColour, look::colours::white);
    // A flat layer of white over the fill under a dark label, of black under a light one.
    auto shade = [darkLabel](const char* alpha) {
        const std::string layer =
            std::string(darkLabel ? "rgba(255,255,255," : "rgba(0,0,0,") + alpha + ")";
        // CSS takes an image here, not a plain colour, so the layer is a gradient with equal ends.
        // It lies over background-color, which keeps the fill itself unchanged.
        return "linear-gradient(" + layer + ", " + layer + ")";
    };
    std::string label = "color: " + face.labelColour.hex() + ";";
    if (face.labelSize > 0) label += "font-size: " + px(face.labelSize) + ";";
    if (highContrast()) {
        // The theme's own button, with the face's label size and padding.
        const std::string size = face.labelSize > 0 ? "font-size: " + px(face.labelSize) + ";" : "";
        // Uses the size slot, so this path doesn't make styledByProgram report the button as
        // styled.
        addSizeCss(button, "button { padding: " + px(face.padding) + "; " + size + " }\n" +
                               "button:focus { " + std::string(focusRing) + " }\n" +
                               "button label { " + size + " }\n");
        setAccessibleName(button, spoken(face.accessibleName()));
        return;
    }
    // The theme's background image has to go, as it would cover the fill, and the zero minimum
    // sizes let the padding set the button's size. The active rule comes after the hover rule
    // because a pressed button usually matches both and the later one wins. The ring's radius is 2
    // more than the face's: corners of 6 get a ring of 8px.
    addCss(button,
           "button { background-image: none; background-color: " + fill +
               "; border: none; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none;"
               " border-radius: " +
               px(face.cornerRadius) + "; padding: " + px(face.padding) +
               "; min-height: 0; min-width: 0; " + label +
               "}\n"
               // Pointer feedback moves the fill away from the label's colour (darker under a
               // white label, lighter under a black one), so that the label only gains contrast.
               "button:hover { background-image: " +
               shade("0.12") + "; }\nbutton:active { background-image: " + shade("0.24") +
               "; }\n"
               // The keyboard focus: a ring in the theme's text colour around the face.
               "button:focus { " +
               std::string(focusRing) + " -gtk-outline-radius: " + px(face.cornerRadius + 2) +
               "; }\n"
               "button label { " +
               label + " }\n");
    setAccessibleName(button, spoken(face.accessibleName()));
}

Gtk::Button* faceButton(const look::ButtonFace& face) {
    // A managed widget is deleted by the container it is added to, so the caller has to pack it
    // and must not delete it.
    auto* button = Gtk::manage(new Gtk::Button());
    applyFace(*button, face);
    button->set_can_focus(true);
    return button;
}

Gtk::Label* styledLabel(const look::StyledText& text) {
    auto* label = Gtk::manage(new Gtk::Label(text.joined()));
    label->set_line_wrap(true);
    // Breaks between words where possible, and inside a word that is too long for a line.
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    if (text.style.align == look::Align::Centre) {
        // Justification lines up the wrapped lines with each other, while xalign places the whole
        // text in the label's width; centring needs both.
        label->set_justify(Gtk::JUSTIFY_CENTER);
        label->set_xalign(0.5);
    } else {
        label->set_xalign(0);
    }
    const std::string css = textCss(text.style);
    if (!css.empty()) addCss(*label, "label { " + css + " }");
    return label;
}

Gtk::Widget* band(const look::TextBand& band) {
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL));
    addCss(*box, "box { background-color: " + band.background.hex() + "; }");
    auto* label = styledLabel(band.text);
    // The margins go on the label, not the box, because a widget's background doesn't cover its
    // own margin. With a margin of 12, the band's colour shows 12 pixels wide around the label.
    label->set_margin_start(band.margin);
    label->set_margin_end(band.margin);
    label->set_margin_top(band.margin);
    label->set_margin_bottom(band.margin);
    box->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    return box;
}

}  // namespace look_gtk
