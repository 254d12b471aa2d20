"""The delivered program on a real X server: it opens its window, closes on Escape with exit
code 0, and keeps its settings group "Dialog" across runs in the isolated settings file.

Run as: xvfb-run ... python3 check_program.py <Hemtrel>
"""

import configparser
import os
import subprocess
import sys
import tempfile
import time


def xdotool(*args, timeout=60):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=timeout).stdout


def run_once(program, env):
    proc = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    try:
        ids = xdotool("search", "--sync", "--onlyvisible", "--name", "^Quillaine$").split()
        assert ids, "no window titled Quillaine"
        window = ids[0]
        geometry = xdotool("getwindowgeometry", window)
        size = [int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x")]
        assert size[0] >= 600 and size[1] >= 600, geometry
        # Without a window manager the program has to be given the keyboard first.
        for _ in range(50):
            try:
                xdotool("windowfocus", "--sync", window, timeout=5)
                xdotool("key", "--clearmodifiers", "Escape")
            except subprocess.SubprocessError:
                pass
            try:
                proc.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                continue
        output, _ = proc.communicate(timeout=60)
    except BaseException:
        proc.kill()
        print(proc.communicate()[0])
        raise
    assert proc.returncode == 0, f"exit code {proc.returncode}\n{output}"
    return output


def main():
    program = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        env = dict(os.environ)
        env.update({
            "HOME": os.path.join(scratch, "home"),
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
            "XDG_DATA_HOME": os.path.join(scratch, "data"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
        })
        store = os.path.join(scratch, "config", "Zorvane", "Quillaine.conf")

        # First start: nothing stored; the exit writes every key with its default.
        run_once(program, env)
        ini = configparser.ConfigParser()
        ini.optionxform = str
        assert ini.read(store), f"no settings file {store}"
        dialog = ini["Dialog"]
        assert set(dialog) == {"lastInputDir", "lastProtocolDir", "localeName", "logarithmBase",
                               "autoDetectColorDepth"}, dict(dialog)
        assert dialog["logarithmBase"] == "2", dict(dialog)
        assert dialog["autoDetectColorDepth"] == "true", dict(dialog)

        # Values stored meanwhile are read at the next start and written back at its exit.
        dialog["lastInputDir"] = "/data/in/"
        dialog["lastProtocolDir"] = "/data/logs"
        dialog["logarithmBase"] = "10"
        dialog["autoDetectColorDepth"] = "false"
        with open(store, "w") as f:
            ini.write(f, space_around_delimiters=False)
        run_once(program, env)
        again = configparser.ConfigParser()
        again.optionxform = str
        again.read(store)
        assert dict(again["Dialog"]) == dict(dialog), (dict(again["Dialog"]), dict(dialog))
    print("ok")


if __name__ == "__main__":
    main()
