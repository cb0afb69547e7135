"""The type stubs installed beside the module, as a robot's type checker sees them."""

import os
import shutil
import subprocess
import sys
import textwrap

import pytest

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

GOOD = """
    import zede
    ok: bool = zede.do_win_activate("Notepad", waitfor=2.5)
    title, name, pid = zede.get_fore_window()
    reports = zede.get_all_window()
    first: str = zede.do_win_list()
    scale = zede.get_reg_dpi() * 2
    zede.do_win_move("Notepad", None, 300, 200)
    zede.send_subtitle_json("text", position=2)
    locked: int = zede.is_screen_locked()
    zede.do_process_close(pcocess="notepad.exe")
"""

BAD = """
    import zede
    zede.do_win_activate("Notepad", wait=2)
    zede.do_win_move("Notepad", pos_x="300")
    zede.get_win_list_string("text, not bytes")
    count: int = zede.do_win_list()
    zede.lock_screen(1)
"""


def mypy(tmp_path, source, stub):
    pytest.importorskip("mypy")
    stubs = tmp_path / "stubs"
    stubs.mkdir(exist_ok=True)
    shutil.copy(stub, str(stubs / "zede.pyi"))
    program = tmp_path / "robot.py"
    program.write_text(textwrap.dedent(source), encoding="utf-8")
    environment = dict(os.environ, MYPYPATH=str(stubs))
    done = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
                           str(program)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment,
                          cwd=str(tmp_path), timeout=300)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def test_the_stubs_lie_beside_the_module(zede):
    installed = os.path.join(os.path.dirname(zede.__file__), "zede.pyi")
    with open(installed, encoding="utf-8") as beside, open(os.path.join(REPO, "stubs", "zede.pyi"),
                                                           encoding="utf-8") as source:
        assert beside.read() == source.read()


def test_a_correct_robot_type_checks(zede, tmp_path):
    status, output = mypy(tmp_path, GOOD, os.path.join(os.path.dirname(zede.__file__), "zede.pyi"))
    assert status == 0, output


def test_wrong_calls_are_caught(zede, tmp_path):
    status, output = mypy(tmp_path, BAD, os.path.join(os.path.dirname(zede.__file__), "zede.pyi"))
    assert status == 1
    errors = [line for line in output.splitlines() if ": error:" in line]
    assert [int(line.split(":")[1]) for line in errors] == [3, 4, 5, 6, 7], output


def test_the_stubs_name_every_function(zede):
    import ast

    with open(os.path.join(REPO, "stubs", "zede.pyi"), encoding="utf-8") as stub:
        tree = ast.parse(stub.read())
    stubbed = {node.name: [a.arg for a in node.args.args] for node in tree.body if isinstance(node, ast.FunctionDef)}
    import inspect

    public = {name: list(inspect.signature(value).parameters) for name, value in vars(zede).items()
              if inspect.isbuiltin(value) and getattr(value, "__module__", "") == "zede"}
    assert stubbed == public
