#!/usr/bin/env bash
# Builds the module and runs the whole test suite under the default Python,
# under the newest CPython on this machine and under Python 3.6 where present.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

find_python() {  # newest pyenv install matching a version prefix
    ls -d "$HOME"/.pyenv/versions/$1* 2>/dev/null | sort -V | tail -n 1
}

default_python=$(command -v python3)
newest_python=$(ls -d "$HOME"/.pyenv/versions/3.[0-9]* 2>/dev/null | grep -E '/3\.[0-9]+\.[0-9]+$' | sort -V | tail -n 1)
py36=$(find_python 3.6.)

pip_quiet() {  # runs a pip command, showing its output only when it fails
    local log
    log=$(mktemp)
    if ! "$@" --quiet --disable-pip-version-check >"$log" 2>&1; then
        cat "$log"
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

echo "== simulated host: robot tree"
"$default_python" -m simhost build

run_suite() {  # label, python, how (pip|cmake)
    local label=$1 python=$2 how=$3
    local venv="$repo/build/venv-$label"
    echo "== $label: $("$python" --version 2>&1)"
    [ -x "$venv/bin/python" ] || "$python" -m venv "$venv"
    if [ "$how" = cmake ]; then
        pip_quiet "$venv/bin/python" -m pip install 'pip==21.3.1'
        pip_quiet "$venv/bin/python" -m pip install -r requirements-test-py36.txt
        cmake -S . -B "build/module-$label" -G Ninja -DPython_EXECUTABLE="$venv/bin/python" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo > "build/module-$label.log"
        cmake --build "build/module-$label" >> "build/module-$label.log"
        export PYTHONPATH="$repo/build/module-$label"
    else
        pip_quiet "$venv/bin/python" -m pip install --upgrade pip
        pip_quiet "$venv/bin/python" -m pip install -r requirements-test.txt
        pip_quiet "$venv/bin/python" -m pip install .
        unset PYTHONPATH || true
    fi
    "$venv/bin/python" -m pytest -q -p no:cacheprovider
}

run_suite default "$default_python" pip
echo "== default, with AddressSanitizer and UndefinedBehaviorSanitizer"
PYTHON="$repo/build/venv-default/bin/python" tools/sanitize.sh
if [ -n "$newest_python" ] && [ "$("$newest_python/bin/python" --version)" != "$("$default_python" --version)" ]; then
    run_suite newest "$newest_python/bin/python" pip
else
    echo "== newest CPython is the default one: nothing more to run"
fi
if [ -n "$py36" ]; then
    run_suite py36 "$py36/bin/python" cmake
else
    echo "== Python 3.6 is not on this machine: the suite did not run under 3.6"
fi
