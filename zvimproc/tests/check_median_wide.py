#!/usr/bin/python3
"""Windows of radius 127 (2-byte counters) and 128 (4-byte counters) on a crop of camera just
as wide as the window, every pixel near a border: compared with counts in summed-area tables.
8 bits at both radii; at 128 also 10 bits in uint16 and 16 bits holding the 10-bit values
plus 30,000, so that the counting reference has at most 1,024 values to go through (2-byte
counters of uint16 images are checked at smaller radii)."""

import numpy as np

from filtercheck import check_median, crop, lower_median_by_counts, pictures
from toolcheck import finish

for label, img, bits in pictures(["camera"]):
    part = crop(img, 258, 257)
    if bits == 8:
        check_median(label, part, bits, (127, 128), lower_median_by_counts)
    elif bits == 12:
        ten = part >> 2
        check_median("camera 10-bit", ten, 10, (128,), lower_median_by_counts)
        check_median("camera 10-bit moved to 16 bits", ten + 30000, 16, (128,),
                     lower_median_by_counts)

finish("wide medians agree with the counting reference")
