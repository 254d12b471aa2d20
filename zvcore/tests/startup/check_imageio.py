"""Image files written by PIL load through the framework as the batch run loads them: after
start-up, through the image format manager and the image-file plug-in, rows top-down and
8-bit colour as blue, green, red. Files saved through the manager read back upright.

Usage: check_imageio.py IMAGEIO_TOOL
"""

import os
import tempfile

import numpy as np
from PIL import Image

from toolcheck import TOOL, check, finish, run_json as tool

UINT8, UINT16 = 2, 4


def memory_order(rows):
    """Top-down picture rows -> buffer memory: rows kept, 8-bit colour as B, G, R(, A)."""
    if rows.dtype == np.uint8 and rows.ndim == 3:
        rows = rows[..., [2, 1, 0, 3][: rows.shape[2]]]
    return np.ascontiguousarray(rows)


def load(path, expect_type, picture, tolerance=0):
    raw = path + ".raw"
    d = tool("load", path, raw)
    name = os.path.basename(path)
    check(d["ok"], f"{name}: not loaded {d}")
    if not d["ok"]:
        return
    h, w = picture.shape[:2]
    channels = picture.shape[2] if picture.ndim == 3 else 1
    check((d["width"], d["height"], d["channels"]) == (w, h, channels), f"{name}: shape {d}")
    check(d["type"] == expect_type, f"{name}: type {d['type']}")
    want = memory_order(picture)
    got = np.fromfile(raw, dtype=want.dtype).reshape(want.shape)
    diff = np.abs(got.astype(np.int64) - want.astype(np.int64)).max()
    check(diff <= tolerance, f"{name}: pixels differ by {diff}")


def main():
    rng = np.random.default_rng(20261214)
    with tempfile.TemporaryDirectory() as tmp:
        def p(name):
            return os.path.join(tmp, name)

        # A bright top row and a dark bottom row make a flipped image obvious.
        rgb8 = rng.integers(60, 200, (5, 11, 3), dtype=np.uint8)
        rgb8[0], rgb8[-1] = 255, 0
        grey16 = rng.integers(0, 65536, (7, 6), dtype=np.uint16)
        grey16[0, 0] = 65535
        grey8 = rng.integers(0, 256, (4, 7), dtype=np.uint8)
        rgba8 = rng.integers(0, 256, (3, 5, 4), dtype=np.uint8)

        Image.fromarray(rgb8).save(p("rgb8.png"))
        Image.fromarray(rgba8).save(p("rgba8.png"))
        Image.fromarray(grey16).save(p("grey16.tif"))
        Image.fromarray(rgb8).save(p("rgb8.jpg"), quality=95)
        Image.fromarray(rgb8).save(p("rgb8.bmp"))
        Image.fromarray(grey8).save(p("grey8.bmp"))
        decoded_jpeg = np.asarray(Image.open(p("rgb8.jpg")).convert("RGB"))

        load(p("rgb8.png"), UINT8, rgb8)
        load(p("rgba8.png"), UINT8, rgba8)
        load(p("grey16.tif"), UINT16, grey16)
        load(p("rgb8.jpg"), UINT8, decoded_jpeg, tolerance=1)
        load(p("rgb8.bmp"), UINT8, rgb8)
        load(p("grey8.bmp"), UINT8, grey8)

        # Suffixes are matched without regard to case.
        os.rename(p("grey8.bmp"), p("GREY8.BMP"))
        load(p("GREY8.BMP"), UINT8, grey8)

        # Saved through the manager, files stand upright with their colours in place.
        for source, out, picture in [("rgb8.png", "saved.tif", rgb8),
                                     ("rgb8.png", "saved.png", rgb8),
                                     ("rgb8.bmp", "saved.bmp", rgb8),
                                     ("grey16.tif", "saved16.png", grey16)]:
            d = tool("save", p(source), p(out))
            check(d["ok"], f"save {out}: {d}")
            if d["ok"]:
                back = np.asarray(Image.open(p(out)))
                check(back.shape == picture.shape and np.array_equal(back, picture),
                      f"save {out}: picture differs")

        # No loader for other suffixes: a clear refusal, not a crash.
        with open(p("notes.txt"), "w") as f:
            f.write("1,2,3\n")
        check(not tool("load", p("notes.txt"), p("notes.raw"))["ok"], "txt loaded")

    # Without an application object the program's folder is unknown: nothing is loaded, not
    # even from a working directory full of plug-in files.
    bare = tool("bare", cwd=os.path.dirname(os.path.abspath(TOOL)))
    check(bare["plugins"] == 0, f"plug-ins loaded from the working directory: {bare}")

    finish("all image files matched")


main()
