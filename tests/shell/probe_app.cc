// Stands in for the application library: records what its entry receives and what the native
// plug-ins answer through the engine, then closes the window.

#include "brimsolet_engine/host.h"
#include "probe_record.h"

namespace {

ProbeRecord record;
GtkWidget* window = nullptr;

// The calls the probe makes, each answered once.
const char* const calls[][2] = {
    {"window_manager", "ensureInitialized"},
    {"screen_info", "getScreenInfo"},
};

void onReply(gboolean ok, GVariant*, const char*, gpointer data) {
    const char* const* call = static_cast<const char* const*>(data);
    record.answers.push_back(std::string(call[0]) + "." + call[1] + (ok ? ": ok" : ": error"));
    if (record.answers.size() == std::size(calls)) gtk_widget_destroy(window);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const ProbeRecord* probe_record() {
    return &record;
}

extern "C" __attribute__((visibility("default"))) int brimsolet_app_main(
    const BrimsoletHost* host) {
    record = ProbeRecord{};  // one record per run of the program
    record.entered = true;
    record.argumentsTerminated = host->argv != nullptr && host->argv[host->argc] == nullptr;
    for (int i = 0; i < host->argc; ++i) record.arguments.emplace_back(host->argv[i]);
    window = gtk_widget_get_toplevel(GTK_WIDGET(host->surface));
    for (const auto& call : calls) {
        host->invoke(host->context, call[0], call[1], nullptr, onReply,
                     const_cast<const char**>(call));
    }
    return 0;
}
