#include "gtk_test_support.h"

#include "display_required.h"

#include <chrono>
#include <thread>

#include <gtkmm/button.h>
#include <gtkmm/container.h>
#include <gtkmm/label.h>
#include <gtkmm/main.h>

#include "process_values.h"

namespace gtk_test {

namespace {

bool displayOpened = false;

}  // namespace

bool haveDisplay() {
    return displayOpened;
}

bool pumpUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto context = Glib::MainContext::get_default();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!context->iteration(false)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void pump() {
    auto context = Glib::MainContext::get_default();
    for (int i = 0; i < 3; ++i) {
        while (context->pending()) context->iteration(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string nameOf(Gtk::Widget& widget) {
    auto accessible = widget.get_accessible();
    return accessible ? accessible->get_name().raw() : std::string();
}

void collect(Gtk::Widget& root, std::vector<Gtk::Widget*>& out) {
    if (!root.get_visible()) return;
    out.push_back(&root);
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (auto* child : container->get_children()) collect(*child, out);
    }
}

bool hasLabel(Gtk::Widget& root, const std::string& text) {
    std::vector<Gtk::Widget*> all;
    collect(root, all);
    for (auto* widget : all) {
        auto* label = dynamic_cast<Gtk::Label*>(widget);
        if (label && label->get_text() == text) return true;
    }
    return false;
}

void AppWindowTest::SetUp() {
    REQUIRE_DISPLAY(haveDisplay());
    process_values::setClearOnAction(true);
    process_values::setWaitShown(false);
    openWindow(1280, 720);
}

void AppWindowTest::TearDown() {
    window.reset();
    pump();
}

void AppWindowTest::openWindow(int width, int height) {
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    frame = Gtk::manage(new AppFrame());
    window->add(*frame);
    window->show_all();
    pump();
}

}  // namespace gtk_test

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    gtk_test::displayOpened = gtk_init_check(&argc, &argv);
    if (gtk_test::displayOpened) Gtk::Main::init_gtkmm_internals();
    return RUN_ALL_TESTS();
}
