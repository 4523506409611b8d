#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over every source of the project that a
# build's compile database lists (not the build's generated files, nor anything outside the
# project's folders), several at a time, and fails on any finding.
#
#   scripts/check_tidy.sh [BUILD_DIR]      (default: build)
#
# The build needs only to be configured (cmake -S . -B BUILD_DIR ...): the compile database is
# all it takes. A configuration with the window (BRIMSOLET_GUI=ON) and the benchmarks covers
# every source. JOBS sets how many run at once (default: one per processor); CLANG_TIDY, the
# program (default: clang-tidy).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
database="$build/compile_commands.json"
if [[ ! -f $database ]]; then
    echo "check_tidy: no $database; configure a build first" >&2
    exit 2
fi
# clang-tidy cannot read GCC's precompiled headers: where a build made them, the sources that use
# them would not be checked at all.
if [[ -n $(find "$build" -name 'cmake_pch.hxx.gch' -print -quit) ]]; then
    echo "check_tidy: $build holds GCC's precompiled headers, which clang-tidy cannot read;" \
        "run it over a build folder that is only configured (cmake -S . -B build-tidy)" >&2
    exit 2
fi
folders='app|bench|cli|core|engine|guard|plugins|runner|tests'
mapfile -t files < <(python3 - "$database" "$root" "$build" "$folders" <<'PY'
import json, os, re, sys
database, root, build, folders = sys.argv[1:]
ours = re.compile(re.escape(root) + "/(" + folders + ")/")
files = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if ours.match(path) and not path.startswith(build + "/"):
        files.add(path)
print("\n".join(sorted(files)))
PY
)
if ((${#files[@]} == 0)); then
    echo "check_tidy: $database lists no source of the project" >&2
    exit 2
fi

# Each file's findings, printed whole once it is done (so that parallel runs do not interleave).
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export CLANG_TIDY="${CLANG_TIDY:-clang-tidy}" BUILD="$build" OUT="$out"
export HEADERS="^$root/($folders)/"
check() {
    local log
    log="$OUT/$(printf '%s' "$1" | tr / _).log"
    # -Wno-error: the compiler's own warnings are GCC's to give (BRIMSOLET_WERROR), not clang's.
    if ! "$CLANG_TIDY" -p "$BUILD" --quiet --warnings-as-errors='*' --header-filter="$HEADERS" \
        --extra-arg=-Wno-error "$1" >"$log" 2>&1; then
        # Less clang's count of the warnings it did not show (those of system headers).
        grep -vE '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' "$log" || true
        return 1
    fi
}
export -f check
echo "clang-tidy over ${#files[@]} sources of $build ..."
status=0
printf '%s\0' "${files[@]}" |
    xargs -0 -n 1 -P "${JOBS:-$(nproc)}" bash -c 'check "$1"' _ || status=$?
if ((status != 0)); then
    # A header's finding is reported by each source that includes it: the list, once each.
    echo
    echo "check_tidy: findings:"
    cat "$out"/*.log | grep -E '^[^ ]+:[0-9]+:[0-9]+: (error|warning):' | sort -u
    exit 1
fi
echo "no findings in ${#files[@]} sources"
