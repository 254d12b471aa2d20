"""What the Python checks run by CTest share: the program they drive and their verdict.

A check script gets its program's path as its first argument, notes every failed check with
check() and ends with finish(), whose exit status CTest reads.
"""

import json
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


def finish(success_text):
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)
    print(success_text)
    sys.exit(0)
