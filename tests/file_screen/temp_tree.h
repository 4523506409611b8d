#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

// A throw-away directory tree for browsing tests: files B, C, a, c; a directory b; hidden
// entries; links to a directory, to a file and to nothing; a pipe; an unreadable directory.
class TempTree {
public:
    TempTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "brimsolet-tree-XXXXXX");
        root_ = mkdtemp(pattern.data());
        for (const char* name : {"B", "C", "a", "c", ".hidden"}) write(name, name);
        std::filesystem::create_directory(root_ / "b");
        std::filesystem::create_directory(root_ / ".hdir");
        std::filesystem::create_directory(root_ / "locked");
        write("b/inner", "inner");
        std::filesystem::create_directory_symlink(root_ / "b", root_ / "to_dir");
        std::filesystem::create_symlink(root_ / "a", root_ / "to_file");
        std::filesystem::create_symlink(root_ / "missing", root_ / "dangling");
        mkfifo((root_ / "pipe").c_str(), 0600);
        chmod((root_ / "locked").c_str(), 0);
    }
    ~TempTree() {
        chmod((root_ / "locked").c_str(), 0700);
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    std::string path(const std::string& relative = "") const {
        return relative.empty() ? root_.string() : (root_ / relative).string();
    }
    void write(const std::string& relative, const std::string& content) const {
        std::ofstream(root_ / relative, std::ios::binary) << content;
    }

private:
    std::filesystem::path root_;
};

// Runs f on a thread of its own that has given up the capabilities that let root read any
// directory, so that permission bits apply to it even when the tests run as root. Capabilities
// belong to the thread in Linux, so the rest of the process keeps them. Returns false when they
// cannot be dropped.
inline bool runWithoutDacOverride(const std::function<void()>& f) {
    bool dropped = false;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
        if (syscall(SYS_capset, &header, data) != 0) return;
        dropped = true;
        f();
    });
    worker.join();
    return dropped;
}
