#!/usr/bin/python3
"""The median of astronaut's three channels in 8, 16 and 12 bits, channel by channel, as the
grey check; with an alpha channel the picture is refused (no buffer can be made for it)."""

from filtercheck import check_median, crop, pictures, run
from toolcheck import check, finish

for label, img, bits in pictures(["astronaut"]):
    part = crop(img, 128, 128)
    check_median(label, part, bits, (0, 1, 7, 8))
    check_median(label + " (crop)", crop(img, 64, 72), bits, (25,))

for label, img, bits in pictures(["astronaut+alpha"]):
    statuses, _ = run(crop(img, 40, 40), bits, "median", (1,))
    check(statuses == {"1": [0xA0000000, 0xA0000000, 0xA0004313]},
          f"{label}: statuses {statuses}")

finish("medians of astronaut agree with scipy and numpy")
