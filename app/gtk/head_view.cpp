#include "gtk/head_view.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/separator.h>

#include "gtk/look_gtk.h"
#include "translated.h"

namespace {

constexpr gunichar bullet = 0x2022;  // "•"

Gtk::Box* vbox(int spacing = 0) {
    return Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, spacing));
}

}  // namespace

ResizeWatcher::ResizeWatcher(Gtk::Widget& screen, std::function<void()> build)
    : build_(std::move(build)) {
    resized_ = screen.signal_size_allocate().connect(sigc::hide([this] {
        if (!pending_.connected())
            pending_ = Glib::signal_idle().connect(sigc::mem_fun(*this, &ResizeWatcher::buildOnce));
    }));
}

ResizeWatcher::~ResizeWatcher() {
    resized_.disconnect();
    pending_.disconnect();
}

bool ResizeWatcher::buildOnce() {
    build_();
    return false;
}

HeadView::HeadView(ScreenHead& head) : Gtk::Box(Gtk::ORIENTATION_VERTICAL), head_(head) {
    myNavBar();
    pack_start(navBar_, Gtk::PACK_SHRINK);
    howToText_ = look_gtk::styledLabel(head_.howToText());
    howToText_->set_margin_start(8);
    howToText_->set_margin_end(8);
    howToText_->set_margin_bottom(4);
    pack_start(*howToText_, Gtk::PACK_SHRINK);
    pack_start(*Gtk::manage(new Gtk::Separator()), Gtk::PACK_SHRINK);

    auto* panel = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    panel->set_margin_start(8);
    panel->set_margin_end(8);
    panel->pack_start(passwordColumn(), Gtk::PACK_EXPAND_WIDGET);
    panel->pack_start(toggleColumn(), Gtk::PACK_SHRINK);
    pack_start(*panel, Gtk::PACK_SHRINK);

    auto* note = look_gtk::band(head_.passwordNote());
    note->set_margin_top(4);
    pack_start(*note, Gtk::PACK_SHRINK);

    passwordBinding_ = std::make_unique<EntryBinding>(password_, head_.password);
    checkBinding_ = std::make_unique<EntryBinding>(check_, head_.check);
    subscription_ = head_.changed.listen([this] { redraw(); });
    // The keyboard starts in the password field whenever a screen comes on display.
    firstMap_ = signal_map().connect([this] {
        firstMap_.disconnect();
        password_.grab_focus();
    });
    show_all();
    redraw();
}

HeadView::~HeadView() {
    firstMap_.disconnect();
    passphraseDialogGone_.disconnect();
}

void HeadView::myNavBar() {
    // The entries are made anew; one that had the keyboard focus hands it to its successor.
    std::optional<ScreenHead::NavAction> focused;
    for (std::size_t i = 0; i < navButtons_.size(); ++i) {
        if (navButtons_[i].second->has_focus()) focused = navButtons_[i].first;
    }
    navButtons_.clear();
    for (auto* child : navBar_.get_children()) navBar_.remove(*child);
    for (const auto& entry : head_.navEntries()) {
        auto* button = look_gtk::faceButton(entry.face);
        button->signal_clicked().connect([this, action = entry.action] { head_.navPress(action); });
        navBar_.pack_start(*button, Gtk::PACK_SHRINK);
        navButtons_.emplace_back(entry.action, button);
    }
    // One centred row; at the window's smallest width (700) the entries still fit on one line.
    navBar_.set_halign(Gtk::ALIGN_CENTER);
    navBar_.show_all();
    lastShortHeight_ = head_.shortHeight();
    if (focused) {
        // "How to use" goes in the full-height layout; its neighbour takes the focus.
        auto* next = navButtons_.back().second;
        for (auto& [action, button] : navButtons_) {
            if (action == *focused || (*focused == ScreenHead::NavAction::HowTo &&
                                       action == ScreenHead::NavAction::About)) {
                next = button;
                break;
            }
        }
        next->grab_focus();
    }
}

Gtk::Widget& HeadView::passwordColumn() {
    auto* column = vbox();
    column->pack_start(passwordRow1(), Gtk::PACK_SHRINK);
    // "Suggest a passphrase" and the password's strength, under the field they are about (the
    // button at the row's start, so that the arrow keys lead from it back to the field).
    strength_ = Gtk::manage(new StrengthView(head_.strength, password_));
    strength_->pack_start(suggestButton(), Gtk::PACK_SHRINK);
    strength_->reorder_child(suggest_, 0);
    column->pack_start(*strength_, Gtk::PACK_SHRINK);
    column->pack_start(passwordRow2(), Gtk::PACK_SHRINK);
    return *column;
}

