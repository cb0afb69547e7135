#!/usr/bin/env bash
# The demo: a robot script that uses all 22 functions on a fresh simulated
# desktop.  Makes (or reuses) build/venv-demo with the default python3,
# installs the module and what the demo needs, builds the robot tree and
# runs examples/demo.py; arguments go to the demo (--out DIR).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
venv="$repo/build/venv-demo"
python=$(command -v python3)

quietly() {  # runs a command, showing its output only when it fails
    local log
    log=$(mktemp)
    if ! "$@" >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

if [ ! -x "$venv/bin/python" ]; then
    echo "== making $venv with $("$python" --version 2>&1)"
    quietly "$python" -m venv "$venv"
fi
echo "== installing the module and the demo's packages"
quietly "$venv/bin/python" -m pip install --disable-pip-version-check "$repo" \
    Pillow cryptography psutil requests chardet
echo "== building the simulated host"
# The launcher lives in the repository; the demo's relative --out stays
# relative to the folder the command was given in.
export PYTHONPATH="$repo${PYTHONPATH:+:$PYTHONPATH}"
quietly "$venv/bin/python" -m simhost build
echo "== running examples/demo.py"
exec "$venv/bin/python" -m simhost run "$repo/examples/demo.py" "$@"
