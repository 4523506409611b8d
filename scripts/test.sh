#!/usr/bin/env bash
# Installs what is missing, builds, checks the sources' formatting and runs every test. Tests
# that need a display get a virtual one (Xvfb) with a session bus, so this works on a machine
# without a desktop. The tests also build the Debian package (build/package/) and, as root,
# install, use and remove it. A full run (no arguments) also builds the core, brimsolet-cli and
# their tests twice more, under ThreadSanitizer and under AddressSanitizer with
# UndefinedBehaviorSanitizer (scripts/sanitize.sh), and runs them.
#
# Usage: scripts/test.sh                 everything (what CI runs)
#        scripts/test.sh --quick [CTEST-ARGS...]
#                                        the fast tests: those labelled unit or gtk and not slow,
#                                        after building only what they need (test_programs) and
#                                        checking the formatting; no set-up (a contributor's
#                                        loop, about three minutes)
#        scripts/test.sh CTEST-ARGS...   builds, then runs the normal build's tests that ctest
#                                        selects, with no set-up or formatting stage: e.g.
#                                        -L gtk, -L files, -L 'unit|gtk', -R 'core\.Base64'
#        scripts/sanitize.sh thread|address [CTEST-ARGS...]
#                                        one sanitizer build's tests, e.g. thread -L files
# Labels (tests/CMakeLists.txt): what a test needs, one of unit, gtk, e2e, memory, package; a
# unit test's area, one of core, files, cli, guard, layers, screens; slow (ten seconds or more);
# sanitizer (every test of a sanitizer build). `ctest --print-labels` in build/ lists them.
#
# The tests run in parallel, one per core; the in-process GTK tests share the virtual display and
# take turns on it (ctest's resource lock shared_display); the long tests start first
# (tests/schedule). In a full run the two sanitizer builds and their tests run beside the normal
# build's tests, at the lowest priority (nice 19): they take the processor time that the tests
# waiting on a display, a window or the disk leave, and all of it once those are done; their
# output follows the normal tests'. Each stage's start, end and time are printed at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$root/build}"
jobs=$(nproc)

mode=all
if [[ ${1:-} == --quick ]]; then
    mode=quick
    shift
elif (($# > 0)); then
    mode=selected
fi

stages=()
status=0
# note NAME START RESULT: adds a stage's line, from START (seconds into the run) to now.
note() {
    stages+=("$(printf '%-58s %5d s .. %5d s %6d s%s' "$1" "$2" "$SECONDS" $((SECONDS - $2)) \
        "$([[ $3 -eq 0 ]] || echo '  FAILED')")")
    (($3 == 0)) || status=1
}
# stage NAME COMMAND...: runs the command and notes its time; a failure is remembered, not fatal.
stage() {
    local name=$1 start=$SECONDS result=0
    shift
    echo "== $name"
    "$@" || result=$?
    note "$name" "$start" "$result"
    return 0
}
summary() {
    echo "== Time by stage (seconds into the run: start .. end, time)"
    printf '%s\n' "${stages[@]}"
    printf '%-58s %25d s\n' "all" "$SECONDS"
}

if [[ $mode == all ]]; then
    stage "set-up (Debian packages)" "$root/scripts/setup.sh"
    ((status == 0)) || { summary; exit 1; }
fi
if [[ $mode == quick ]]; then
    stage "build (what the fast tests need)" "$root/scripts/build.sh" test_programs
else
    stage "build" "$root/scripts/build.sh"
fi
((status == 0)) || { summary; exit 1; }
if [[ $mode != selected ]]; then
    stage "formatting (clang-format)" "$root/scripts/check_format.sh"
fi
stage "labels (every test has its labels)" python3 "$root/scripts/check_labels.py" ctest "$build"

# The sanitizer builds and their tests, beside the normal tests and below them in priority:
# ThreadSanitizer's build first, then its tests (the longer) beside AddressSanitizer's build and
# tests. Each kind writes to build-KIND/sanitize.log and, when done, its start, end and status
# to KIND.done.
background=$(mktemp -d)
trap 'rm -rf "$background"' EXIT
sanitizers=()
# sanitizer KIND [--build-only]: scripts/sanitize.sh at the lowest priority, into its log.
sanitizer() {
    local kind=$1 result=0
    shift
    nice -n 19 "$root/scripts/sanitize.sh" "$@" "$kind" >>"$root/build-$kind/sanitize.log" 2>&1 ||
        result=$?
    return "$result"
}
if [[ $mode == all ]]; then
    sanitizers=(thread address)
    for kind in "${sanitizers[@]}"; do
        mkdir -p "$root/build-$kind"
        : >"$root/build-$kind/sanitize.log"
    done
    (
        start=$SECONDS
        if sanitizer thread --build-only; then
            (
                result=0
                sanitizer thread || result=$?
                echo "$start $SECONDS $result" >"$background/thread.done"
            ) &
        else
            echo "$start $SECONDS 1" >"$background/thread.done"
        fi
        start=$SECONDS result=0
        sanitizer address || result=$?
        echo "$start $SECONDS $result" >"$background/address.done"
        wait
    ) &
    # Interrupted, the run stops them too (they ignore the terminal's Ctrl-C, being in the
    # background of a script).
    kill_tree() {
        local pids=("$1") k=0
        while ((k < ${#pids[@]})); do
            mapfile -t -O "${#pids[@]}" pids < <(pgrep -P "${pids[k]}" || true)
            ((++k))
        done
        kill "${pids[@]}" 2>/dev/null || true
    }
    trap 'kill_tree '$!'; exit 130' INT TERM
fi

if [[ $(id -u) -ne 0 && $mode != quick ]]; then
    echo "Not root: package.install, which installs the Debian package on this system and removes" \
        "it again, will be skipped (CI runs it as root; sudo scripts/test.sh -L package runs it)."
fi

ctest_args=(--output-on-failure --timeout 900 --parallel "$jobs")
if [[ $mode == quick ]]; then
    ctest_args+=(-L 'unit|gtk' -LE slow)
fi
run_tests() {
    (cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
        ctest "${ctest_args[@]}" "$@")
}
stage "tests" run_tests "$@"

if ((${#sanitizers[@]} > 0)); then
    echo "== waiting for the sanitizer runs (build-thread/sanitize.log, build-address/sanitize.log)"
    wait || true
fi
for kind in "${sanitizers[@]}"; do
    echo "== core, file and command-line tests under the $kind sanitizer (build-$kind/sanitize.log)"
    cat "$root/build-$kind/sanitize.log"
    read -r start end result <"$background/$kind.done" || { start=0 end=0 result=1; }
    stages+=("$(printf '%-58s %5d s .. %5d s %6d s%s' \
        "build and tests under the $kind sanitizer (beside the tests)" "$start" "$end" \
        $((end - start)) "$([[ $result -eq 0 ]] || echo '  FAILED')")")
    ((result == 0)) || status=1
done
summary
exit "$status"
