#include "gtk/list_cells.h"

#include "translated.h"

#include <utility>

#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

namespace {

// ---- The one action ----

// Where GTK's cells keep "activate" among their actions.
constexpr gint gtkActivateIndex = 2;

gint oneAction(AtkAction*) {
    return 1;
}

const gchar* activateName(AtkAction*, gint i) {
    return i == 0 ? "activate" : nullptr;
}

// The name screen readers may say for the action; the name above is the action's key.
const gchar* activateLocalizedName(AtkAction*, gint i) {
    // TRANSLATORS: the action of a row of a list (Enter or a double click), as screen readers name
    // it.
    return i == 0 ? trc("accessible action", "activate") : nullptr;
}

const gchar* activateDescription(AtkAction*, gint i) {
    return i == 0 ? tr("Activates the row") : nullptr;
}

const gchar* noKeybinding(AtkAction*, gint) {
    return nullptr;
}

// Fills `iface` with the one action; `gtkActions` (GTK's, inherited) carries it out.
void offerOnlyActivate(AtkActionIface* iface, AtkActionIface** gtkActions,
                       gboolean (*doAction)(AtkAction*, gint)) {
    *gtkActions = static_cast<AtkActionIface*>(g_type_interface_peek_parent(iface));
    iface->get_n_actions = oneAction;
    iface->get_name = activateName;
    iface->get_localized_name = activateLocalizedName;
    iface->get_description = activateDescription;
    iface->get_keybinding = noKeybinding;
    iface->do_action = doAction;
}

// ---- A cell whose row has gone ----
//
// A screen reader may still ask about a cell after its list has been given a new store (another
// folder, a changed selection): GTK then answers no header array and no state set, which the
// accessibility bridge uses without checking (critical warnings, or worse). Such a cell answers
// empty header lists and a state set that says it is gone.

AtkTableCellIface* textCellGtkTableCell = nullptr;
AtkTableCellIface* iconCellGtkTableCell = nullptr;

// Whether the cell's list is still there for it (GTK's answers need it).
bool attached(gpointer cell) {
    return gtk_accessible_get_widget(GTK_ACCESSIBLE(cell)) != nullptr;
}

GPtrArray* noCells() {
    return g_ptr_array_new_with_free_func(g_object_unref);
}

GPtrArray* orEmpty(GPtrArray* cells) {
    return cells != nullptr ? cells : noCells();
}

GPtrArray* textCellColumnHeaders(AtkTableCell* cell) {
    return attached(cell) ? orEmpty(textCellGtkTableCell->get_column_header_cells(cell))
                          : noCells();
}
GPtrArray* textCellRowHeaders(AtkTableCell* cell) {
    return attached(cell) ? orEmpty(textCellGtkTableCell->get_row_header_cells(cell)) : noCells();
}
GPtrArray* iconCellColumnHeaders(AtkTableCell* cell) {
    return attached(cell) ? orEmpty(iconCellGtkTableCell->get_column_header_cells(cell))
                          : noCells();
}
GPtrArray* iconCellRowHeaders(AtkTableCell* cell) {
    return attached(cell) ? orEmpty(iconCellGtkTableCell->get_row_header_cells(cell)) : noCells();
}

void textCellTableCellInit(AtkTableCellIface* iface) {
    textCellGtkTableCell = static_cast<AtkTableCellIface*>(g_type_interface_peek_parent(iface));
    iface->get_column_header_cells = textCellColumnHeaders;
    iface->get_row_header_cells = textCellRowHeaders;
}

void iconCellTableCellInit(AtkTableCellIface* iface) {
    iconCellGtkTableCell = static_cast<AtkTableCellIface*>(g_type_interface_peek_parent(iface));
    iface->get_column_header_cells = iconCellColumnHeaders;
    iface->get_row_header_cells = iconCellRowHeaders;
}

// The state set of a cell (GTK's, from `states`), or one that says the cell is gone.
AtkStateSet* stateSetOrDefunct(AtkObject* cell, AtkStateSet* (*states)(AtkObject*)) {
    if (attached(cell)) {
        if (AtkStateSet* set = states(cell)) return set;
    }
    AtkStateSet* gone = atk_state_set_new();
    atk_state_set_add_state(gone, ATK_STATE_DEFUNCT);
    return gone;
}

// ---- Text cells ----

struct BrimsoletTextCellAccessible {
    GtkTextCellAccessible parent;
};
struct BrimsoletTextCellAccessibleClass {
    GtkTextCellAccessibleClass parent_class;
};

AtkActionIface* textCellGtkActions = nullptr;

gboolean textCellActivate(AtkAction* action, gint i) {
    return i == 0 && textCellGtkActions->do_action(action, gtkActivateIndex);
}

void textCellActionInit(AtkActionIface* iface) {
    offerOnlyActivate(iface, &textCellGtkActions, textCellActivate);
}

}  // namespace

#define BRIMSOLET_TYPE_TEXT_CELL_ACCESSIBLE (brimsolet_text_cell_accessible_get_type())
G_DEFINE_TYPE_WITH_CODE(BrimsoletTextCellAccessible, brimsolet_text_cell_accessible,
                        GTK_TYPE_TEXT_CELL_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, textCellActionInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE_CELL, textCellTableCellInit))

static AtkStateSet* brimsolet_text_cell_accessible_ref_state_set(AtkObject* cell) {
    auto* parent = ATK_OBJECT_CLASS(brimsolet_text_cell_accessible_parent_class);
    return stateSetOrDefunct(cell, parent->ref_state_set);
}

