// A file system without unnamed temporary files, for any program started with this library in
// LD_PRELOAD: every open with O_TMPFILE fails with EOPNOTSUPP, as on FUSE and many network
// mounts, so that writers take their fallback path (a hidden temporary name).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>

typedef int (*OpenAt)(int, const char*, int, ...);

static int refused(int flags) {
    return (flags & O_TMPFILE) == O_TMPFILE;
}

static int forward(const char* name, int dirfd, const char* path, int flags, mode_t mode) {
    OpenAt real = (OpenAt)dlsym(RTLD_NEXT, name);
    return real(dirfd, path, flags, mode);
}

#define OPEN_AT(name)                                       \
    int name(int dirfd, const char* path, int flags, ...) { \
        mode_t mode = 0;                                    \
        if (flags & (O_CREAT | __O_TMPFILE)) {              \
            va_list args;                                   \
            va_start(args, flags);                          \
            mode = va_arg(args, mode_t);                    \
            va_end(args);                                   \
        }                                                   \
        if (refused(flags)) {                               \
            errno = EOPNOTSUPP;                             \
            return -1;                                      \
        }                                                   \
        return forward(#name, dirfd, path, flags, mode);    \
    }

OPEN_AT(openat)
OPEN_AT(openat64)
