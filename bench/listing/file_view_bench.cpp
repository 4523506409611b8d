// The browser list of the file screen with a folder of 100,000 entries, in the real widgets:
// loading it (list, classify, drop hidden, sort, fill the rows, draw the first view) and
// scrolling it (jumps to other places, each drawn). Needs a display (run it under xvfb-run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/main.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "gtk/app_frame.h"
#include "gtk/file_man_view.h"

namespace {

constexpr int kEntries = 100'000;
std::string gFolder;
std::unique_ptr<Gtk::Window> gWindow;
AppFrame* gFrame = nullptr;

void pumpPending() {
    auto context = Glib::MainContext::get_default();
    while (context->pending()) context->iteration(false);
}

// Draws whatever is due now, as the next frame would.
void drawNow(Gtk::Widget& widget) {
    pumpPending();
    if (auto window = widget.get_window()) window->process_updates(true);
    gdk_display_flush(gdk_display_get_default());
}

template <class W>
W* findNamed(Gtk::Widget& root, const std::string& name) {
    if (auto accessible = root.get_accessible(); accessible && accessible->get_name() == name) {
        if (auto* typed = dynamic_cast<W*>(&root)) return typed;
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&root)) {
        for (auto* child : container->get_children()) {
            if (auto* found = findNamed<W>(*child, name)) return found;
        }
    }
    return nullptr;
}

void makeFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brimsolet-view-bench-XXXXXX").string();
    gFolder = mkdtemp(pattern.data());
    std::mt19937 rng(11);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int i = 0; i < kEntries; ++i) {
        std::string name;
        for (int k = 0; k < 14; ++k) name += letters[rng() % letters.size()];
        const std::string path = gFolder + "/" + name;
        if (i % 50 == 1) {
            std::filesystem::create_directory(path);
        } else {
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
        }
    }
}

FileScreen& openFileScreen() {
    gWindow = std::make_unique<Gtk::Window>();
    gWindow->set_default_size(1920, 1080);
    gFrame = Gtk::manage(new AppFrame());
    gWindow->add(*gFrame);
    gWindow->show_all();
    pumpPending();
    findNamed<Gtk::Button>(*gFrame, "File Functions")->clicked();
    while (!dynamic_cast<FileScreen*>(&gFrame->screen())) {
        Glib::MainContext::get_default()->iteration(true);
    }
    pumpPending();
    return dynamic_cast<FileScreen&>(gFrame->screen());
}

// Refresh lists the folder again and rebuilds every row: the whole cost of showing it.
void loadFolderIntoTheList(benchmark::State& state) {
    FileScreen& screen = openFileScreen();
    screen.state().tapEntry(DirEntry{gFolder, gFolder.rfind('/') + 1, EntryKind::directory});
    drawNow(*gWindow);
    auto* list = findNamed<Gtk::TreeView>(*gFrame, "Files");
    for (auto _ : state) {
        screen.state().refreshFileList();
        drawNow(*list);
    }
    state.counters["rows"] = static_cast<double>(list->get_model()->children().size());
}
BENCHMARK(loadFolderIntoTheList)->Unit(benchmark::kMillisecond)->Iterations(20);

// Jumps to random places of the list; each jump is drawn before the next.
void scrollTheList(benchmark::State& state) {
    FileScreen& screen = openFileScreen();
    screen.state().tapEntry(DirEntry{gFolder, gFolder.rfind('/') + 1, EntryKind::directory});
    auto* list = findNamed<Gtk::TreeView>(*gFrame, "Files");
    drawNow(*list);
    std::mt19937 rng(3);
    for (auto _ : state) {
        const Gtk::TreeModel::Path target(std::to_string(rng() % kEntries));
        list->scroll_to_row(target);
        // Until the row is in view and drawn.
        for (;;) {
            drawNow(*list);
            Gtk::TreeModel::Path first, last;
            if (list->get_visible_range(first, last) && first <= target && target <= last) break;
            Glib::MainContext::get_default()->iteration(true);
        }
    }
}
BENCHMARK(scrollTheList)->Unit(benchmark::kMicrosecond)->Iterations(500);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_file_view needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    makeFolder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow.reset();
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
    return 0;
}
