"""Running a robot script in a fresh interpreter on the simulated host."""

import json
import os
import subprocess
import sys
import tempfile
import textwrap

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_on_host(code, env=None, timeout=120):
    """Runs `code` with `python -m simhost run`; returns what it printed last, as JSON."""
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False, encoding="utf-8") as script:
        script.write(textwrap.dedent(code))
    try:
        environment = dict(os.environ)
        environment.update(env or {})
        done = subprocess.run(
            [sys.executable, "-m", "simhost", "run", script.name],
            cwd=REPO,
            env=environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            timeout=timeout,
        )
    finally:
        os.unlink(script.name)
    output = done.stdout.decode("utf-8", "replace")
    assert done.returncode == 0, output + done.stderr.decode("utf-8", "replace")
    return json.loads(output.strip().splitlines()[-1])
