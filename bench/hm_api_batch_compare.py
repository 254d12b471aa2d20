#!/usr/bin/python3
"""Runs hm_api_batch_bench as it is and with glibc told to keep freed memory, in turn, and
compares the figures.

"kept" runs with GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:
glibc.malloc.trim_threshold=1073741824: blocks up to 32 MB come from the heap and freed memory
stays there, so that a batch pays for its pages about once (blocks over 32 MB are still mapped
afresh). Both run on two cores (taskset, OMP_NUM_THREADS=2), ROUNDS times each (default 3),
alternately; the medians are printed with what a batch must reach:
  - page faults added per extra picture below two decoded pictures' pages (1,152 at
    1024 x 768, 2,812 at 1600 x 1200);
  - the 50-picture batch at most 1.10 x the kept run's time;
  - peak resident memory of the 20-picture batch within 1.25 x the 5-picture batch's and the
    kept 20-picture batch's.

usage: hm_api_batch_compare.py BENCH [ROUNDS] [--cores=2,3]
"""

import json
import os
import statistics
import subprocess
import sys

KEPT = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=1073741824"
FAULT_LIMITS = {"1024": 1152, "1600": 2812}


def run(bench, kept, cores):
    env = dict(os.environ, OMP_NUM_THREADS="2")
    env.pop("GLIBC_TUNABLES", None)
    if kept:
        env["GLIBC_TUNABLES"] = KEPT
    out = subprocess.run(["taskset", "-c", cores, bench, "--benchmark_format=json"], env=env,
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        size = b["name"].split("/")[1]
        figures[size] = {k: b[k] for k in
                         ("s_per_picture", "faults_per_extra", "rss_short_MB", "rss_long_MB")}
    return figures


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    if not args:
        sys.exit(__doc__)
    bench = args[0]
    rounds = int(args[1]) if len(args) > 1 else 3
    cores = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--cores=")), "2,3")

    runs = {False: [], True: []}
    for r in range(rounds):
        for kept in ((False, True) if r % 2 == 0 else (True, False)):
            runs[kept].append(run(bench, kept, cores))

    def median(kept, size, key):
        return statistics.median(f[size][key] for f in runs[kept])

    print(f"{'':14} {'s/picture':>10} {'faults/extra':>13} {'RSS short MB':>13} "
          f"{'RSS long MB':>12}")
    for size in ("1024", "1600"):
        for kept in (False, True):
            print(f"{size + (' kept' if kept else ''):14} "
                  f"{median(kept, size, 's_per_picture'):10.3f} "
                  f"{median(kept, size, 'faults_per_extra'):13.0f} "
                  f"{median(kept, size, 'rss_short_MB'):13.1f} "
                  f"{median(kept, size, 'rss_long_MB'):12.1f}")

    def verdict(ok):
        return "ok" if ok else "over"

    for size, limit in FAULT_LIMITS.items():
        faults = median(False, size, "faults_per_extra")
        print(f"faults per extra picture, {size}: {faults:.0f} (below {limit}): "
              f"{verdict(faults < limit)}")
    time_ratio = median(False, "1024", "s_per_picture") / median(True, "1024", "s_per_picture")
    print(f"time of the 50-picture batch over the kept run's: {time_ratio:.3f} (at most 1.10): "
          f"{verdict(time_ratio <= 1.10)}")
    growth = median(False, "1600", "rss_long_MB") / median(False, "1600", "rss_short_MB")
    print(f"peak RSS of 20 pictures over 5 pictures: {growth:.3f} (at most 1.25): "
          f"{verdict(growth <= 1.25)}")
    over_kept = median(False, "1600", "rss_long_MB") / median(True, "1600", "rss_long_MB")
    print(f"peak RSS of 20 pictures over the kept run's: {over_kept:.3f} (at most 1.25): "
          f"{verdict(over_kept <= 1.25)}")


if __name__ == "__main__":
    main()
