// The file screen in the real widgets. The browser list with a folder of 100,000 entries, once
// with ASCII names and once with names mixed from many scripts, marks and bytes that are no
// UTF-8: loading it (list, classify, drop hidden, sort, fill the rows, draw the first view) and
// scrolling it (jumps to other places, each drawn). The selection list taking a drop of 1,000
// file URIs from another program (read the payload, check each file, add, draw). Needs a display
// (run it under xvfb-run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/main.h>
#include <gtkmm/treeview.h>
#include <gtkmm/window.h>

#include "gtk/app_frame.h"
#include "gtk/file_man_view.h"
#include "gtk/file_names.h"

namespace {

constexpr int kEntries = 100'000;
constexpr int kDropped = 1'000;
std::string gFolder, gMixedFolder, gDropFolder;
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

std::string makeTempFolder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / name).string();
    return mkdtemp(pattern.data());
}

// `count` entries (every fiftieth a folder) named by `name`.
void fill(const std::string& folder, int count, const std::function<std::string(int)>& name) {
    for (int i = 0; i < count; ++i) {
        const std::string path = folder + "/" + name(i);
        if (i % 50 == 1) {
            std::filesystem::create_directory(path);
        } else {
            close(open(path.c_str(), O_CREAT | O_WRONLY, 0600));
        }
    }
}

void makeFolders() {
    std::mt19937 rng(11);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    gFolder = makeTempFolder("brimsolet-view-bench-XXXXXX");
    fill(gFolder, kEntries, [&](int) {
        std::string name;
        for (int k = 0; k < 14; ++k) name += letters[rng() % letters.size()];
        return name;
    });
    // Names as users' disks hold them: pieces of many scripts, combining marks, emoji, bytes
    // that are no UTF-8, spaces and a leading dash, in random order and length.
    const std::vector<std::string> pieces = {"résumé", "Отчёт",    "写真",      "\xF0\x9F\x98\x80",
                                             "تقرير",  "דוח",      "e\xCC\x81", "\xFF",
                                             "\x80",   "\xC0\xAF", " ",         "-",
                                             "Grüße",  "Ω",        "ß",         "a",
                                             "Z",      "0",        ".txt",      "日本語"};
    gMixedFolder = makeTempFolder("brimsolet-view-bench-mixed-XXXXXX");
    fill(gMixedFolder, kEntries, [&](int i) {
        std::string name;
        for (int k = 0, n = 2 + static_cast<int>(rng() % 5); k < n; ++k) {
            name += pieces[rng() % pieces.size()];
        }
        return name + "-" + std::to_string(i);
    });
    gDropFolder = makeTempFolder("brimsolet-view-bench-drop-XXXXXX");
    for (int i = 0; i < kDropped; ++i) {
        const std::string name =
            pieces[i % pieces.size()] + pieces[(i / 7) % pieces.size()] + "-" + std::to_string(i);
        close(open((gDropFolder + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600));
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

const std::string& folderOf(const benchmark::State& state) {
    return state.range(0) == 0 ? gFolder : gMixedFolder;
}

// Refresh lists the folder again and rebuilds every row: the whole cost of showing it.
// Argument 0: ASCII names; 1: mixed names.
void loadFolderIntoTheList(benchmark::State& state) {
    FileScreen& screen = openFileScreen();
    const std::string& folder = folderOf(state);
    screen.state().tapEntry(DirEntry{folder, folder.rfind('/') + 1, EntryKind::directory});
    drawNow(*gWindow);
    auto* list = findNamed<Gtk::TreeView>(*gFrame, "Files");
    for (auto _ : state) {
        screen.state().refreshFileList();
        drawNow(*list);
    }
    state.counters["rows"] = static_cast<double>(list->get_model()->children().size());
}
BENCHMARK(loadFolderIntoTheList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// Jumps to random places of the list; each jump is drawn before the next.
void scrollTheList(benchmark::State& state) {
    FileScreen& screen = openFileScreen();
    const std::string& folder = folderOf(state);
    screen.state().tapEntry(DirEntry{folder, folder.rfind('/') + 1, EntryKind::directory});
    auto* list = findNamed<Gtk::TreeView>(*gFrame, "Files");
    drawNow(*list);
    std::mt19937 rng(3);
    // Hidden entries are not listed: jump among the rows there are.
    const auto rows = list->get_model()->children().size();
    for (auto _ : state) {
        const Gtk::TreeModel::Path target(std::to_string(rng() % rows));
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
BENCHMARK(scrollTheList)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(500);

// A drop of 1,000 file URIs on an empty selection list: the payload read, each file checked
// and added, the list drawn.
void dropThousandUris(benchmark::State& state) {
    FileScreen& screen = openFileScreen();
    std::string payload;
    for (const auto& entry : std::filesystem::directory_iterator(gDropFolder)) {
        gchar* uri = g_filename_to_uri(entry.path().c_str(), nullptr, nullptr);
        payload.append(uri).append("\r\n");
        g_free(uri);
    }
    auto* list = findNamed<Gtk::TreeView>(*gFrame, "Selected files");
    drawNow(*list);
    for (auto _ : state) {
        screen.state().acceptDroppedUris(file_names::parseUriList(payload));
        drawNow(*list);
        state.PauseTiming();
        if (screen.state().selectedFiles().size() != kDropped) {
            state.SkipWithError("not every dropped file was added");
        }
        screen.state().clearSelection();
        drawNow(*list);
        state.ResumeTiming();
    }
    state.counters["files"] = kDropped;
}
BENCHMARK(dropThousandUris)->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "bench_file_view needs a display (run it under xvfb-run)\n");
        return 1;
    }
    Gtk::Main::init_gtkmm_internals();
    // A jump would otherwise be animated over a fifth of a second: measure the drawing alone.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    makeFolders();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gWindow.reset();
    std::error_code ignored;
    for (const auto& folder : {gFolder, gMixedFolder, gDropFolder}) {
        std::filesystem::remove_all(folder, ignored);
    }
    return 0;
}
