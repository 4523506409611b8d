#include "process_guard.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <openssl/crypto.h>

namespace {

using process_guard::SecureHeap;

// The secure heap can be started once per process: each case runs in a child of its own.
struct ChildOutcome {
    int status = -1;     // the child's exit status, -1 if it did not exit
    std::string errors;  // what it wrote on standard error
};

ChildOutcome inChild(const std::function<int()>& body) {
    int pipe[2];
    if (::pipe(pipe) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        ::dup2(pipe[1], STDERR_FILENO);
        ::_exit(body());
    }
    ::close(pipe[1]);
    ChildOutcome outcome;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) outcome.errors.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    ::close(pipe[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    return outcome;
}

// Locking made possible: the soft limit of locked memory raised to the hard one.
void allowLocking() {
    rlimit limit{};
    ::getrlimit(RLIMIT_MEMLOCK, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_MEMLOCK, &limit);
}

// Locking refused, as for an ordinary user whose limit of locked memory is spent: no locked
// memory allowed, and no capability to lock beyond the limit (root has one).
void refuseLocking() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_MEMLOCK, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) == 0) {
        data[0].effective &= ~(1u << CAP_IPC_LOCK);
        ::syscall(SYS_capset, &header, data);
    }
}

// Starts a heap as a program that does not know the guard would (another size).
int startForeignHeap() {
    return CRYPTO_secure_malloc_init(2 * process_guard::kSecureHeapSize, 32);
}

const std::string kWarning =
    "brimsolet-test: warning: the memory for passwords and keys could not be locked; it may be "
    "written to swap\n";

constexpr int kSetupFailed = 99;

TEST(ProcessGuard, TheSecureHeapIsToldLockedOnlyWhenItsPagesAre) {
    struct Case {
        std::string what;
        std::function<bool()> before;  // false: the case's situation could not be made here
        bool guardStarts;              // the guard's start (with its warning) comes next
        std::function<void()> after;
        std::optional<SecureHeap> started;  // what the guard's start told
        SecureHeap now;                     // what the guard tells at the end
    };
    const auto nothing = [] {};
    const std::vector<Case> cases = {
        {"never started", [] { return true; }, false, nothing, std::nullopt, SecureHeap::absent},
        {"started by the guard", [] { return allowLocking(), true; }, true, nothing,
         SecureHeap::locked, SecureHeap::locked},
        {"started by the guard where locking is refused", [] { return refuseLocking(), true; },
         true, nothing, SecureHeap::unlocked, SecureHeap::unlocked},
        {"started before, by someone else, locked",
         [] { return allowLocking(), startForeignHeap() == 1; }, true, nothing, SecureHeap::locked,
         SecureHeap::locked},
        // libcrypto's start tells the second caller no more than that the heap is there.
        {"started before, by someone else, where locking was refused",
         [] { return refuseLocking(), startForeignHeap() == 2; }, true, nothing,
         SecureHeap::unlocked, SecureHeap::unlocked},
        // The system call itself: AddressSanitizer makes munlockall() do nothing.
        {"started by the guard, its pages unlocked since", [] { return allowLocking(), true; },
         true, [] { ::syscall(SYS_munlockall); }, SecureHeap::locked, SecureHeap::unlocked},
    };
    for (const Case& c : cases) {
        const ChildOutcome outcome = inChild([&c] {
            if (!c.before()) return kSetupFailed;
            const int started =
                c.guardStarts
                    ? static_cast<int>(process_guard::startSecureHeapOrWarn("brimsolet-test"))
                    : 9;
            c.after();
            return started * 10 + static_cast<int>(process_guard::secureHeap());
        });
        if (outcome.status == kSetupFailed) {
            ADD_FAILURE() << c.what << ": the situation could not be made here";
            continue;
        }
        ASSERT_GE(outcome.status, 0) << c.what << ": the child did not exit";
        const int started = outcome.status / 10;
        EXPECT_EQ(started == 9 ? std::nullopt : std::optional(static_cast<SecureHeap>(started)),
                  c.started)
            << c.what;
        EXPECT_EQ(static_cast<SecureHeap>(outcome.status % 10), c.now) << c.what;
        // The warning, once, exactly when the guard's start found the heap not locked.
        const bool warned = c.started && *c.started != SecureHeap::locked;
        EXPECT_EQ(outcome.errors, warned ? kWarning : "") << c.what;
    }
}

TEST(ProcessGuard, TheClosedProcessLeavesNoCoreDumpAndCannotBeAttachedTo) {
    const ChildOutcome outcome = inChild([] {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        ::setrlimit(RLIMIT_CORE, &unlimited);
        if (::prctl(PR_GET_DUMPABLE) != 1) return kSetupFailed;
        process_guard::closeProcess();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        return (core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 1) +
               (::prctl(PR_GET_DUMPABLE) == 0 ? 0 : 2);
    });
    EXPECT_EQ(outcome.status, 0) << "1: a core dump allowed, 2: still dumpable";
}

}  // namespace
