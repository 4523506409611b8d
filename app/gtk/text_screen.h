#pragma once

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>

#include "gtk/field_binding.h"
#include "gtk/head_view.h"
#include "gtk/screen.h"
#include "text_functions.h"

// Draws the text screen from its state: the head, then the "Encrypt" and "Decrypt" row over the
// input section on the left, and the output section on the right. Forwards every press.
class TextScreenView : public Gtk::Box {
public:
    explicit TextScreenView(TextFunctionsState& state);

private:
    Gtk::Widget& buttonRow();
    Gtk::Widget& readCol();
    Gtk::Widget& writtenCol();
    // A section: header strip (label, "Clear", the other button) over its borderless text area;
    // screen readers call its "Clear" `clearName`.
    Gtk::Widget& section(const char* name, const char* clearName, Gtk::TextView& text,
                         Gtk::Widget* hint, void (TextFunctionsState::*clear)(),
                         const look::ButtonFace& otherFace, void (TextFunctionsState::*other)());

    TextFunctionsState& state_;
    HeadView head_;
    Gtk::TextView input_, output_;
    Gtk::Label hint_;
    std::unique_ptr<TextViewBinding> inputBinding_, outputBinding_;
    Notifier::Subscription inputChanged_;
    ResizeWatcher resizes_;
};

// The text screen as the application frame hosts it.
class TextScreen : public Screen {
public:
    explicit TextScreen(toolkit::Context& context);
    Gtk::Widget& widget() override { return view_; }
    void start() override { state_->initState(); }
    void dispose() override { state_->dispose(); }
    TextFunctionsState& state() { return *state_; }

private:
    std::unique_ptr<TextFunctionsState> state_;
    TextScreenView view_;
};
