"""What the Python checks run by CTest share: the program they drive and their verdict.

A check script gets its program's path as its first argument, notes every failed check with
check() and ends with finish(), whose exit status CTest reads.
"""

import json
import os
import subprocess
import sys

TOOL = sys.argv[1] if len(sys.argv) > 1 else ""
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)
    return condition


def run_json(*args, **kwargs):
    """Runs the program; the last line it prints is a JSON object."""
    out = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, check=True,
                         **kwargs)
    return json.loads(out.stdout.strip().splitlines()[-1])


def run_json_lines(*args, **kwargs):
    """Runs the program; every line it prints is a JSON object."""
    out = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True, check=True,
                         **kwargs)
    return [json.loads(line) for line in out.stdout.splitlines() if line.strip()]


def check_cases_on_threads(folder, lines, expected, what="numpy"):
    """Feeds the case lines to the program on one thread and on four; each case's output
    "<folder>/<name>-out-t<threads>.raw" must equal its expected array (name, array pairs),
    and the two runs must give the same bytes."""
    import numpy as np

    for threads in ("1", "4"):
        env = dict(os.environ, OMP_NUM_THREADS=threads)
        subprocess.run([TOOL, folder, "t" + threads], input="\n".join(lines) + "\n",
                       text=True, check=True, env=env)
    for name, want in expected:
        one = np.fromfile(os.path.join(folder, f"{name}-out-t1.raw"), dtype=want.dtype)
        four = np.fromfile(os.path.join(folder, f"{name}-out-t4.raw"), dtype=want.dtype)
        if check(one.size == want.size, f"{name}: size"):
            wrong = np.flatnonzero(one != want.ravel())
            check(wrong.size == 0, f"{name}: {wrong.size} samples differ from {what}"
                  + (f", first at {wrong[0]}: {one[wrong[0]]} != {want.ravel()[wrong[0]]}"
                     if wrong.size else ""))
        check(np.array_equal(one, four), f"{name}: one and four threads differ")


def finish(success_text):
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print(success_text)
    sys.exit(0)
