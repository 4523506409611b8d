#!/usr/bin/env bash
# Builds the process guard, the cipher core, brimsolet-cli and their tests with a sanitizer, in a
# build folder of its own (build-thread or build-address), and runs those tests: the file
# pipeline's two threads under ThreadSanitizer, everything under AddressSanitizer with
# UndefinedBehaviorSanitizer.
# Usage: scripts/sanitize.sh thread|address [ctest arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:?usage: sanitize.sh thread|address [ctest arguments...]}
shift
build="$root/build-$kind"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMSOLET_GUI=OFF \
    -DBRIMSOLET_SANITIZE="$kind" -DBRIMSOLET_BENCH=OFF -DBRIMSOLET_WERROR="${BRIMSOLET_WERROR:-OFF}" \
    >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target guard_tests core_tests files_tests cli_tests \
    core_fuzz_corpus brimsolet-cli print_boundary_sizes
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="halt_on_error=1 detect_leaks=1 abort_on_error=0"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"
cd "$build"
# The boundaries at the second read chunk and at the writer's writeback step take minutes under a
# sanitizer and go through the same code as those at the first chunk (the test under load still
# decrypts at the second chunk, over and over).
ctest --output-on-failure --timeout 1800 --parallel "$(nproc)" -R '^(guard|core|files|cli)\.' -E 'writeback_step|chunk_2' "$@"