static void brimsolet_text_cell_accessible_class_init(BrimsoletTextCellAccessibleClass* klass) {
    ATK_OBJECT_CLASS(klass)->ref_state_set = brimsolet_text_cell_accessible_ref_state_set;
}
static void brimsolet_text_cell_accessible_init(BrimsoletTextCellAccessible*) {}

namespace {

struct BrimsoletTextCell {
    GtkCellRendererText parent;
};
struct BrimsoletTextCellClass {
    GtkCellRendererTextClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(BrimsoletTextCell, brimsolet_text_cell, GTK_TYPE_CELL_RENDERER_TEXT)

static void brimsolet_text_cell_class_init(BrimsoletTextCellClass* klass) {
    gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_CLASS(klass),
                                                BRIMSOLET_TYPE_TEXT_CELL_ACCESSIBLE);
}
static void brimsolet_text_cell_init(BrimsoletTextCell*) {}

// ---- Icon cells ----

namespace {

constexpr const char* iconNamesKey = "brimsolet-icon-names";

// What an icon cell's icons stand for.
struct IconNames {
    std::map<std::string, std::string> names;
    std::string other;
};

struct BrimsoletIconCellAccessible {
    GtkImageCellAccessible parent;
};
struct BrimsoletIconCellAccessibleClass {
    GtkImageCellAccessibleClass parent_class;
};

AtkActionIface* iconCellGtkActions = nullptr;

gboolean iconCellActivate(AtkAction* action, gint i) {
    return i == 0 && iconCellGtkActions->do_action(action, gtkActivateIndex);
}

void iconCellActionInit(AtkActionIface* iface) {
    offerOnlyActivate(iface, &iconCellGtkActions, iconCellActivate);
}

}  // namespace

G_DEFINE_TYPE_WITH_CODE(BrimsoletIconCellAccessible, brimsolet_icon_cell_accessible,
                        GTK_TYPE_IMAGE_CELL_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_ACTION, iconCellActionInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_TABLE_CELL, iconCellTableCellInit))

static AtkStateSet* brimsolet_icon_cell_accessible_ref_state_set(AtkObject* cell) {
    auto* parent = ATK_OBJECT_CLASS(brimsolet_icon_cell_accessible_parent_class);
    return stateSetOrDefunct(cell, parent->ref_state_set);
}

// The cell is named anew each time GTK fills it for another row.
static void brimsolet_icon_cell_accessible_update_cache(GtkCellAccessible* cell,
                                                        gboolean emit_signal) {
    auto* parent = GTK_CELL_ACCESSIBLE_CLASS(brimsolet_icon_cell_accessible_parent_class);
    if (parent->update_cache != nullptr) parent->update_cache(cell, emit_signal);
    GtkCellRenderer* renderer = nullptr;
    g_object_get(cell, "renderer", &renderer, nullptr);
    if (renderer == nullptr) return;
    auto* names = static_cast<IconNames*>(g_object_get_data(G_OBJECT(renderer), iconNamesKey));
    gchar* icon = nullptr;
    g_object_get(renderer, "icon-name", &icon, nullptr);
    if (names != nullptr) {
        auto found = icon != nullptr ? names->names.find(icon) : names->names.end();
        const std::string& name = found != names->names.end() ? found->second : names->other;
        atk_object_set_name(ATK_OBJECT(cell), name.c_str());
    }
    g_free(icon);
    g_object_unref(renderer);
}

static void brimsolet_icon_cell_accessible_class_init(BrimsoletIconCellAccessibleClass* klass) {
    GTK_CELL_ACCESSIBLE_CLASS(klass)->update_cache = brimsolet_icon_cell_accessible_update_cache;
    ATK_OBJECT_CLASS(klass)->ref_state_set = brimsolet_icon_cell_accessible_ref_state_set;
}
static void brimsolet_icon_cell_accessible_init(BrimsoletIconCellAccessible*) {}

namespace {

struct BrimsoletIconCell {
    GtkCellRendererPixbuf parent;
};
struct BrimsoletIconCellClass {
    GtkCellRendererPixbufClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(BrimsoletIconCell, brimsolet_icon_cell, GTK_TYPE_CELL_RENDERER_PIXBUF)

static void brimsolet_icon_cell_class_init(BrimsoletIconCellClass* klass) {
    gtk_cell_renderer_class_set_accessible_type(GTK_CELL_RENDERER_CLASS(klass),
                                                brimsolet_icon_cell_accessible_get_type());
}
static void brimsolet_icon_cell_init(BrimsoletIconCell*) {}

namespace list_cells {

Gtk::CellRendererText* textCell() {
    auto* cell = GTK_CELL_RENDERER_TEXT(g_object_new(brimsolet_text_cell_get_type(), nullptr));
    return Gtk::manage(Glib::wrap(cell));
}

Gtk::CellRendererPixbuf* iconCell(std::map<std::string, std::string> names, std::string otherName) {
    auto* cell = GTK_CELL_RENDERER_PIXBUF(g_object_new(brimsolet_icon_cell_get_type(), nullptr));
    g_object_set_data_full(G_OBJECT(cell), iconNamesKey,
                           new IconNames{std::move(names), std::move(otherName)},
                           [](gpointer data) { delete static_cast<IconNames*>(data); });
    return Gtk::manage(Glib::wrap(cell));
}

}  // namespace list_cells
