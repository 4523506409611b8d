#!/usr/bin/env bash
# Installs what is missing, builds, checks the sources' formatting and runs every test. Tests
# that need a display get a virtual one (Xvfb) with a session bus, so this works on a machine
# without a desktop. The tests also build the Debian package (build/package/) and, as root,
# install, use and remove it. A full run (no arguments) then builds the core, brimsolet-cli and
# their tests twice more, under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer, and runs them.
#
# Usage: scripts/test.sh                 everything (what CI runs)
#        scripts/test.sh --quick         the normal build's tests, without those that start the
#                                        real program on a desktop of its own, the package's and
#                                        the sanitizers' (a contributor's loop, a few minutes)
#        scripts/test.sh CTEST-ARGS...   the normal build's tests that ctest selects, e.g. -R core.
#
# The tests run in parallel, one per core; the in-process GTK tests share the virtual display and
# take turns on it (ctest's resource lock shared_display). Each stage's time is printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
jobs=$(nproc)

quick=0
if [[ ${1:-} == --quick ]]; then
    quick=1
    shift
fi

stages=()
# stage NAME COMMAND...: runs the command, notes its time; a failure is remembered, not fatal.
status=0
stage() {
    local name=$1 start=$SECONDS result=0
    shift
    echo "== $name"
    "$@" || result=$?
    stages+=("$(printf '%-52s %4d s%s' "$name" $((SECONDS - start)) "$([[ $result -eq 0 ]] || echo '  FAILED')")")
    ((result == 0)) || status=1
    return 0
}
summary() {
    echo "== Time by stage"
    printf '%s\n' "${stages[@]}"
    printf '%-52s %4d s\n' "all" "$SECONDS"
}

stage "set-up (Debian packages)" "$root/scripts/setup.sh"
((status == 0)) || { summary; exit 1; }
stage "build" "$root/scripts/build.sh"
((status == 0)) || { summary; exit 1; }
stage "formatting (clang-format)" "$root/scripts/check_format.sh"

if [[ $(id -u) -ne 0 ]]; then
    echo "Not root: package.install, which installs the Debian package on this system and removes" \
        "it again, will be skipped (CI runs it as root; sudo scripts/test.sh -R package runs it)."
fi

ctest_args=(--output-on-failure --timeout 900 --parallel "$jobs")
if ((quick)); then
    ctest_args+=(-E '(^e2e_|_e2e|^package\.|^memory_scan\.)')
fi
run_tests() {
    cd "$build"
    xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- ctest "${ctest_args[@]}" "$@"
}
stage "tests" run_tests "$@"

if ((!quick && $# == 0)); then
    for sanitizer in thread address; do
        stage "core, file and command-line tests under the $sanitizer sanitizer" \
            "$root/scripts/sanitize.sh" "$sanitizer"
    done
fi
summary
exit "$status"
