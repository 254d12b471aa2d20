"""Compares zvcore's Savitzky-Golay smoothing and Gaussian fit with scipy.

Smoothing of orders 1 and more must give scipy.signal.savgol_filter(mode='interp') on random
series, and the filter seen through unit impulses must be scipy.signal.savgol_coeffs. Long
windows of high order are held to the exact weights, worked out in rational arithmetic. The
fit, which integrates the samples instead of iterating, must come near
scipy.optimize.curve_fit: within a few 1e-4 of each parameter on clean, densely sampled
curves, within two percent on coarse or slightly noisy ones.

Usage: check_numerics.py NUMERICS_TOOL
"""

from fractions import Fraction

import numpy as np
from scipy.optimize import curve_fit
from scipy.signal import savgol_coeffs, savgol_filter

from toolcheck import check, finish, run_json_lines

rng = np.random.default_rng(20240628)


def numbers(values):
    return " ".join(repr(float(v)) for v in values)


def run(jobs):
    """The tool's answers to the jobs, one line each, in one run."""
    results = run_json_lines(input="".join(job + "\n" for job in jobs))
    check(len(results) == len(jobs), f"{len(results)} answers to {len(jobs)} jobs")
    return results


# Windows and orders short and low enough for scipy's own weights to keep their digits.
SHAPES = [(3, 1), (5, 1), (5, 2), (5, 3), (7, 2), (7, 4), (9, 3), (11, 2), (11, 5), (15, 4),
          (21, 3)]
