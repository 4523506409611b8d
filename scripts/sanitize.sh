#!/usr/bin/env bash
# Builds the process guard, the cipher core, brimsolet-cli and their tests with a sanitizer, in a
# build folder of its own (build-thread or build-address), and runs those tests: the file
# pipeline's two threads under ThreadSanitizer, everything under AddressSanitizer with
# UndefinedBehaviorSanitizer. Such a build holds only the tests it runs (the guard's, the core's,
# the file pipeline's and the command line's; tests/files/CMakeLists.txt says which of them are
# left out), each labelled sanitizer, and builds only what they need (the target test_programs).
# Usage: scripts/sanitize.sh thread|address [ctest arguments...]
#        scripts/sanitize.sh --build-only thread|address
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_only=0
if [[ ${1:-} == --build-only ]]; then
    build_only=1
    shift
fi
kind=${1:?usage: sanitize.sh [--build-only] thread|address [ctest arguments...]}
shift
build="$root/build-$kind"
# Optimised, with line tables only (-g1): the sanitizers' reports still name every frame, inlined
# ones too, with its file and line, and the build takes a quarter less time than with -g.
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMSOLET_GUI=OFF -DBRIMSOLET_SANITIZE="$kind"
    -DBRIMSOLET_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# As in build.sh: unset, BRIMSOLET_WERROR stays what the build folder has (off at first).
[[ -z ${BRIMSOLET_WERROR:-} ]] || options+=(-DBRIMSOLET_WERROR="$BRIMSOLET_WERROR")
cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target test_programs
((build_only)) && exit 0
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
cd "$build"
ctest --output-on-failure --timeout 1800 --parallel "$(nproc)" "$@"
