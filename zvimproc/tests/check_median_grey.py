#!/usr/bin/python3
"""The median of camera, moon and coins in 8, 16 and 12 bits must equal scipy's in the
interior and the lower middle of the cut-back window at the border, at radii of 1- and
2-byte counters; the same bytes with one thread and with other stripes."""

from filtercheck import check_median, crop, pictures
from toolcheck import finish

for label, img, bits in pictures(["camera", "moon", "coins"]):
    part = crop(img, 128, 128)
    check_median(label, part, bits, (0, 1, 7, 8))
    check_median(label + " (crop)", crop(img, 72, 80), bits, (25,))

finish("medians of the grey pictures agree with scipy and numpy")
