"""Cross-checks zvcore's memory and cache figures and its MD5 digest against the system.

Total memory must be MemTotal of /proc/meminfo exactly; available memory must be near
MemAvailable capped by the room under the cgroup v2 and v1 memory limits of this process,
worked out here from the files themselves; the level-2 cache size must be one the system
reports; the digest of a random multi-megabyte file must be md5sum's.

Usage: check_sysinfo.py SYSINFO_TOOL
"""

import glob
import os
import re
import subprocess
import tempfile

from toolcheck import check, finish, run_json as tool

FILE_MISSING = 0xA0000002


def meminfo_kb(key):
    with open("/proc/meminfo") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name == key:
                return int(rest.split()[0])
    raise KeyError(key)


# The two hierarchies that may limit memory: a test on a mountinfo line's filesystem type
# and super options, a test on a /proc/self/cgroup line's id and controllers, and the limit
# and usage files of each folder.
CGROUP_VERSIONS = {
    "v2": (lambda fstype, opts: fstype == "cgroup2",
           lambda hid, controllers: hid == "0" and controllers == "",
           "memory.max", "memory.current"),
    "v1": (lambda fstype, opts: fstype == "cgroup" and "memory" in opts.split(","),
           lambda hid, controllers: "memory" in controllers.split(","),
           "memory.limit_in_bytes", "memory.usage_in_bytes"),
}


def unescape(field):
    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field)


def cgroup_room(version):
    """Smallest limit - usage from this process's cgroup up to the mount, in one hierarchy."""
    is_mount, is_line, limit_file, usage_file = CGROUP_VERSIONS[version]
    mount_point = mount_root = None
    with open("/proc/self/mountinfo") as f:
        for line in f:
            head, _, tail = line.partition(" - ")
            tail = tail.split()
            if tail and is_mount(tail[0], tail[-1]):
                fields = head.split()
                mount_root, mount_point = unescape(fields[3]), unescape(fields[4])
                break
    if mount_point is None:
        return None
    path = None
    with open("/proc/self/cgroup") as f:
        for line in f:
            hid, controllers, rest = line.rstrip("\n").split(":", 2)
            if is_line(hid, controllers):
                path = rest
                break
    if path is None or not (mount_root == "/" or path == mount_root
                            or path.startswith(mount_root + "/")):
        return None
    rel = path if mount_root == "/" else path[len(mount_root):]
    if {".", ".."} & set(rel.split("/")):
        return None  # a cgroup outside the namespace's root is not under the mount
    room = None
    folder = os.path.normpath(mount_point + "/" + rel)
    while os.path.commonpath([folder, mount_point]) == os.path.normpath(mount_point):
        try:
            with open(os.path.join(folder, limit_file)) as f:
                limit = f.read().strip()
            with open(os.path.join(folder, usage_file)) as f:
                usage = int(f.read())
            if limit != "max":
                r = max(int(limit) - usage, 0)
                room = r if room is None else min(room, r)
        except (OSError, ValueError):
            pass
        if os.path.normpath(folder) == os.path.normpath(mount_point):
            break
        folder = os.path.dirname(folder)
    return room


def level2_sizes():
    sizes = set()
    conf = subprocess.run(["getconf", "LEVEL2_CACHE_SIZE"], capture_output=True, text=True)
    if conf.returncode == 0 and conf.stdout.strip().isdigit() and int(conf.stdout) > 0:
        sizes.add(int(conf.stdout.strip()))
    units = {"K": 1024, "M": 1024 * 1024, "G": 1024 ** 3}
    for index in glob.glob("/sys/devices/system/cpu/cpu0/cache/index*"):
        try:
            with open(index + "/level") as f:
                if f.read().strip() != "2":
                    continue
            with open(index + "/size") as f:
                text = f.read().strip()
            sizes.add(int(text[:-1]) * units[text[-1]] if text[-1] in units else int(text))
        except (OSError, ValueError):
            pass
    return sizes


with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "random.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(5 * 1024 * 1024 + 333))
    expected_md5 = subprocess.run(["md5sum", path], capture_output=True, text=True,
                                  check=True).stdout.split()[0]
    d = tool(path)
    check(d["md5status"] == 0 and d["md5"] == expected_md5,
          f"md5 {d['md5status']:#x} {d['md5']} != md5sum {expected_md5}")

    missing = tool(os.path.join(tmp, "missing.bin"))
    check(missing["md5status"] == FILE_MISSING and missing["md5"] == "",
          f"missing file: {missing}")

total = meminfo_kb("MemTotal") * 1024
check(d["total"] == total, f"total {d['total']} != MemTotal {total}")

mem_available = meminfo_kb("MemAvailable") * 1024
rooms = {version: cgroup_room(version) for version in CGROUP_VERSIONS}
expected = min([mem_available] + [r for r in rooms.values() if r is not None])
# Memory use moves between the readings: a quarter, and at least 64 MiB, either way.
tolerance = max(expected // 4, 64 * 1024 * 1024)
check(abs(d["available"] - expected) <= tolerance,
      f"available {d['available']} vs {expected} (MemAvailable {mem_available}, cgroup "
      f"rooms {rooms})")

sizes = level2_sizes()
if sizes:
    check(d["l2"] in sizes, f"level-2 cache {d['l2']} not among {sorted(sizes)}")
else:
    check(d["l2"] == 0, f"level-2 cache {d['l2']} where the system reports none")

print(f"total {d['total']}, available {d['available']} (expected {expected}, MemAvailable "
      f"{mem_available}, cgroup rooms {rooms}), l2 {d['l2']}")
finish("sysinfo matches the system")