series, impulses = [], []
for window, order in SHAPES:
    for n in (window, window + 1, 3 * window + 4):
        values = rng.normal(0.0, 10.0, n)
        series.append((window, order, values))
    # An impulse in the middle of a series: output[p + h - k] = 1 x weight k.
    impulse = np.zeros(3 * window)
    impulse[window + window // 2] = 1.0
    impulses.append((window, order, impulse))
results = iter(run([f"smooth {w} {o} {numbers(v)}" for w, o, v in series] +
                   [f"smooth {w} {o} {numbers(v)}" for w, o, v in impulses]))

for window, order, values in series:
    result = next(results)
    want = savgol_filter(values, window, order, mode="interp")
    error = np.max(np.abs(np.array(result["output"]) - want)) / np.max(np.abs(want))
    check(result["status"] == 0 and error < 1e-8,
          f"smoothing window {window} order {order} n {values.size}: relative error {error:.3g}")
for window, order, impulse in impulses:
    result = next(results)
    p, h = window + window // 2, window // 2
    got = np.array(result["output"])[p + h - np.arange(window)]
    error = np.max(np.abs(got - savgol_coeffs(window, order, use="dot")))
    check(result["status"] == 0 and error < 1e-10,
          f"centre weights window {window} order {order}: error {error:.3g}")



def inverted(matrix):
    """The inverse of a square matrix of Fractions, by Gauss-Jordan elimination."""
    n = len(matrix)
    rows = [row[:] + [Fraction(int(i == j)) for j in range(n)] for i, row in enumerate(matrix)]
    for col in range(n):
        pivot = next(r for r in range(col, n) if rows[r][col] != 0)
        rows[col], rows[pivot] = rows[pivot], rows[col]
        rows[col] = [v / rows[col][col] for v in rows[col]]
        for r in range(n):
            if r != col and rows[r][col] != 0:
                factor = rows[r][col]
                rows[r] = [v - factor * w for v, w in zip(rows[r], rows[col])]
    return [row[n:] for row in rows]


def exact_weights(window, order):
    """The hat matrix of the least-squares polynomial over window points, exactly: row i
    holds the weights of the fitted value at position i."""
    n = order + 1
    offsets = range(-(window // 2), window - window // 2)
    powers = [[Fraction(t) ** k for k in range(n)] for t in offsets]
    gram = inverted([[sum(p[a] * p[b] for p in powers) for b in range(n)] for a in range(n)])
    solved = [[sum(gram[a][b] * p[b] for b in range(n)) for a in range(n)] for p in powers]
    return np.array([[float(sum(p[a] * s[a] for a in range(n))) for s in solved]
                     for p in powers])


# The exact weights are scipy's where scipy keeps its digits.
for window, order in [(5, 2), (21, 3)]:
    exact = exact_weights(window, order)
    scipy_rows = [savgol_coeffs(window, order, pos=i, use="dot") for i in range(window)]
    check(np.allclose(exact, scipy_rows, rtol=0, atol=1e-11),
          f"exact weights window {window} order {order} differ from savgol_coeffs")

# Long windows of high order. savgol_coeffs itself solves in the powers of the unscaled
# offsets and loses digits at these sizes (1e-6 of the centre weights at window 101 order 6,
# all of them at 201 / 10), so the exact weights stand in for it. An impulse at position k
# of a series one window long gives column k of the hat matrix at every output position:
# the first and last half window through the edge weights, the middle through the centre's.
# Each weight must lie within 1e-9 of its filter's largest weight; the fit reaches 2e-10 at
# 201 / 10.
LONG_SHAPES = [(101, 6), (101, 8), (201, 10)]
long_jobs = []
for window, order in LONG_SHAPES:
    for k in sorted({0, 1, window // 4, window // 2, window - 1}):
        impulse = np.zeros(window)
        impulse[k] = 1.0
        long_jobs.append((window, order, k, impulse))
results = run([f"smooth {w} {o} {numbers(v)}" for w, o, _, v in long_jobs])
exact = {shape: exact_weights(*shape) for shape in LONG_SHAPES}
worst_long = {}
for (window, order, k, _), result in zip(long_jobs, results):
    weights = exact[(window, order)]
    error = np.abs(np.array(result["output"]) - weights[:, k]) / np.abs(weights).max(axis=1)
    worst_long[(window, order)] = max(worst_long.get((window, order), 0.0), error.max())
    check(result["status"] == 0 and error.max() < 1e-9,
          f"weights window {window} order {order} column {k}: relative error {error.max():.3g}"
          f" at position {error.argmax()}")
print("largest relative weight errors of the long windows:",
      ", ".join(f"{w}/{o} {e:.2g}" for (w, o), e in worst_long.items()))


def gauss(x, amplitude, centre, sigma):
    return amplitude * np.exp(-(x - centre) ** 2 / (2 * sigma ** 2))


worst = {}
cases = [
    # (what, x, parameters, noise, tolerance relative to amplitude / sigma)
    ("dense", np.arange(101) * 0.1, (2.0, 5.0, 1.5), 0.0, 1e-3),
    ("dense, off centre", np.linspace(-4.0, 9.0, 261), (0.35, 3.2, 0.8), 0.0, 1e-3),
    ("dense, tall", np.linspace(100.0, 200.0, 401), (5000.0, 140.0, 12.0), 0.0, 1e-3),
    ("coarse", np.arange(11) * 1.0, (2.0, 5.0, 1.5), 0.0, 2e-2),
    ("uneven", np.sort(rng.uniform(0.0, 10.0, 150)), (1.0, 4.5, 1.2), 0.0, 1e-2),
    ("noisy", np.linspace(0.0, 10.0, 201), (2.0, 5.0, 1.5), 0.01, 2e-2),
]
samples = [gauss(x, *params) + rng.normal(0.0, noise * params[0], x.size)
           for _, x, params, noise, _ in cases]
results = run([f"gauss {x.size} {numbers(x)} {numbers(y)}"
               for (_, x, _, _, _), y in zip(cases, samples)])
for (what, x, params, noise, tolerance), y, result in zip(cases, samples, results):
    status = result["status"]
    got = np.array([result["amplitude"], result["centre"], result["sigma"]])
    reference, _ = curve_fit(gauss, x, y, p0=params)
    reference[2] = abs(reference[2])
    scale = np.array([reference[0], reference[2], reference[2]])
    error = np.abs(got - reference) / scale
    worst[what] = error.max()
    check(status == 0 and error.max() < tolerance,
          f"gauss {what}: status {status}, {got} against curve_fit {reference}")

print("largest relative differences from curve_fit:",
      ", ".join(f"{k} {v:.2g}" for k, v in worst.items()))
finish("smoothing agrees with scipy's Savitzky-Golay filter; the Gaussian fit with curve_fit")
