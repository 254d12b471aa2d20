"""Damaged and hostile image files through zv::CxImage (image_tool.cpp load).

Every file of damagedimages.write_damaged is refused: the huge claims before any pixel memory
is taken (processor time of the load under a second, the process's peak resident size under
200 MB, also under the sanitizers), missing or cut-off pixel data instead of being read as
zeros, each with a log line naming the file; what each header claims is compared with the
figures worked out here from the fixture's fields. Files that the decoders only remark upon load
whole, so do whole files of the layouts whose size bounds differ (progressive JPEG, tiled and
compressed TIFF, ...), and a TIFF written and read again prints nothing on standard error.

Usage: check_damaged_images.py IMAGE_TOOL
"""

import json
import os
import subprocess
import tempfile

import numpy as np

from damagedimages import write_damaged, write_harmless, write_valid
from toolcheck import TOOL, check, finish

OK = 0
UINT8 = 2
PEAK_KB = 200 * 1024


def row(width, bits):
    """A bitmap or BMP row: whole 32-bit words."""
    return (width * bits + 31) // 32 * 4


def ceil_div(a, b):
    return -(-a // b)


BIG = 65500
# name: (bytes of the decoded bitmap, smallest file that holds the claimed pixels)
CLAIMS = {
    # one uncompressed strip from offset 8
    "bomb.tif": (BIG * BIG, 8 + BIG * BIG),
    "overflow.tif": (70000 * 70000, 8 + 70000 * 70000),
    "offset.tif": (16 * 16, (1 << 20) + 16 * 16),
    # grey rows deflated at most 1032:1
    "bomb.png": (BIG * BIG, ceil_div(BIG * BIG, 1032)),
    # decoded as 24-bit colour; 4:2:0 blocks of one bit each at least
    "bomb.jpg": (row(BIG, 24) * BIG,
                 ceil_div(ceil_div(BIG, 8) ** 2 + 2 * ceil_div(ceil_div(BIG, 2), 8) ** 2, 8)),
    "half.jpg": (row(64, 24) * 48, ceil_div(8 * 6 + 2 * 4 * 3, 8)),
    # uncompressed rows from the pixel offset
    "overflow.bmp": (row(0x7FFFFFFF, 24) * 2, 54 + row(0x7FFFFFFF, 24) * 2),
    "offset.bmp": (row(16, 24) * 12, (1 << 20) + row(16, 24) * 12),
    "short.bmp": (row(16, 24) * 12, 54 + row(16, 24) * 12),
}


def load(path):
    out = subprocess.run([TOOL, "load", path, path + ".raw"], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout.strip().splitlines()[-1]), out.stderr


with tempfile.TemporaryDirectory() as folder:
    for name, what in write_damaged(os.path.join(folder, "damaged")).items():
        path = os.path.join(folder, "damaged", name)
        d, err = load(path)
        check(d["status"] != OK, f"{name} ({what}): refused, status {d['status']:#x}")
        check(d["load_cpu_s"] < 1.0, f"{name}: refused in {d['load_cpu_s']} s of processor time")
        check(d["maxrss_kb"] < PEAK_KB, f"{name}: peak resident size {d['maxrss_kb']} kB")
        check(path in err, f"{name}: the log names the file: {err!r}")
        if name in CLAIMS:
            out = subprocess.run([TOOL, "claim", path], capture_output=True, text=True,
                                 check=True)
            c = json.loads(out.stdout.strip().splitlines()[-1])
            check(c["read"] and (c["decoded"], c["min_file"]) == CLAIMS[name],
                  f"{name}: claim {c}, expected {CLAIMS[name]}")

    for name, picture in write_harmless(os.path.join(folder, "harmless")).items():
        path = os.path.join(folder, "harmless", name)
        d, err = load(path)
        if not check(d["status"] == OK and d["copy"] == OK, f"{name}: loads, status {d}"):
            continue
        check((d["type"], d["channels"]) == (UINT8, 1), f"{name}: 8-bit grey {d}")
        got = np.fromfile(path + ".raw", dtype=np.uint8).reshape(picture.shape)
        # buffer rows are the bitmap's own: bottom-up
        check(np.array_equal(got, picture[::-1]), f"{name}: pixels")
        check("ERROR" not in err, f"{name}: no error logged: {err!r}")

    # whole files whose size bounds differ from the simple cases load as before
    for name, (width, height, picture) in write_valid(os.path.join(folder, "valid")).items():
        path = os.path.join(folder, "valid", name)
        d, err = load(path)
        if not check(d["status"] == OK and d["copy"] == OK, f"{name}: loads, status {d}"):
            continue
        check((d["width"], d["height"]) == (width, height), f"{name}: size {d}")
        if picture is not None:
            got = np.fromfile(path + ".raw", dtype=picture.dtype).reshape(picture.shape)
            check(np.array_equal(got, picture[::-1]), f"{name}: pixels")

    picture = np.random.default_rng(5).integers(0, 256, size=(6, 8, 3), dtype=np.uint8)
    raw = os.path.join(folder, "rgb.raw")
    picture.tofile(raw)
    tif = os.path.join(folder, "roundtrip.tif")
    saved = subprocess.run([TOOL, "save", tif, *map(str, (UINT8, 3, 8, 8, 6)), raw],
                           capture_output=True, text=True)
    check(saved.returncode == 0 and json.loads(saved.stdout)["status"] == OK,
          f"TIFF saved: {saved.stdout}")
    check(saved.stderr == "", f"TIFF save prints nothing on standard error: {saved.stderr!r}")
    d, err = load(tif)
    check(d["status"] == OK, f"TIFF loads again: {d}")
    check(err == "", f"TIFF load prints nothing on standard error: {err!r}")

finish("damaged images: refused quickly and clearly; remarks kept off standard error")
