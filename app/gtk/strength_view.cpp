/*
 * Shows the meter's current estimate in two ways: as a bar with its verdict text, and as the
 * entry's accessible description. Two notifiers drive the two paths, redraw() and describeEntry(),
 * and both read meter_.current() afresh rather than keep a copy. The meter and the entry are held
 * by reference, so both must outlive this view.
 */
#include "gtk/strength_view.h"

#include "gtk/look_gtk.h"
#include "translated.h"

StrengthView::StrengthView(strength::Meter& meter, Gtk::Entry& entry)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), meter_(meter), entry_(entry) {
    set_margin_top(4);
    bar_.set_mode(Gtk::LEVEL_BAR_MODE_DISCRETE);
    bar_.set_min_value(0);
    bar_.set_max_value(strength::kMeterMaximum);
    // The theme's colours for the steps: "low" up to weak, "high" up to strong, "full" beyond.
    bar_.add_offset_value(GTK_LEVEL_BAR_OFFSET_LOW, 2);
    bar_.add_offset_value(GTK_LEVEL_BAR_OFFSET_HIGH, 4);
    bar_.add_offset_value(GTK_LEVEL_BAR_OFFSET_FULL, strength::kMeterMaximum);
    bar_.set_size_request(160, -1);
    bar_.set_valign(Gtk::ALIGN_CENTER);
    look_gtk::setAccessibleName(bar_, tr("Password strength"));
    pack_start(bar_, Gtk::PACK_SHRINK);
    verdict_.set_xalign(0);
    verdict_.set_line_wrap(true);
    pack_start(verdict_, Gtk::PACK_EXPAND_WIDGET);
    subscription_ = meter_.changed.listen([this] { redraw(); });
    levelSubscription_ = meter_.levelChanged.listen([this] { describeEntry(); });
    redraw();
    // A level reached before this view began to listen brings no levelChanged here, so it is
    // described at once; with no level yet, the entry's description is left alone.
    if (meter_.current().level != strength::Level::none) describeEntry();
}

void StrengthView::describeEntry() {
    auto accessible = entry_.get_accessible();
    if (!accessible) return;
    // ATK tells nobody of a control's first description: one is set before the verdict.
    if (accessible->get_description().empty()) accessible->set_description(" ");
    accessible->set_description(meter_.current().verdict);
}

void StrengthView::redraw() {
    const strength::Estimate& estimate = meter_.current();
    bar_.set_value(strength::meterValue(estimate.level));
    verdict_.set_text(estimate.verdict);
}
