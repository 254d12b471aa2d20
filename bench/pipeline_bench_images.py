"""Writes the inputs of zvcore_pipeline_bench into the folder given as the argument, as raw
samples in row order: skimage's camera (512 x 512 grey) tiled to 2048 x 2048 uint8
(camera_2048.u8), its astronaut (512 x 512 RGB) tiled to 2048 x 2048 x 3 uint8
(astronaut_2048.rgb8), and the astronaut as a 12-bit RGGB mosaic in uint16
(astronaut_rggb12_2048.u16): each pixel keeps the channel its cell position filters,
scaled to 12 bits."""

import os
import sys

import numpy as np
from skimage import data


def main():
    out = os.path.join(sys.argv[1], "pipeline_images")
    os.makedirs(out, exist_ok=True)
    camera = np.tile(data.camera(), (4, 4)).astype(np.uint8)
    camera.tofile(os.path.join(out, "camera_2048.u8"))
    astronaut = np.tile(data.astronaut(), (4, 4, 1)).astype(np.uint8)
    astronaut.tofile(os.path.join(out, "astronaut_2048.rgb8"))
    mosaic = np.empty(astronaut.shape[:2], np.uint16)
    scaled = astronaut.astype(np.uint16) * 16 + 8
    mosaic[0::2, 0::2] = scaled[0::2, 0::2, 0]
    mosaic[0::2, 1::2] = scaled[0::2, 1::2, 1]
    mosaic[1::2, 0::2] = scaled[1::2, 0::2, 1]
    mosaic[1::2, 1::2] = scaled[1::2, 1::2, 2]
    mosaic.tofile(os.path.join(out, "astronaut_rggb12_2048.u16"))


if __name__ == "__main__":
    main()