// One labelled password field with its eye button at its end, named `eyeName`.
static Gtk::Widget& passwordRow(Gtk::Entry& entry, Gtk::ToggleButton& eye, std::string_view text,
                                std::string_view eyeName, const std::function<void()>& pressEye) {
    auto* row = vbox(2);
    row->set_margin_top(8);
    auto* label = Gtk::manage(new Gtk::Label(tr(text)));
    label->set_xalign(0);
    label->set_mnemonic_widget(entry);
    row->pack_start(*label, Gtk::PACK_SHRINK);
    auto* line = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 4));
    entry.set_invisible_char(bullet);
    entry.set_hexpand(true);
    look_gtk::setAccessibleName(entry, tr(text));
    line->pack_start(entry, Gtk::PACK_EXPAND_WIDGET);
    eye.set_relief(Gtk::RELIEF_NONE);
    look_gtk::setAccessibleName(eye, tr(eyeName));
    // A press turns the toggle; redraw() then sets both toggles to the setting, which turns them
    // without a press of their own.
    eye.signal_toggled().connect(pressEye);
    line->pack_start(eye, Gtk::PACK_SHRINK);
    row->pack_start(*line, Gtk::PACK_SHRINK);
    return *row;
}

Gtk::Widget& HeadView::passwordRow1() {
    return passwordRow(password_, passwordEye_, ScreenHead::passwordLabel,
                       ScreenHead::passwordEyeName, [this] { eyeToggled(passwordEye_); });
}

Gtk::Widget& HeadView::passwordRow2() {
    return passwordRow(check_, checkEye_, ScreenHead::checkLabel, ScreenHead::checkEyeName,
                       [this] { eyeToggled(checkEye_); });
}

void HeadView::eyeToggled(Gtk::ToggleButton& eye) {
    // Only a toggle that disagrees with the setting was pressed.
    if (eye.get_active() == head_.passwordHidden()) head_.eyePress();
}

Gtk::Widget& HeadView::toggleColumn() {
    auto* column = vbox(4);
    column->set_valign(Gtk::ALIGN_CENTER);
    column->set_margin_top(8);
    toggleStatus_.set_margin_start(4);
    toggleStatus_.set_margin_end(4);
    toggleStatus_.set_justify(Gtk::JUSTIFY_CENTER);
    column->pack_start(toggleStatus_, Gtk::PACK_SHRINK);
    changeThis_ = look_gtk::faceButton(head_.changeThisFace());
    changeThis_->signal_clicked().connect([this] { head_.changeThisPress(); });
    column->pack_start(*changeThis_, Gtk::PACK_SHRINK);
    return *column;
}

// "Suggest a passphrase", under the password field.
Gtk::Button& HeadView::suggestButton() {
    suggest_.set_label(tr(PassphraseOffer::buttonLabel));
    suggest_.set_valign(Gtk::ALIGN_CENTER);
    suggest_.signal_clicked().connect([this] { openPassphraseDialog(); });
    return suggest_;
}

void HeadView::openPassphraseDialog() {
    head_.fixTime();
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    if (window == nullptr || passphraseDialog_) return;
    passphraseDialog_ = std::make_unique<PassphraseDialog>(*window, head_.passphrase);
    // Gone once hidden, after the answer that hid it has been handled.
    passphraseDialogGone_ = passphraseDialog_->signal_hide().connect([this] {
        passphraseDialogGone_ = Glib::signal_idle().connect([this] {
            passphraseDialog_.reset();
            password_.grab_focus();
            return false;
        });
    });
}

void HeadView::redraw() {
    if (lastShortHeight_ != head_.shortHeight()) myNavBar();
    howToText_->set_visible(head_.showsHowToText());

    const bool hidden = head_.passwordHidden();
    const std::string tip(head_.eyeTooltip());
    for (auto* entry : {&password_, &check_}) entry->set_visibility(!hidden);
    for (auto* eye : {&passwordEye_, &checkEye_}) {
        // An open eye while the characters are hidden, a crossed-out one while they show.
        eye->set_image_from_icon_name(hidden ? "view-reveal-symbolic" : "view-conceal-symbolic",
                                      Gtk::ICON_SIZE_BUTTON);
        look_gtk::setTooltip(*eye, tip);
        eye->set_active(!hidden);
    }

    // The status box in the toggle's colour, its text black or white, whichever reads better.
    const look::Colour colour = head_.toggleColour();
    toggleStatus_.set_text(std::string(head_.toggleStatus()));
    look_gtk::addCss(toggleStatus_, "label { background-color: " + colour.hex() +
                                        "; color: " + look::readableOn(colour).hex() +
                                        "; padding: 8px; border-radius: 4px; }");
    look_gtk::applyFace(*changeThis_, head_.changeThisFace());
    // The button tells its state: screen readers read the status as its description, and read
    // the new one out when a press changes it.
    look_gtk::setAccessibleDescription(*changeThis_, std::string(head_.toggleStatus()));
}
