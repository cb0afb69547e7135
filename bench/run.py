"""Benchmark: each public function of zede against the same function written
in plain Python (bench/baseline.py), both over the same instant stand-ins.

    python3 -m simhost run bench/run.py [--scaling] [options]

On its first run it builds the native stand-ins (bench/native) and an
optimised build of the module into build/bench/. See bench/README.md.
"""
import argparse
import collections
import ctypes
import datetime
import json
import os
import subprocess
import sys
import timeit

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = os.path.join(REPO, "build", "bench")

if HERE not in sys.path:
    sys.path.insert(0, HERE)

import fakes  # noqa: E402
import journal  # noqa: E402


# --------------------------------------------------------------------------
# Building


def _cmake(args):
    done = subprocess.run(["cmake"] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        sys.stderr.write(done.stdout.decode("utf-8", "replace"))
        raise SystemExit("cmake %s failed" % " ".join(args))


def build(source, binary, extra=()):
    """Configures once, then lets the build tool bring the tree up to date."""
    if not os.path.exists(os.path.join(binary, "CMakeCache.txt")):
        _cmake(["-S", source, "-B", binary, "-DCMAKE_BUILD_TYPE=Release"] + list(extra))
    _cmake(["--build", binary, "--parallel", str(os.cpu_count() or 2)])


def build_type(binary):
    try:
        with open(os.path.join(binary, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "(none: unoptimised)"
    except OSError:
        pass
    return "unknown"


# The native stand-ins, built for the interpreter that runs (one of them is an extension module).
NATIVE = os.path.join(BUILD, "native-" + sys.implementation.cache_tag)


def stub_library(name):
    return os.path.join(NATIVE, "libbench_%s.so" % name)


def load_module(module_dir):
    if module_dir is None:
        module_dir = os.path.join(BUILD, "module-" + sys.implementation.cache_tag)
        build(REPO, module_dir, ["-DPython_EXECUTABLE=" + sys.executable])
    sys.path.insert(0, os.path.abspath(module_dir))
    import zede
    import baseline
    return zede, baseline, module_dir


# --------------------------------------------------------------------------
# The stand-ins, bound the same on both sides


class Stage(object):
    """The native stand-ins and the Python ones, and the names bound on a module."""

    def __init__(self, zede, c_pywin32=False):
        self.c_pywin32 = c_pywin32
        self.autoit = ctypes.CDLL(stub_library("autoit"))
        self.user32 = ctypes.CDLL(stub_library("user32"))
        self.overlay = ctypes.CDLL(stub_library("overlay"))
        # Loaded here too, to script them; the module loads its own at every call.
        self.deskguard = ctypes.CDLL(stub_library("deskguard"))
        self.autoit.bench_answer.argtypes = (ctypes.c_char_p, ctypes.c_int)
        self.settings = fakes.Settings()
        self.host = fakes.host_package(self.settings)
        self.loader = fakes.Loader(dict((path, stub_library(name))
                                        for path, name in fakes.LOADED_AT_CALL.items()))
        self.error_class = zede.WinNotFoundError
        self.desktop(fakes.small_desktop())
        self.reset()

    def desktop(self, desktop):
        self.windows = (fakes.c_pywin32 if self.c_pywin32 else fakes.pywin32)(desktop)
        self.user32.bench_z_order(desktop.FIRST, desktop.STEP, len(desktop.windows))
        self.current_desktop = desktop

    def reset(self):
        for export, value in (("AU3_Opt", 1), ("AU3_WinActivate", 1), ("AU3_WinActive", 1),
                              ("AU3_WinSetState", 1), ("AU3_WinClose", 1), ("AU3_WinKill", 1),
                              ("AU3_WinGetState", 15), ("AU3_WinMove", 1),
                              ("AU3_ProcessClose", 1)):
            if not self.autoit.bench_answer(export.encode("ascii"), value):
                raise RuntimeError("the AutoIt stand-in has no %s" % export)
        self.autoit.bench_processes(2)
        self.deskguard.bench_lock_pattern(0, 1)
        fresh = fakes.Settings()
        self.settings.__dict__.update(fresh.__dict__)

    def names(self):
        """What the benchmark binds on both modules, by module-level name."""
        names = {
            "dll": ctypes.CDLL(stub_library("autoit")),
            "panel_dll": ctypes.CDLL(stub_library("overlay")),
            "user32_dll": ctypes.CDLL(stub_library("user32")),
            "windll": self.loader,
            "time": fakes.clock(),
            "__logger": fakes.Logger(),
            "win32con": fakes.win32con(),
            "json": json,
            "datetime": datetime,
            "string_at": ctypes.string_at,
            "c_void_p": ctypes.c_void_p,
            "WinNotFoundError": self.error_class,
            "TRY_INTERVAL": 0.5,
        }
        names.update(self.host)
        names.update(self.windows)
        return names


# Names whose values are data, not something that gets called.
UNRECORDED = ("c_void_p", "TRY_INTERVAL")


def bind(modules, names):
    for module in modules:
        for name, value in names.items():
            setattr(module, name, value)


def recorded(names, calls):
    return dict((name, value if name in UNRECORDED else journal.Spy(value, name, calls))
                for name, value in names.items())


# --------------------------------------------------------------------------
# The cases


class Case(object):
    def __init__(self, function, label, arguments="", logic=True, raises=None, answers=None,
                 setup=None, argument_error=False):
        self.function = function
        self.label = label
        self.arguments = arguments
        self.goal = 0.8 if logic else 1.0
        self.raises = raises
        self.answers = answers or {}
        self.setup = setup
        self.argument_error = argument_error

    def statement(self):
        call = "f(%s)" % self.arguments
        if self.raises is None:
            return call
        return "try:\n    %s\nexcept %s:\n    pass" % (call, self.raises)

    def prepare(self, stage):
        stage.reset()
        for export, value in self.answers.items():
            stage.autoit.bench_answer(export.encode("ascii"), value)
        if self.setup is not None:
            self.setup(stage)


def no_dpi_value(stage):
    stage.settings.metrics = [entry for entry in stage.settings.metrics if entry[0] != "AppliedDPI"]


def locked_then_unlocked(stage):
    stage.deskguard.bench_lock_pattern(0b01, 2)  # locked at the first check, then not


TIMEOUT = "'Notepad', None, 0"


def cases():
    out = []
    commands = [("do_win_activate", "AU3_WinActivate"), ("do_win_is_active", "AU3_WinActive"),
                ("do_win_maximize", "AU3_WinSetState"), ("do_win_minimize", "AU3_WinSetState"),
                ("do_win_close", "AU3_WinClose"), ("do_win_kill", "AU3_WinKill"),
                ("do_win_show", "AU3_WinSetState")]
    for function, export in commands:
        out.append(Case(function, "done at the first attempt", "'Notepad'"))
        timeout = TIMEOUT if function not in ("do_win_activate", "do_win_is_active") else "'Notepad', '', 0"
        raises = None if function == "do_win_is_active" else "WinNotFoundError"
        out.append(Case(function, "fails, waitfor 0", timeout, raises=raises, answers={export: 0}))
    out.append(Case("do_win_close", "empty title", "''"))
    out += [
        Case("do_win_istop", "foreground window has the title", "'Untitled - Notepad'"),
        Case("do_win_move", "active window, moved at once", "'Notepad', None, 300, 200"),
        Case("do_win_move", "move fails, waitfor 0", "'Notepad', None, 300, 200, 0",
             raises="WinNotFoundError", answers={"AU3_WinMove": 0}),
        Case("get_reg_dpi", "AppliedDPI 120, 4th value"),
        Case("get_reg_dpi", "no AppliedDPI: error printed", setup=no_dpi_value),
        Case("get_fore_window", "10 windows, foreground path"),
        Case("get_all_window", "10 windows, 4 listed"),
        Case("get_win_list_string", "two titles, CR LF", "b',Untitled - Notepad,Calculator\\r\\n'"),
        Case("pack_au3_data", "script text", logic=False),
        Case("do_win_list", "two titles", logic=False),
        Case("do_process_close", "two processes", "'notepad.exe'", logic=False),
        Case("lock_screen", "", logic=False),
        Case("unlock_screen", "user and password", "'bench.user', 'drowssap'", logic=False),
        Case("unlock_screen_remote", "not locked at the first check", logic=False),
        Case("unlock_screen_remote", "locked, one request, then unlocked", logic=False,
             setup=locked_then_unlocked),
        Case("is_screen_locked", "", logic=False),
        Case("oper_lock", "", "1, 0", logic=False),
        Case("send_subtitle_json", "a text", "'hello'", logic=False),
        Case("do_win_activate", "argument error: 4 positional", "'a', '', 1, 2", raises="TypeError",
             argument_error=True),
        Case("do_win_activate", "argument error: unexpected keyword", "'a', bogus=1",
             raises="TypeError", argument_error=True),
        Case("get_fore_window", "argument error: 1 positional", "1", raises="TypeError",
             argument_error=True),
    ]
    return out


# --------------------------------------------------------------------------
# Checking that both sides make the same outside calls


def call_journal(module, function, arguments, names):
    calls = journal.Journal()
    bind([module], recorded(names, calls))
    try:
        result = journal.outcome(eval("lambda f: f(%s)" % arguments), (getattr(module, function),),
                                 {})
    finally:
        bind([module], names)
    return result, calls


def compare_sides(zede, baseline, stage, case):
    """(None, the calls made) when both sides did the same, else (a
    description of the difference, None)."""
    names = stage.names()
    for attempt in range(2):  # the local time in a subtitle may tick between the two
        case.prepare(stage)
        zede_result, zede_calls = call_journal(zede, case.function, case.arguments, names)
        case.prepare(stage)
        python_result, python_calls = call_journal(baseline, case.function, case.arguments, names)
        if case.argument_error:  # the texts differ by design: compare the class only
            zede_result, python_result = zede_result[:2], python_result[:2]
        if zede_result == python_result and zede_calls == python_calls:
            return None, python_calls
    if zede_result != python_result:
        return "outcome: zede %r, Python %r" % (zede_result, python_result), None
    for index, (left, right) in enumerate(zip(zede_calls, python_calls)):
        if left != right:
            return "call %d: zede %r, Python %r" % (index, left, right), None
    return "zede made %d calls, Python %d" % (len(zede_calls), len(python_calls)), None


# --------------------------------------------------------------------------
# Timing


def timers(sides, function, statement):
    out = []
    for module in sides:
        namespace = {"f": getattr(module, function), "WinNotFoundError": module.WinNotFoundError}
        out.append(timeit.Timer(statement, globals=namespace))
    return out


def loops_for(timer, target):
    number = 1
    while True:
        elapsed = timer.timeit(number)
        if elapsed >= 0.02 or number >= 10 ** 7:
            break
        number *= 10
    return max(1, int(number * target / max(elapsed, 1e-9)))


# Each round is cut into this many slices, the timers taking turns slice by
# slice: a slow spell of the machine, which lasts tens of milliseconds or
# more, then falls on both sides of a round alike.
SLICES = 32


def best_of(group, repeat, target):
    """Seconds per call of each timer of the group (zede, Python[, ...]): the
    best of `repeat` rounds of the same number of loops, the timers taking
    turns slice by slice and the order reversed every other slice; and the
    median over the rounds of the first timer's time over the second's in the
    same round."""
    part = max(1, loops_for(group[1], target) // SLICES)
    best = [float("inf")] * len(group)
    ratios = []
    for round_ in range(repeat):
        seconds = [0.0] * len(group)
        for slice_ in range(SLICES):
            order = range(len(group)) if slice_ % 2 == 0 else reversed(range(len(group)))
            for side in order:
                seconds[side] += group[side].timeit(part)
        for side in range(len(group)):
            best[side] = min(best[side], seconds[side])
        ratios.append(seconds[0] / seconds[1])
    return [each / (part * SLICES) for each in best], median(ratios)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    if len(ordered) % 2:
        return ordered[middle]
    return (ordered[middle - 1] + ordered[middle]) / 2


# --------------------------------------------------------------------------
# The table


def main_table(zede, baseline, stage, options):
    selected = [case for case in cases() if not options.only or case.function in options.only]
    print("checking that both sides make the same outside calls ...")
    differences = []
    calls_made = {}
    for case in selected:
        difference, calls = compare_sides(zede, baseline, stage, case)
        if difference is not None:
            differences.append((case, difference))
        calls_made[case] = calls
    if differences:
        for case, difference in differences:
            print("  DIFFERENT %s (%s): %s" % (case.function, case.label, difference))
        raise SystemExit("the two sides differ; timing them would compare different work")
    print("  same calls, same order, same outcome: %d of %d cases" % (len(selected), len(selected)))
    print()

    names = stage.names()
    bind([zede, baseline], names)
    print("zede µs, Python µs: the best round of each; ratio: the median over the rounds of")
    print("zede's time over Python's in the same round, whose slices a slow spell of the")
    print("machine lengthens alike;")
    print("calls µs: the case's outside calls alone, made again one after the other from Python;")
    print("floor: calls µs / Python µs, the ratio zede would reach if its own work cost nothing")
    print()
    header = "%-20s %-37s %9s %9s %6s  %-10s %7s %6s" % (
        "function", "case", "zede µs", "Python µs", "ratio", "goal", "calls µs", "floor")
    print(header)
    print("-" * len(header))
    misses = []
    for case in selected:
        case.prepare(stage)
        replay = timeit.Timer("f()", globals={"f": journal.replayer(calls_made[case].replay)})
        (zede_time, python_time, calls_time), ratio = best_of(
            timers((zede, baseline), case.function, case.statement()) + [replay], options.repeat,
            options.target)
        met = ratio <= case.goal
        if not met:
            misses.append(case)
        print("%-20s %-37s %9.3f %9.3f %6.2f  <=%.1f %-4s %8.3f %6.2f" % (
            case.function, case.label, zede_time * 1e6, python_time * 1e6, ratio, case.goal,
            "ok" if met else "MISS", calls_time * 1e6, calls_time / python_time))
        sys.stdout.flush()
    print()
    print("%d of %d cases meet their goal" % (len(selected) - len(misses), len(selected)))
    for case in misses:
        print("  missed: %s (%s)" % (case.function, case.label))


# --------------------------------------------------------------------------
# Scaling


def expected_fore_calls(desktop):
    """The calls of one foreground report over `desktop`, by the rules of the walk."""
    calls = collections.Counter({"user32_dll.GetTopWindow": 1})
    stopped = None
    for window in desktop.windows:
        calls["win32gui.GetWindowLong"] += 2
        tests = (("win32gui.IsWindow", window.is_window), ("win32gui.IsWindowEnabled", window.enabled),
                 ("win32gui.IsWindowVisible", window.visible))
        candidate = True
        for call, passes in tests:
            calls[call] += 1
            if not passes:
                candidate = False
                break
        candidate = (candidate and not window.style & fakes.WS_MINIMIZE
                     and window.ex_style & fakes.WS_EX_TOPMOST)
        if candidate:
            for call in ("win32process.GetWindowThreadProcessId", "psutil.Process",
                         "psutil.Process().name"):
                calls[call] += 1
            if desktop.processes[window.pid] != "explorer.exe":
                stopped = window
                break
        calls["user32_dll.GetWindow"] += 1
    if stopped is None:
        for call in ("win32gui.GetForegroundWindow", "win32gui.GetWindowText",
                     "win32process.GetWindowThreadProcessId", "psutil.Process",
                     "psutil.Process().name"):
            calls[call] += 1
    else:
        calls["win32gui.GetWindowText"] += 1
    calls["__logger.debug"] += 1
    calls["__logger.echo_msg"] += 1
    return calls


def expected_all_calls(desktop):
    calls = collections.Counter({"win32gui.EnumWindows": 1, "__logger.debug": 1,
                                 "__logger.echo_msg": 1})
    for window in desktop.windows:
        calls["win32gui.GetWindowLong"] += 1
        style = window.style
        if style & fakes.WS_VISIBLE and style & (fakes.WS_MINIMIZE | fakes.WS_MAXIMIZE
                                                 | fakes.WS_THICKFRAME):
            calls["win32gui.GetWindowText"] += 1
            if window.title:
                for call in ("win32process.GetWindowThreadProcessId", "psutil.Process",
                             "psutil.Process().name"):
                    calls[call] += 1
    return calls


def counted_calls(module, function, names):
    result, calls = call_journal(module, function, "", names)
    if result[0] != "return":
        raise SystemExit("%s failed: %r" % (function, result))
    return collections.Counter(who for who, _, _ in calls)


SCALING = (
    ("get_fore_window", fakes.fore_desktop,
     "Z order of N windows, none always on top but the bottom one (another process's), so the "
     "walk passes every window; the others repeat: 2 normal, hidden, disabled, minimised"),
    ("get_all_window", fakes.all_desktop,
     "N windows repeating: titled overlapped, titled minimised, untitled sizable (dropped), "
     "hidden, visible fixed-size dialog"),
)


def scaling(zede, baseline, stage, options):
    sizes = (10, 100, 1000, 10000)
    problems = []
    for function, make_desktop, description in SCALING:
        print("%s: %s" % (function, description))
        header = "%8s %14s %14s %14s %14s %6s" % ("windows", "zede µs/call", "Python µs/call",
                                                  "zede µs/win", "Python µs/win", "ratio")
        print(header)
        print("-" * len(header))
        counts = {}
        for size in sizes:
            stage.reset()
            desktop = make_desktop(size)
            stage.desktop(desktop)
            names = stage.names()
            expected = (expected_fore_calls if function == "get_fore_window"
                        else expected_all_calls)(desktop)
            counts[size] = (expected, counted_calls(zede, function, names),
                            counted_calls(baseline, function, names))
            bind([zede, baseline], names)
            (zede_time, python_time), ratio = best_of(
                timers((zede, baseline), function, "f()"), options.repeat, options.target)
            print("%8d %14.2f %14.2f %14.4f %14.4f %6.2f" % (
                size, zede_time * 1e6, python_time * 1e6, zede_time * 1e6 / size,
                python_time * 1e6 / size, ratio))
            sys.stdout.flush()
        print()
        print("outside calls of one call (expected by the rules; zede and Python counted)")
        calls = sorted(set().union(*[set(c) for triple in counts.values() for c in triple]))
        header = "%-40s" % "call" + "".join("%9d" % size for size in sizes) + "  per window"
        print(header)
        print("-" * len(header))
        for call in calls:
            cells = []
            for size in sizes:
                expected, zede_counts, python_counts = counts[size]
                if expected[call] == zede_counts[call] == python_counts[call]:
                    cells.append("%9d" % expected[call])
                else:
                    cells.append("%9s" % "!")
                    problems.append("%s %s over %d windows: expected %d, zede %d, Python %d" % (
                        function, call, size, expected[call], zede_counts[call],
                        python_counts[call]))
            big, small = sizes[-1], sizes[-2]
            per_window = (counts[big][0][call] - counts[small][0][call]) / float(big - small)
            print("%-40s%s  %10.2f" % (call, "".join(cells), per_window))
        print()
    if problems:
        for problem in problems:
            print("  COUNT MISMATCH " + problem)
        raise SystemExit("outside calls differ from the rules")
    print("every count is the expected one, on both sides")


# --------------------------------------------------------------------------


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scaling", action="store_true",
                        help="get_fore_window and get_all_window over 10 to 10,000 windows")
    parser.add_argument("--repeat", type=int, default=9,
                        help="rounds, each timing every side in %d slices" % SLICES)
    parser.add_argument("--target", type=float, default=0.08,
                        help="seconds of one side's share of a round")
    parser.add_argument("--only", nargs="*", metavar="FUNCTION", help="only these functions")
    parser.add_argument("--c-pywin32", action="store_true",
                        help="win32gui and win32process written in C, as the real ones are, "
                        "instead of Python stand-ins")
    parser.add_argument("--module-dir", help="measure the module built here (default: an "
                        "optimised build made in build/bench/)")
    options = parser.parse_args(argv)

    build(os.path.join(HERE, "native"), NATIVE, ["-DPython_EXECUTABLE=" + sys.executable])
    sys.path.insert(0, NATIVE)
    zede, baseline, module_dir = load_module(options.module_dir)
    stage = Stage(zede, options.c_pywin32)

    print("Python %s on %s" % (sys.version.split()[0], sys.platform))
    print("zede: %s (build type %s)" % (zede.__file__, build_type(module_dir)))
    print("win32gui and win32process: %s" % (
        "written in C (--c-pywin32)" if options.c_pywin32 else "Python stand-ins"))
    empty = min(timeit.repeat("pass", number=1000000, repeat=5)) / 1000000
    print("timing: %d rounds of ~%.2f s per side, in %d slices with the sides taking turns; "
          "an empty loop costs %.3f µs per pass" % (options.repeat, options.target, SLICES,
                                                    empty * 1e6))
    print()
    # Let the machine settle (and its clocks ramp up) before the first case.
    settle = timeit.default_timer() + 1.0
    while timeit.default_timer() < settle:
        pass
    if options.scaling:
        scaling(zede, baseline, stage, options)
    else:
        main_table(zede, baseline, stage, options)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
