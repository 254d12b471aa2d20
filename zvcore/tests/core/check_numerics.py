"""Compares zvcore's Savitzky-Golay smoothing and Gaussian fit with scipy.

Smoothing of orders 1 and more must give scipy.signal.savgol_filter(mode='interp') on random
series, and the filter seen through unit impulses must be scipy.signal.savgol_coeffs. The
fit, which integrates the samples instead of iterating, must come near
scipy.optimize.curve_fit: within a few 1e-4 of each parameter on clean, densely sampled
curves, within two percent on coarse or slightly noisy ones.

Usage: check_numerics.py NUMERICS_TOOL
"""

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


# Windows and orders where the normal equations of the fit, in the powers of 0 ... window - 1,
# stay well conditioned; the tolerance follows their conditioning.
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
