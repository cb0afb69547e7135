#!/usr/bin/env bash
# Builds the module with AddressSanitizer and UndefinedBehaviorSanitizer into
# build/asan and runs the whole test suite against that build. Fails when a
# test fails or when either sanitizer reported anything, in this process or
# in any child (the suite starts interpreters and simulated-host programs,
# which inherit the preloaded runtime and write their reports to the same place).
#
#   tools/sanitize.sh [pytest arguments]     (default: -q tests simhost/tests)
#   PYTHON=/path/to/python tools/sanitize.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
python=${PYTHON:-$(command -v python3)}
build="$repo/build/asan"
reports="$build/reports"

runtime() {  # the shared runtime of a sanitizer, as the compiler links it
    local path
    path=$(gcc -print-file-name="$1")
    if [ "$path" = "$1" ] || [ ! -e "$path" ]; then
        echo "sanitize.sh: gcc has no $1" >&2
        exit 2
    fi
    readlink -f "$path"
}
libasan=$(runtime libasan.so)
libubsan=$(runtime libubsan.so)

echo "== sanitized build: $build ($("$python" --version 2>&1))"
mkdir -p "$repo/build"
cmake -S . -B "$build" -G Ninja -DPython_EXECUTABLE="$python" -DZEDE_SANITIZE=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ > "$build.log" 2>&1 \
    || { cat "$build.log"; exit 1; }
cmake --build "$build" >> "$build.log" 2>&1 || { cat "$build.log"; exit 1; }
origin=$(cd "$repo" && PYTHONPATH="$build" "$python" -c \
    'import importlib.util; print(importlib.util.find_spec("zede").origin)')
case "$origin" in
    "$build"/*) ;;
    *) echo "sanitize.sh: zede would load from $origin, not from $build" >&2; exit 1 ;;
esac

# The simulated host is built by its own tools; build it now, before the
# runtime is preloaded into everything this shell starts.
"$python" -m simhost build > /dev/null

rm -rf "$reports"
mkdir -p "$reports"

# Beside ASan, UBSan ignores its log_path option and writes to stderr, which a
# test that runs a child may swallow. Only the module is built with UBSan and
# only interpreters load it, so each interpreter sets UBSan's report path at
# start-up instead.
site="$build/site"
mkdir -p "$site"
cat > "$site/sitecustomize.py" <<'PY'
import os

if os.environ.get("ZEDE_UBSAN_REPORTS"):
    import ctypes

    ctypes.CDLL(os.environ["ZEDE_UBSAN_RUNTIME"]).__sanitizer_set_report_path(
        os.environ["ZEDE_UBSAN_REPORTS"].encode())
PY

# detect_leaks=0: the interpreter itself does not free everything at exit.
# Reports go to files (one per process) so that a child whose failure a test
# expects still cannot hide one.
asan_options="detect_leaks=0:halt_on_error=1:abort_on_error=0:allocator_may_return_null=1"
asan_options+=":strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1"
asan_options+=":log_path=$reports/asan"
ubsan_options="print_stacktrace=1:halt_on_error=1"

if [ $# -eq 0 ]; then
    set -- -q tests simhost/tests
fi

echo "== test suite under the sanitizers"
status=0
env LD_PRELOAD="$libasan:$libubsan${LD_PRELOAD:+:$LD_PRELOAD}" \
    PYTHONMALLOC=malloc \
    ASAN_OPTIONS="$asan_options" \
    UBSAN_OPTIONS="$ubsan_options" \
    ZEDE_UBSAN_RUNTIME="$libubsan" ZEDE_UBSAN_REPORTS="$reports/ubsan" \
    PYTHONPATH="$build:$site${PYTHONPATH:+:$PYTHONPATH}" \
    ZEDE_SANITIZED=1 \
    "$python" -m pytest -p no:cacheprovider "$@" || status=$?

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
    echo "== sanitizer reports (${#found[@]}):"
    for report in "${found[@]}"; do
        echo "--- $report"
        cat "$report"
    done
    exit 1
fi
if [ "$status" -ne 0 ]; then
    echo "== the test suite failed under the sanitizers (status $status)"
    exit "$status"
fi
echo "== no sanitizer reports"
