#!/usr/bin/python3
"""Grey means, weighted means and luma of random images, recomputed with numpy and Python
integers under C's rules: products and sums in the accumulator's width with two's-complement
wrap, integer division truncated toward zero (not floored), double results truncated."""

import pathlib
import subprocess
import tempfile

import numpy as np

from toolcheck import TOOL, check, finish

# ExImageDataType values and the numpy types of their samples.
TYPES = {1: np.int8, 2: np.uint8, 3: np.int16, 4: np.uint16, 5: np.int32, 6: np.uint32,
         7: np.float32, 8: np.float64, 10: np.int64, 11: np.uint64}
# The accumulator of one weighted sample and the type its three are summed in.
ACCUMULATOR = {np.int8: (np.int16, np.int32), np.uint8: (np.uint16, np.uint32),
               np.int16: (np.int32, np.int32), np.uint16: (np.uint32, np.uint32),
               np.int32: (np.int64, np.int64), np.uint32: (np.uint64, np.uint64),
               np.int64: (np.int64, np.int64), np.uint64: (np.uint64, np.uint64)}
# Cell position (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) of R, G1, B, G2.
CELLS = {0: (3, 1, 0, 2), 1: (0, 1, 3, 2), 2: (2, 0, 1, 3), 3: (1, 0, 2, 3)}
WIDTH, HEIGHT = 37, 23

rng = np.random.default_rng(20261214)


def wrap(values, dtype):
    """Python integers to dtype, keeping their low bits as two's complement."""
    info = np.iinfo(dtype)
    span = 1 << info.bits
    low = [int(v) % span for v in values.ravel()]
    if info.min < 0:
        low = [v - span if v > info.max else v for v in low]
    return np.array(low, dtype=dtype).reshape(values.shape)


def ints(values):
    return np.array([int(v) for v in values.ravel()], dtype=object).reshape(values.shape)


def truncated(doubles):
    """C's conversion of doubles to integers: toward zero, exactly."""
    return ints(np.trunc(doubles))


def divided_by_3(sums):
    return np.array([abs(s) // 3 * (1 if s >= 0 else -1) for s in sums.ravel()],
                    dtype=object).reshape(sums.shape)


def random_samples(dtype, shape):
    if np.issubdtype(dtype, np.floating):
        return rng.uniform(-1e6, 1e6, shape).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, shape, dtype=dtype, endpoint=True)


def rgb_of(src, planar, dtype, layout):
    if planar:
        return src[0], src[1], src[2]
    order = (2, 1, 0) if np.dtype(dtype).itemsize == 1 and layout in (0, 1) else (0, 1, 2)
    return tuple(src[:, :, k] for k in order)


def expected_mean(r, g, b, dtype, planar, weights):
    """The grey value of every pixel; weights None for the plain mean."""
    d = [x.astype(np.float64) for x in (r, g, b)]
    if np.issubdtype(dtype, np.floating):
        if weights is None:
            return (((d[0] + d[1]) + d[2]) / 3.0).astype(dtype)
        if planar:
            return (((weights[0] * d[0] + weights[1] * d[1]) + weights[2] * d[2]) / 3.0).astype(dtype)
        p = [x * w for x, w in zip(d, weights)]
        return (((p[0] + p[1]) + p[2]) / 3.0).astype(dtype)
    acc, total = ACCUMULATOR[dtype]
    if weights is not None and planar:
        mean = ((weights[0] * d[0] + weights[1] * d[1]) + weights[2] * d[2]) / 3.0
        return wrap(truncated(mean), dtype)
    if weights is None:
        parts = [ints(x) for x in (r, g, b)]
    else:
        parts = [ints(wrap(truncated(x * w), acc)) for x, w in zip(d, weights)]
    total_sum = ints(wrap(parts[0] + parts[1] + parts[2], total))
    return wrap(divided_by_3(total_sum), dtype)


def expected_luma(src, dtype, planar, layout, grid, channels):
    if channels == 1 and grid in CELLS:
        mono = src[:, :, 0].astype(np.float64)
        h, w = mono.shape[0] // 2, mono.shape[1] // 2
        r, g1, b, g2 = (mono[p // 2::2, p % 2::2][:h, :w] for p in CELLS[grid])
        y = (((g1 + g2) * 0.7152) * 0.5 + r * 0.2126) + b * 0.0722
        return np.trunc(y).astype(dtype)
    if channels == 1:
        return src[:, :, 0]
    r, g, b = (x.astype(np.float64) for x in rgb_of(src, planar, dtype, layout))
    return np.trunc((g * 0.7152 + r * 0.2126) + b * 0.0722).astype(dtype)


def main():
    cases = []  # (name, operation, type, channels, planar, layout, grid, weights)
    shapes = [(3, False), (4, False), (3, True)]
    for type_id in TYPES:
        for channels, planar in shapes:
            layouts = (1, 2) if np.dtype(TYPES[type_id]).itemsize == 1 and not planar else (1,)
            for layout in layouts:
                cases.append(("mean", type_id, channels, planar, layout, 4, None))
                for _ in range(2):
                    weights = tuple(rng.uniform(-2.0, 3.0, 3))
                    cases.append(("weighted", type_id, channels, planar, layout, 4, weights))
    for type_id in (2, 4):
        for channels, planar in shapes:
            for layout in ((1, 2) if type_id == 2 and not planar else (1,)):
                cases.append(("luma", type_id, channels, planar, layout, 4, None))
        for grid in (0, 1, 2, 3, 4, 5):
            cases.append(("luma", type_id, 1, False, 1, grid, None))

    with tempfile.TemporaryDirectory() as folder:
        folder = pathlib.Path(folder)
        lines, sources = [], {}
        for i, (operation, type_id, channels, planar, layout, grid, weights) in enumerate(cases):
            name = f"case{i}"
            dtype = TYPES[type_id]
            shape = (channels, HEIGHT, WIDTH) if planar else (HEIGHT, WIDTH, channels)
            src = random_samples(dtype, shape)
            (folder / f"{name}.in").write_bytes(src.tobytes())
            w = weights or (0.0, 0.0, 0.0)
            lines.append(f"{name} {operation} {type_id} {channels} {int(planar)} {layout} {grid} "
                         f"{WIDTH} {HEIGHT} {w[0]!r} {w[1]!r} {w[2]!r}")
            sources[name] = src
        (folder / "cases.txt").write_text("\n".join(lines) + "\n")
        subprocess.run([TOOL, str(folder)], check=True)

        for (operation, type_id, channels, planar, layout, grid, weights), line in zip(cases, lines):
            name = line.split()[0]
            dtype = TYPES[type_id]
            src = sources[name]
            if operation == "luma":
                expected = expected_luma(src, dtype, planar, layout, grid, channels)
            else:
                expected = expected_mean(*rgb_of(src, planar, dtype, layout), dtype, planar,
                                         weights)
            got = np.frombuffer((folder / f"{name}.out").read_bytes(), dtype=dtype)
            check(got.tobytes() == np.ascontiguousarray(expected).tobytes(),
                  f"{line}: {np.count_nonzero(got != expected.ravel())} samples differ")
    finish(f"{len(cases)} grey and luma cases agree with numpy")


if __name__ == "__main__":
    main()
