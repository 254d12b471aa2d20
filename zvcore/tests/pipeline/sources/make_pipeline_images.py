"""Writes the images of the pipeline file tests into the folder given as the argument:
mosaic.png, a 64 x 48 16-bit grey image whose samples follow (x * 2039 + y * 4093 + 12345)
mod 65536, and seq/frame_00.png ... frame_09.png, 8 x 6 8-bit grey images whose samples are
20 * n + x + y for frame n."""

import os
import sys

import numpy as np
from PIL import Image


def main():
    out = sys.argv[1]
    y, x = np.mgrid[0:48, 0:64].astype(np.int64)
    mosaic = ((x * 2039 + y * 4093 + 12345) % 65536).astype(np.uint16)
    Image.fromarray(mosaic).save(os.path.join(out, "mosaic.png"))
    # Read back with PIL (which widens 16-bit grey to 32-bit): the file holds these samples.
    back = np.asarray(Image.open(os.path.join(out, "mosaic.png"))).astype(np.int64)
    assert np.array_equal(back, mosaic.astype(np.int64))

    seq = os.path.join(out, "seq")
    os.makedirs(seq, exist_ok=True)
    y, x = np.mgrid[0:6, 0:8]
    for n in range(10):
        frame = (20 * n + x + y).astype(np.uint8)
        Image.fromarray(frame).save(os.path.join(seq, "frame_%02d.png" % n))


if __name__ == "__main__":
    main()
