#!/usr/bin/python3
"""End-to-end check of a batch run (worker_tool.cpp drives hm::Worker).

Input images are made here with PIL and tifffile: 8-bit grey and RGB PNG, 16-bit grey and
RGB TIFF and a one-channel 16-bit raw mosaic with 12-bit samples, each series starting with an
asymmetric picture whose top-left corner is bright red on a dark rest, and raw mosaics cropped
by odd left and top margins, whose planes are taken by each photosite's own colour. After a run
the script checks the exact files of every sub-folder, the protocol lines and their order, the
result images (read with PIL: upright, red and blue in place, every pixel equal to the
whole-image gains recomputed here with numpy and stretched onto 0..255 under the mask), the
metadata tag of each format, the MAT variables (scipy.io) and the configuration and project
files (xmllint, ElementTree, and the records the tool read back).

The 8-bit stretch truncates t = (v - min) * 255 / (max - min) toward zero; where t lies within
1e-6 of a whole number the last digits of the gains may tip it, and one level either way is
accepted there only.

Further runs: cancelling in the middle, the series of a run stopped part-way against those of
a whole run, a second start and result while running, deleting a running worker, an
unreadable first image, a symbolic link in place of the sub-folder, links and a pipe under
result names in the sub-folder, a folder whose name ends in a backslash beside one without
it, invalid configurations, a sub-folder holding other entries, an empty input list, a PDG
run over one image, a run without saved outputs, unreadable images in the middle and at the
end of a series, damaged and hostile files among good ones, result files cut short as on a
full disk, and the texts' translation context. The progress updates of the runs are compared
with the values and texts expected per configuration and position.
"""

import json
import math
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import numpy as np
import scipy.io as sio
import tifffile
from PIL import Image

from damagedimages import write_damaged
from entropycheck import entropy, worst_gain_error
from toolcheck import TOOL, check, finish

TOLERANCE = 1e-12
RNG = np.random.default_rng(20260211)
W, H = 8, 6

TIME_LINES = [
    re.compile(r"HM exec time: \d+ms"),
    re.compile(r"Processing time: \d\d:\d\d:\d\d\.\d\d\d"),
    re.compile(r"Elapsed time: \d\d:\d\d:\d\d\.\d\d\d"),
]
# What a calculator itself may add to the protocol.
CALCULATOR_LINES = re.compile(
    r"(Free RAM: \d+ B|RAM required for PDG: \d+ B|Initialization exec time: \d+ms"
    r"|(PIG|PDG|PIE|PIED|PDGE|PDGED) on channel \d+ exec time: \d+ms"
    r"|Calculating (PIE|PIED|PDGE|PDGED) on channel \d+\.\.\.)$")
# What a calculator itself may show as the task text.
CALCULATOR_STEPS = re.compile(r"Calculating (PIG|PDG|PIE|PIED|PDGE|PDGED) on channel \d+\.\.\.")


# --- inputs ------------------------------------------------------------------------------

def red_corner_rgb(bits):
    """Dark picture, distinct values, the top-left 2 x 2 corner bright red."""
    top = (1 << bits) - 1
    img = RNG.integers(0, top // 8, size=(H, W, 3))
    for k, (y, x) in enumerate(((0, 0), (0, 1), (1, 0), (1, 1))):
        img[y, x] = (top - 3 * k, top // 20 + k, top // 40 + 2 * k)
    return img


def red_corner_grey(bits):
    top = (1 << bits) - 1
    img = RNG.integers(0, top // 8, size=(H, W))
    img[0, 0], img[0, 1], img[1, 0], img[1, 1] = top, top - 5, top - 9, top - 14
    return img


def palette_image(shape, bits):
    """Samples from a few levels, so that values repeat."""
    levels = RNG.choice(1 << bits, size=6, replace=False)
    return levels[RNG.integers(0, len(levels), size=shape)]


def write_png(path, arr, mode):
    Image.fromarray(arr.astype(np.uint8), mode).save(path)


def write_tif16(path, arr):
    tifffile.imwrite(path, arr.astype(np.uint16),
                     photometric="rgb" if arr.ndim == 3 else "minisblack")


# --- gains from the definitions ------------------------------------------------------------

def pig_plane(plane, formula, base, alpha):
    """Gains of every pixel (leaving its value out of the histogram), PIE and PIED."""
    values = plane.astype(np.int64).ravel()
    n = values.size
    counts = np.bincount(values)
    before = entropy(counts, n, formula, base, alpha)
    distinct = {}
    for v in np.unique(values):
        changed = counts.copy()
        changed[v] -= 1
        distinct[int(v)] = entropy(changed, n - 1, formula, base, alpha) - before
    gains = np.array([distinct[int(v)] for v in values]).reshape(plane.shape)
    return gains, math.fsum(abs(g) for g in gains.ravel()), math.fsum(
        abs(g) for g in distinct.values())


def pdg_plane(first, second, formula, base, alpha):
    """Gains of every pixel (its first value replaced by its second), PDGE and PDGED."""
    a = first.astype(np.int64).ravel()
    b = second.astype(np.int64).ravel()
    n = a.size
    counts = np.bincount(np.concatenate([a, b]))
    counts_a = np.bincount(a, minlength=counts.size)
    before = entropy(counts_a, n, formula, base, alpha)
    distinct = {}
    for key in set(zip(a.tolist(), b.tolist())):
        changed = counts_a.copy()
        changed[key[0]] -= 1
        changed[key[1]] += 1
        distinct[key] = entropy(changed, n, formula, base, alpha) - before
    gains = np.array([distinct[k] for k in zip(a.tolist(), b.tolist())]).reshape(first.shape)
    return gains, math.fsum(abs(g) for g in gains.ravel()), math.fsum(
        abs(g) for g in distinct.values())


def stretch(plane):
    """(truncated levels, exact t) of the 8-bit stretch over the whole (all-selected) mask."""
    lo, hi = float(plane.min()), float(plane.max())
    if hi == lo:
        return np.zeros(plane.shape, dtype=np.int64), np.zeros(plane.shape)
    t = (plane - lo) * (255.0 / (hi - lo))
    return np.floor(t).astype(np.int64), t


def tips(t):
    """Where the last digits of the gains may tip the truncated level."""
    return np.abs(t - np.round(t)) < 1e-6


def levels_agree(got, want, tipping, where):
    got = got.astype(np.int64)
    diff = np.abs(got - want)
    ok = np.all((diff == 0) | ((diff == 1) & tipping))
    check(ok, f"{where}: 8-bit levels differ at {np.argwhere(~((diff == 0) | ((diff == 1) & tipping)))[:5].tolist()}"
              f"\n got {got.tolist()}\n want {want.tolist()}")


def same_levels(got, plane, where):
    want, t = stretch(plane)
    levels_agree(got, want, tips(t), where)
    return want


PLANES = ("R", "G1", "B", "G2")


def rggb_colours(shape):
    """The colour filter over every photosite of an RGGB mosaic."""
    colours = np.full(shape, "G")
    colours[0::2, 0::2], colours[1::2, 1::2] = "R", "B"
    return colours


def cropped(arr, crop):
    left, top, right, bottom = crop
    return arr[top:arr.shape[0] - bottom, left:arr.shape[1] - right]


def mosaic_sites(colours):
    """The plane of every pixel of a mosaic with these colours: red, blue, and the greens of
    the first (G1) and second (G2) row of the mosaic's 2 x 2 cells."""
    sites = colours.astype("<U2")
    first_row = (np.arange(colours.shape[0]) % 2 == 0)[:, np.newaxis]
    sites[(colours == "G") & first_row] = "G1"
    sites[(colours == "G") & ~first_row] = "G2"
    return sites


def grid_name(sites):
    """The mosaic's grid as named by its first cell: "RGGB", "GRBG", ..."""
    return "".join(s[0] for s in sites[:2, :2].ravel())


def planes_of(img, kind, sites=None):
    """The input planes a calculator sees: (plane, row, column). A mosaic's are R, G1, B, G2
    by the plane of every pixel; without sites it is RGGB."""
    if kind == "raw":
        if sites is None:
            sites = mosaic_sites(rggb_colours(img.shape))
        size = (img.shape[0] // 2, img.shape[1] // 2)
        return np.stack([img[sites == s].reshape(size) for s in PLANES])
    if img.ndim == 3:
        return np.moveaxis(img, 2, 0)
    return img[np.newaxis]


# --- the tool -------------------------------------------------------------------------------

def run(spec, where):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(spec, f)
        path = f.name
    try:
        out = subprocess.run([TOOL, path], capture_output=True, text=True)
    finally:
        os.unlink(path)
    if not check(out.returncode == 0, f"{where}: tool exit {out.returncode}\n{out.stderr[-3000:]}"):
        return None
    return json.loads(out.stdout.strip().splitlines()[-1])


def config(ent, calc=0, formula=0, logbase=2.0, alpha=None, separated=False, pie=True, pied=True,
           ctr=None):
    c = {"entType": ent, "calcType": calc, "formula": formula, "logbase": logbase,
         "calcPIE": pie, "calcPIED": pied, "calcG1G2Separated": separated, "ctrParams": ctr or {}}
    if alpha is not None:
        c["alpha"] = alpha
    return c


def files_in(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else None


def tree(folder):
    """Every file and link below folder, as relative paths."""
    found = set()
    for root, dirs, files in os.walk(folder):
        for name in files + [d for d in dirs if os.path.islink(os.path.join(root, d))]:
            found.add(os.path.relpath(os.path.join(root, name), folder))
    return found


def stem(name):
    base = name.rsplit(".", 1)[0]
    return base.replace(".", "_")


def expected_files(cfg, inputs, fmt, save=True):
    pig = cfg["entType"] in (3, 4)
    out = {"hmsettings.xml"}
    if not save:
        return out
    if pig:
        for f in inputs:
            out |= {f"{stem(f)}_PIG.{fmt}", f"{stem(f)}_PIG.mat"}
        if series_vars(cfg):
            out.add("PIE.mat")
    else:
        for f in inputs[:-1]:
            out |= {f"{stem(f)}_PDG(+).{fmt}", f"{stem(f)}_PDG(-).{fmt}", f"{stem(f)}_PDG.mat"}
        if series_vars(cfg):
            out.add("PDGE.mat")
    return out


def expected_record(cfg, inputs, fmt):
    """processedFiles: input -> [(filename, type, sign)]."""
    rec = {}
    if cfg["entType"] in (3, 4):
        for f in inputs:
            rec[f] = [(f"{stem(f)}_PIG.{fmt}", 0, 0), (f"{stem(f)}_PIG.mat", 1, 0)]
        if series_vars(cfg):
            rec["ALL"] = [("PIE.mat", 2, 0)]
    else:
        for f in inputs[:-1]:
            rec[f] = [(f"{stem(f)}_PDG(+).{fmt}", 0, 1), (f"{stem(f)}_PDG(-).{fmt}", 0, 2),
                      (f"{stem(f)}_PDG.mat", 1, 0)]
        if series_vars(cfg):
            rec["ALL"] = [("PDGE.mat", 3, 0)]
    return rec


def record_files(item):
    return {k: [(f["filename"], f["type"], f["sign"]) for f in v]
            for k, v in item["processedFiles"].items()}


# --- protocol -------------------------------------------------------------------------------

def protocol_matches(lines, expected, where):
    """Lines (calculator lines left out) against expected texts or patterns, in order."""
    lines = [l for l in lines if not CALCULATOR_LINES.match(l)]
    ok = len(lines) == len(expected)
    for got, want in zip(lines, expected):
        ok = ok and (want.fullmatch(got) is not None if hasattr(want, "fullmatch")
                     else got == want)
    check(ok, f"{where}: protocol\n got  {lines}\n want {[getattr(w, 'pattern', w) for w in expected]}")


SERIES = {True: ["Creating PIE.mat...", "Saving PIE...", "Saving PIED..."],
          False: ["Creating PDGE.mat...", "Saving PDGE...", "Saving PDGED..."]}
CALCULATORS = {0: "Whole Image Calculator", 1: "Cross Calculator", 2: "Ellipse Calculator",
               3: "Rectangle Calculator"}


def series_lines(cfg):
    if not (cfg["calcPIE"] or cfg["calcPIED"]):
        return []
    create, sums, dsums = SERIES[cfg["entType"] in (3, 4)]
    return [create] + [sums] * cfg["calcPIE"] + [dsums] * cfg["calcPIED"]


def series_vars(cfg):
    pig = cfg["entType"] in (3, 4)
    return {n for n, on in ((("PIEs" if pig else "PDGEs"), cfg["calcPIE"]),
                            (("PIEDs" if pig else "PDGEDs"), cfg["calcPIED"])) if on}


def check_run_protocol(lines, configs, subdirs, inputs, where):
    """A run in which every image succeeds. The series lines must come after the last
    calculation of their configuration and before the next one starts."""
    series = set(SERIES[True] + SERIES[False])
    expected = []
    for cfg, subdir in zip(configs, subdirs):
        pig = cfg["entType"] in (3, 4)
        expected += [f"Calculation entropy {subdir}",
                     f"Used calculator: {CALCULATORS[cfg['calcType']]}, device: CPU."]
        for f in (inputs if pig else inputs[:-1]):
            expected += [f"Processing {f}...", TIME_LINES[0], "Processing finished", TIME_LINES[1]]
    expected += ["Calculation finished.", TIME_LINES[2]]
    protocol_matches([l for l in lines if l not in series], expected, where)

    starts = [i for i, l in enumerate(lines) if l.startswith("Calculation entropy ")]
    ends = starts[1:] + [next((i for i, l in enumerate(lines) if l == "Calculation finished."),
                              len(lines))]
    for cfg, s, e in zip(configs, starts, ends):
        block = lines[s:e]
        last_calc = max((i for i, l in enumerate(block) if l.startswith("HM exec time")),
                        default=-1)
        want = series_lines(cfg)
        got = [l for l in block if l in series]
        check(got == want, f"{where}: series lines of {block[0]}: {got}, want {want}")
        check(all(block.index(l) > last_calc for l in got),
              f"{where}: series lines after the last calculation of {block[0]}")


def check_progress(result, plan, where):
    """The progress updates of a run against plan: per configuration its sub-folder and the
    files of its positions with their outcome (True: results written). The calculators' own
    task texts are left out."""
    n = len(plan)
    want = []
    total, total_text = 0.0, ""
    for k, (subdir, positions) in enumerate(plan):
        want.append((total, total_text, 0.0, ""))
        total, total_text = 100.0 * k / n, f"Calculation entropy {subdir}"
        want.append((total, total_text, 0.0, ""))
        step = 100.0 / len(positions)
        for i, (name, ok) in enumerate(positions):
            want.append((total, total_text, i * step, f"Processing {name}..."))
            if ok:
                want.append((total, total_text, (i + 0.9) * step,
                             f"Saving output data for image {name}..."))
    want = [(t + task / n, tt, task, kt) for t, tt, task, kt in want]
    got = [tuple(u) for u in result.get("progress", [])
           if not (CALCULATOR_LINES.match(u[3]) or CALCULATOR_STEPS.fullmatch(u[3]))]
    ok = len(got) == len(want) and all(
        g[1] == w[1] and g[3] == w[3] and abs(g[0] - w[0]) < 1e-9 and abs(g[2] - w[2]) < 1e-9
        for g, w in zip(got, want))
    check(ok, f"{where}: progress\n got  {got}\n want {want}")


def all_succeed(configs, subdirs, inputs):
    return [(sub, [(f, True) for f in (inputs if cfg["entType"] in (3, 4) else inputs[:-1])])
            for cfg, sub in zip(configs, subdirs)]


# --- metadata -------------------------------------------------------------------------------

def metadata_text(path, fmt):
    with Image.open(path) as im:
        if fmt == "tif":
            return im.tag_v2.get(270)
        if fmt == "png":
            return im.text.get("HM_DATA")
        if fmt == "jpg":
            c = im.info.get("comment")
            return c.decode("latin-1") if isinstance(c, bytes) else None
    return None


def check_metadata(path, fmt, cfg, input_dir, file1, file2, where):
    if fmt == "bmp":
        check(b"HMImageMetadata" not in open(path, "rb").read(), f"{where}: bmp holds no tag")
        return
    text = metadata_text(path, fmt)
    if not check(isinstance(text, str), f"{where}: metadata tag present"):
        return
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        check(False, f"{where}: metadata parses ({e})")
        return
    check(root.tag == "HMImageMetadata", f"{where}: root {root.tag}")
    first = root.find("inputImage1")
    check(first is not None and first.get("value") == os.path.join(input_dir, file1),
          f"{where}: inputImage1 {first is not None and first.get('value')}")
    second = root.find("inputImage2")
    want2 = os.path.join(input_dir, file2) if file2 else ""
    got2 = "" if second is None else second.get("value", "")
    check(got2 == want2, f"{where}: inputImage2 {got2!r}, want {want2!r}")
    ent = root.find("calcParams/entType")
    check(ent is not None and ent.get("value") == str(cfg["entType"]), f"{where}: entType")
    calc = root.find("calcSettings/calcType")
    check(calc is not None and calc.get("value") == str(cfg["calcType"]), f"{where}: calcType")


# --- result files ---------------------------------------------------------------------------

def read_image(path, channels):
    with Image.open(path) as im:
        return np.array(im.convert("RGB" if channels == 3 else "L"))


def mat_vars(path):
    return {k: v for k, v in sio.loadmat(path).items() if not k.startswith("__")}


def check_gains(got, want, where):
    if not check(got.shape == want.shape, f"{where}: shape {got.shape}, want {want.shape}"):
        return
    worst = worst_gain_error(got.astype(np.float64), want)
    check(worst <= TOLERANCE, f"{where}: gains off by {worst}")


def close(a, b):
    return abs(a - b) <= TOLERANCE * max(1.0, abs(b))


def check_folder(run_def, result, where):
    """Everything a successful run of run_def wrote."""
    folder, inputs, fmt = run_def["dir"], run_def["inputs"], run_def["format"]
    images, kind = run_def["images"], run_def["kind"]
    reverse = run_def["reverse"]
    subdirs = run_def["subdirs"]
    check(result["result"] is True, f"{where}: result true")
    check([r["subdir"] for r in result["records"]] == subdirs,
          f"{where}: records {[r['subdir'] for r in result['records']]}")
    check_run_protocol(result["protocol"], run_def["configs"], subdirs, inputs, where)
    check_progress(result, all_succeed(run_def["configs"], subdirs, inputs), where)
    check(sorted(d for d in os.listdir(folder) if os.path.isdir(os.path.join(folder, d))) ==
          sorted(subdirs), f"{where}: sub-folders {os.listdir(folder)}")

    for cfg, subdir, record in zip(run_def["configs"], subdirs, result["records"]):
        w = f"{where}/{subdir}"
        out = os.path.join(folder, subdir)
        check(set(files_in(out) or []) == expected_files(cfg, inputs, fmt),
              f"{w}: files {files_in(out)}")
        want_record = expected_record(cfg, inputs, fmt)
        check(record_files(record["item"]) == want_record, f"{w}: record {record['item']}")
        check(all(f["md5sum"] == "" for v in record["item"]["processedFiles"].values()
                  for f in v), f"{w}: empty checksums")
        check_settings_file(os.path.join(out, "hmsettings.xml"), cfg, want_record, w)
        if cfg["calcType"] != 0:
            continue  # only the whole-image results are recomputed here
        check_results(cfg, out, inputs, fmt, images, kind, reverse, run_def, w)


def check_results(cfg, out, inputs, fmt, images, kind, reverse, run_def, where):
    pig = cfg["entType"] in (3, 4)
    f, b, a = cfg["formula"], cfg["logbase"], cfg.get("alpha", 0.0)
    sums, dsums = [], []
    pairs = [(i, None) for i in range(len(inputs))] if pig else \
        [(i, i + 1) for i in range(len(inputs) - 1)]
    sites = run_def.get("sites")
    if kind == "raw" and sites is None:
        sites = mosaic_sites(rggb_colours(images[0].shape))
    for i, j in pairs:
        w = f"{where}/{inputs[i]}"
        first = planes_of(images[i], kind, sites)
        if pig:
            per = [pig_plane(p, f, b, a) for p in first]
        else:
            second = planes_of(images[j], kind, sites)
            per = [pdg_plane(p, q, f, b, a) for p, q in zip(first, second)]
        gains = np.stack([g for g, _, _ in per])
        sums.append([s for _, s, _ in per])
        dsums.append([d for _, _, d in per])
        name = f"{stem(inputs[i])}_{'PIG' if pig else 'PDG'}"

        # MAT file of the image
        var = "PIG" if pig else "PDG"
        mat = mat_vars(os.path.join(out, name + ".mat"))
        names = ([f"{var}_channel_{s}" for s in PLANES] if kind == "raw"
                 else [f"{var}_channel_{k + 1}" for k in range(len(gains))])
        want_vars = set(names)
        mosaic_var = f"{var}_{grid_name(sites)}" if kind == "raw" else None
        if run_def.get("bayer"):
            want_vars.add(mosaic_var)
        if pig:
            want_vars |= {n for n, on in (("PIE", cfg["calcPIE"]), ("PIED", cfg["calcPIED"]))
                          if on}
        check(set(mat) == want_vars, f"{w}: MAT variables {sorted(mat)}, want {sorted(want_vars)}")
        for k, n in enumerate(names):
            if n in mat:
                check_gains(mat[n], gains[k][::-1] if reverse else gains[k], f"{w} {n}")
        if run_def.get("bayer") and mosaic_var in mat:
            mosaic = np.zeros(sites.shape)
            for k, s in enumerate(PLANES):
                mosaic[sites == s] = gains[k].ravel()
            check_gains(mat[mosaic_var], mosaic[::-1] if reverse else mosaic, f"{w} mosaic")
        for key, want in (("PIE", sums[-1]), ("PIED", dsums[-1])):
            if pig and key in mat:
                check(mat[key].shape == (1, len(gains)) and
                      all(close(mat[key][0, k], want[k]) for k in range(len(gains))),
                      f"{w}: {key} {mat[key]}, want {want}")

        # result images
        file2 = None if pig else inputs[j]
        parts = [(name, gains)] if pig else [
            (name + "(+)", np.maximum(gains, 0.0)), (name + "(-)", np.maximum(-gains, 0.0))]
        for part, planes in parts:
            path = os.path.join(out, f"{part}.{fmt}")
            check_metadata(path, fmt, cfg, run_def["dir"], inputs[i], file2, f"{w} {part}")
            colour = len(planes) > 1
            img = read_image(path, 3 if colour else 1)
            check(img.shape[:2] == planes.shape[1:], f"{w} {part}: size {img.shape}")
            if fmt == "jpg" or img.shape[:2] != planes.shape[1:]:
                continue
            if kind == "raw":
                same_levels(img[..., 0], planes[0], f"{w} {part} red")
                same_levels(img[..., 2], planes[2], f"{w} {part} blue")
                (g1, t1), (g2, t2) = stretch(planes[1]), stretch(planes[3])
                levels_agree(img[..., 1], (g1 + g2) >> 1, tips(t1) | tips(t2),
                             f"{w} {part} green of the two greens")
            elif colour:
                for k, c in enumerate(("red", "green", "blue")):
                    same_levels(img[..., k], planes[k], f"{w} {part} {c}")
            else:
                same_levels(img, planes[0], f"{w} {part}")

    if not series_vars(cfg):
        return
    series = mat_vars(os.path.join(out, "PIE.mat" if pig else "PDGE.mat"))
    keys = ("PIEs", "PIEDs") if pig else ("PDGEs", "PDGEDs")
    check(set(series) == series_vars(cfg), f"{where}: series variables {sorted(series)}")
    for key, want in zip(keys, (sums, dsums)):
        if key not in series_vars(cfg):
            continue
        got = series.get(key)
        want = np.array(want)
        ok = got is not None and got.shape == want.shape and all(
            close(g, e) for g, e in zip(got.ravel(), want.ravel()))
        check(ok, f"{where}: {key} {got}, want {want}")


def xmllint(path, where):
    out = subprocess.run(["/usr/bin/xmllint", "--noout", path], capture_output=True, text=True)
    check(out.returncode == 0, f"{where}: xmllint {out.stderr}")


def check_settings_file(path, cfg, want_record, where):
    xmllint(path, where)
    root = ET.parse(path).getroot()
    order = ["preprocessing", "calcParams", "calcSettings", "postprocessing", "pixelSizeInMicrons"]
    if want_record:
        order.append("processedFiles")
    check(root.tag == "hm_settings" and [c.tag for c in root] == order,
          f"{where}: hmsettings.xml elements {[c.tag for c in root]}")
    check(root.find("calcParams/entType").get("value") == str(cfg["entType"]),
          f"{where}: hmsettings.xml entType")
    got = {}
    for item in root.iter("processedItem"):
        got[item.get("inputFile")] = [(f.get("filename"), int(f.get("type")), int(f.get("sign")))
                                      for f in item.iter("fileItem")]
    keys = [item.get("inputFile") for item in root.iter("processedItem")]
    check(got == want_record and keys == sorted(keys),
          f"{where}: hmsettings.xml files {got}")


def check_project(run_def, result, where):
    folder = run_def["dir"]
    path = os.path.join(folder, "hmproj.xml")
    project = result.get("project", {})
    check(project.get("saved") is True and os.path.isfile(path), f"{where}: project saved")
    if not os.path.isfile(path):
        return
    xmllint(path, where)
    root = ET.parse(path).getroot()
    check(root.tag == "hm_project" and root.get("version") == "2.2", f"{where}: hm_project 2.2")
    names = [e.get("filename") for e in root.iter("inputFile")]
    check(names == sorted(run_def["inputs"]), f"{where}: hmproj.xml inputs {names}")
    subdirs = [e.get("value") for e in root.iter("subdir")]
    check(subdirs == run_def["subdirs"], f"{where}: hmproj.xml outputs {subdirs}")
    check(project.get("loaded") is True and project.get("error") == "",
          f"{where}: project opened again ({project.get('error')})")
    check(project.get("inputImages") == [[n, ""] for n in sorted(run_def["inputs"])],
          f"{where}: project inputs {project.get('inputImages')}")
    items = project.get("items", [])
    check([i["subdir"] for i in items] == run_def["subdirs"], f"{where}: project items")
    for item, cfg in zip(items, run_def["configs"]):
        want = expected_record(cfg, run_def["inputs"], run_def["format"])
        check(record_files(item["item"]) == want, f"{where}: project item {item['subdir']}")
        check(item["item"]["calcParams"]["entType"] == cfg["entType"] and
              item["item"]["calcSettings"]["calcType"] == cfg["calcType"],
              f"{where}: project item {item['subdir']} configuration")
    for loaded, cfg in zip(result.get("loadedItems", []), run_def["configs"]):
        want = expected_record(cfg, run_def["inputs"], run_def["format"])
        check(loaded["ok"] and record_files(loaded["item"]) == want,
              f"{where}: hmsettings.xml read back for {loaded['subdir']} ({loaded['error']})")
        lp = loaded["item"]["calcParams"]
        check(lp["entType"] == cfg["entType"] and lp["formula"] == cfg["formula"] and
              lp["calcPIE"] == cfg["calcPIE"] and
              lp["calcG1G2Separated"] == cfg["calcG1G2Separated"] and
              lp["logbase"] == cfg["logbase"],
              f"{where}: read-back parameters of {loaded['subdir']}: {lp}")


# --- the main runs --------------------------------------------------------------------------

def main_runs(base):
    e = math.e
    runs = []

    grey8 = [red_corner_grey(8), palette_image((H, W), 8), palette_image((H, W), 8)]
    runs.append(dict(name="grey8", inputs=["a.png", "b.png", "c.1.png"], images=grey8,
                     write=lambda p, a: write_png(p, a, "L"), kind="grey", format="tif",
                     reverse=True, pre={"colorBitDepth": 8},
                     configs=[config(4), config(8),
                              config(4, calc=3, ctr={"hw": 1, "hh": 1})],
                     subdirs=["PIG_Gray-Whole-(1.0000)", "PDG_Gray-Whole-(1.0000)",
                              "PIG_Gray-Rect(3x3)-(1.0000)"],
                     project=True))

    rgb8 = [red_corner_rgb(8), palette_image((H, W, 3), 8), palette_image((H, W, 3), 8)]
    runs.append(dict(name="rgb8", inputs=["a.png", "b.png", "c.png"], images=rgb8,
                     write=lambda p, a: write_png(p, a, "RGB"), kind="rgb", format="png",
                     reverse=False, pre={"colorBitDepth": 8},
                     configs=[config(3, logbase=e), config(9, pied=False)],
                     subdirs=["PIG_RGB-Whole-(1.0000)", "PDG_RGB-Whole-(1.0000)"]))

    # 16-bit grey scaled to 10 bits: the calculators see the samples shifted right by 6.
    grey16 = [red_corner_grey(16), palette_image((H, W), 16), palette_image((H, W), 16)]
    runs.append(dict(name="grey16", inputs=["a.tif", "b.tif"], images=grey16[:2],
                     seen=[g >> 6 for g in grey16[:2]],
                     write=write_tif16, kind="grey", format="jpg", reverse=True,
                     pre={"colorBitDepth": 16, "scaledColorBitDepth": 10},
                     configs=[config(4, formula=1, alpha=2.0, logbase=e), config(8)],
                     subdirs=["PIG_Gray-Whole-(2.0000)", "PDG_Gray-Whole-(1.0000)"]))

    rgb16 = [red_corner_rgb(16), palette_image((H, W, 3), 16)]
    runs.append(dict(name="rgb16", inputs=["a.tif", "b.tif"], images=rgb16, write=write_tif16,
                     kind="rgb", format="bmp", reverse=True, pre={"colorBitDepth": 16},
                     configs=[config(3), config(9)],
                     subdirs=["PIG_RGB-Whole-(1.0000)", "PDG_RGB-Whole-(1.0000)"]))

    # A 12-bit RGGB mosaic in 16-bit samples; the top-left cell's red is bright.
    raw = []
    for k in range(2):
        m = RNG.integers(0, 300, size=(2 * H, 2 * W)) if k == 0 else \
            palette_image((2 * H, 2 * W), 12)
        if k == 0:
            m[0, 0], m[0, 2], m[2, 0] = 4095, 4000, 3900
        raw.append(m)
    runs.append(dict(name="raw", inputs=["a.tif", "b.tif"], images=raw, write=write_tif16,
                     kind="raw", format="tif", reverse=True, bayer=True,
                     pre={"colorBitDepth": 16, "imageType": 1, "bayerGrid": 1},
                     configs=[config(3, separated=True)],
                     subdirs=["PIG_RGB-Whole-(1.0000)"]))

    # The same kind of mosaic under the grey entropy types is taken whole, as one grey plane.
    raw_grey = [RNG.integers(0, 300, size=(2 * H, 2 * W)), palette_image((2 * H, 2 * W), 12)]
    raw_grey[0][0, 0] = 4095
    runs.append(dict(name="rawgrey", inputs=["a.tif", "b.tif"], images=raw_grey,
                     write=write_tif16, kind="grey", format="tif", reverse=True,
                     pre={"colorBitDepth": 16, "imageType": 1, "bayerGrid": 1},
                     configs=[config(4), config(8)],
                     subdirs=["PIG_Gray-Whole-(1.0000)", "PDG_Gray-Whole-(1.0000)"]))

    # Mosaics cropped by odd margins start their cells on another photosite; every plane
    # still holds its own photosites. The four kinds of an RGGB mosaic take values of their
    # own, in ranges of their own, so no plane's gains pass for another's.
    rng = np.random.default_rng(20260512)
    colours = rggb_colours((16, 12))
    kinds = mosaic_sites(colours)
    for crop in ([1, 0, 1, 0], [0, 1, 0, 1], [3, 1, 1, 3]):
        m = np.zeros(colours.shape, dtype=np.int64)
        for k, s in enumerate(PLANES):
            at = kinds == s
            m[at] = 1000 * k + 7 * rng.integers(0, 3 + 2 * k, size=np.count_nonzero(at))
        runs.append(dict(name="rawcrop{}{}{}{}".format(*crop), inputs=["a.tif"], images=[m],
                         seen=[cropped(m, crop)],
                         sites=mosaic_sites(cropped(colours, crop)),
                         write=write_tif16, kind="raw", format="tif", reverse=True, bayer=True,
                         pre={"colorBitDepth": 16, "imageType": 1, "bayerGrid": 1,
                              "crop": crop},
                         configs=[config(3, separated=True)],
                         subdirs=["PIG_RGB-Whole-(1.0000)"]))

    for r in runs:
        folder = os.path.join(base, r["name"])
        os.mkdir(folder)
        for name, img in zip(r["inputs"], r["images"]):
            r["write"](os.path.join(folder, name), img)
        r["dir"] = folder
        if "seen" in r:
            r["images"] = r["seen"]
        spec = {"inputDir": folder, "inputFiles": r["inputs"], "preprocessing": r["pre"],
                "configurations": r["configs"], "outputFormat": r["format"],
                "reverseMatRows": r["reverse"], "exportMatChannelsBayer": bool(r.get("bayer")),
                "project": bool(r.get("project")), "loadItems": True}
        result = run(spec, r["name"])
        if result is None:
            continue
        check_folder(r, result, r["name"])
        for loaded, cfg in zip(result.get("loadedItems", []), r["configs"]):
            want = expected_record(cfg, r["inputs"], r["format"])
            check(loaded["ok"] and record_files(loaded["item"]) == want,
                  f"{r['name']}: {loaded['subdir']} read back ({loaded['error']})")
        if r.get("project"):
            check_project(r, result, r["name"])


# --- further runs ---------------------------------------------------------------------------

def grey_folder(base, name, inputs=("a.png", "b.png", "c.png")):
    folder = os.path.join(base, name)
    os.mkdir(folder)
    for i, f in enumerate(inputs):
        img = red_corner_grey(8) if i == 0 else palette_image((H, W), 8)
        write_png(os.path.join(folder, f), img, "L")
    return folder


def touch(path, data=b"old"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def spec_for(folder, inputs, configs, **extra):
    s = {"inputDir": folder, "inputFiles": list(inputs), "preprocessing": {"colorBitDepth": 8},
         "configurations": configs, "outputFormat": "tif"}
    s.update(extra)
    return s


PIG_WHOLE, PDG_WHOLE = "PIG_Gray-Whole-(1.0000)", "PDG_Gray-Whole-(1.0000)"
PIG_RECT = "PIG_Gray-Rect(3x3)-(1.0000)"
INPUTS = ["a.png", "b.png", "c.png"]


def cancelling(base):
    folder = grey_folder(base, "cancel")
    touch(os.path.join(folder, PIG_RECT, "old.tif"))
    configs = [config(4), config(8), config(4, calc=3, ctr={"hw": 1, "hh": 1})]
    result = run(spec_for(folder, INPUTS, configs, hook={
        "line": "Processing b.png...", "occurrence": 2, "action": "cancel"}), "cancel")
    if result is None:
        return
    check(result["result"] is True, "cancel: result true")
    check([r["subdir"] for r in result["records"]] == [PIG_WHOLE, PDG_WHOLE],
          f"cancel: records {[r['subdir'] for r in result['records']]}")
    check(set(files_in(os.path.join(folder, PIG_WHOLE)) or []) ==
          expected_files(configs[0], INPUTS, "tif"), "cancel: first configuration complete")
    # Only the pair a, b was finished.
    check(set(files_in(os.path.join(folder, PDG_WHOLE)) or []) ==
          expected_files(configs[1], INPUTS[:2], "tif"),
          f"cancel: interrupted configuration holds {files_in(os.path.join(folder, PDG_WHOLE))}")
    if len(result["records"]) == 2:
        want = expected_record(configs[1], INPUTS[:2], "tif")
        check(record_files(result["records"][1]["item"]) == want,
              f"cancel: interrupted record {result['records'][1]['item']['processedFiles']}")
        check_settings_file(os.path.join(folder, PDG_WHOLE, "hmsettings.xml"), configs[1], want,
                            "cancel")
    check(files_in(os.path.join(folder, PIG_RECT)) == ["old.tif"], "cancel: later untouched")
    lines = result["protocol"]
    check(lines[-2:-1] == ["Calculation finished."], f"cancel: closing lines {lines[-2:]}")
    check(not any(l.startswith("Calculation entropy " + PIG_RECT) for l in lines),
          "cancel: later configuration not started")


def stopped_series(base):
    """Stopped while the fourth of six images is read: the series file still holds the rows of
    the positions finished before, bit for bit as a run that was not stopped writes them, in a
    table of the same shape, and NaN in the rows of the positions not reached; the record lists
    the finished inputs and the series file."""
    names = ["a.png", "b.png", "c.png", "d.png", "e.png", "f.png"]
    # Few levels, so that a window holds repeated values and PIED differs from PIE.
    images = [palette_image((64, 64), 8) for _ in names]
    whole, stopped = os.path.join(base, "series-whole"), os.path.join(base, "series-stopped")
    for folder in (whole, stopped):
        os.mkdir(folder)
        for name, img in zip(names, images):
            write_png(os.path.join(folder, name), img, "L")
    rect = {"hw": 2, "hh": 2}
    # (configuration, sub-folder, positions, positions finished before d.png is read): a pair
    # position is its first image, so the pair c, d is finished and d, e is not.
    cases = [(config(4, calc=3, ctr=rect), "PIG_Gray-Rect(5x5)-(1.0000)", 6, 3),
             (config(8, calc=3, ctr=rect), "PDG_Gray-Rect(5x5)-(1.0000)", 5, 3)]
    full = run(spec_for(whole, names, [c[0] for c in cases]), "stopped series: whole run")
    if full is None or not check(full["result"] is True, "stopped series: whole run succeeds"):
        return
    for cfg, sub, positions, done in cases:
        where = f"stopped series {sub}"
        result = run(spec_for(stopped, names, [cfg], hook={
            "line": "Processing d.png...", "occurrence": 1, "action": "cancel"}), where)
        if result is None:
            continue
        check(result["result"] is True and [r["subdir"] for r in result["records"]] == [sub],
              f"{where}: records {[r['subdir'] for r in result['records']]}")
        pig = cfg["entType"] in (3, 4)
        # The inputs whose results were written; a pair also needs its second image.
        finished = names[:done] if pig else names[:done + 1]
        out = os.path.join(stopped, sub)
        check(set(files_in(out) or []) == expected_files(cfg, finished, "tif"),
              f"{where}: files {files_in(out)}")
        want_record = expected_record(cfg, finished, "tif")
        if result["records"]:
            check(record_files(result["records"][0]["item"]) == want_record,
                  f"{where}: record {result['records'][0]['item']['processedFiles']}")
        check_settings_file(os.path.join(out, "hmsettings.xml"), cfg, want_record, where)

        series_name = "PIE.mat" if pig else "PDGE.mat"
        if not check(os.path.isfile(os.path.join(out, series_name)), f"{where}: no {series_name}"):
            continue
        got = mat_vars(os.path.join(out, series_name))
        want = mat_vars(os.path.join(whole, sub, series_name))
        check(set(got) == set(want) == series_vars(cfg),
              f"{where}: series variables {sorted(got)}, whole run {sorted(want)}")
        for key in sorted(series_vars(cfg) & set(got) & set(want)):
            g, w = got[key], want[key]
            if not check(g.shape == w.shape == (positions, 1),
                         f"{where}: {key} shape {g.shape}, whole run {w.shape}"):
                continue
            check(np.all(np.isfinite(w)), f"{where}: whole run {key} {w.ravel()}")
            check(np.array_equal(g[:done].view(np.uint64), w[:done].view(np.uint64)),
                  f"{where}: {key} finished rows {g[:done].ravel()}, whole run {w[:done].ravel()}")
            check(np.all(np.isnan(g[done:])),
                  f"{where}: {key} rows not reached {g[done:].ravel()}")


def probing(base):
    folder = grey_folder(base, "probe")
    result = run(spec_for(folder, INPUTS, [config(4)],
                          hook={"line": "Processing a.png...", "action": "probe"},
                          probeParams=spec_for(folder, INPUTS, [config(8)])), "probe")
    if result is None:
        return
    probe = result.get("probe", {})
    check(probe.get("held") is True, "probe: the run was held")
    check(probe.get("result") is False and probe.get("untouched") is True,
          f"probe: result while running {probe}")
    check(result["result"] is True and [r["subdir"] for r in result["records"]] == [PIG_WHOLE],
          "probe: the first run's records only")
    check(files_in(os.path.join(folder, PDG_WHOLE)) is None, "probe: second start ignored")


def destroying(base):
    folder = grey_folder(base, "destroy")
    result = run(spec_for(folder, INPUTS, [config(4), config(8)],
                          hook={"line": "Processing b.png...", "action": "destroy"}), "destroy")
    if result is not None:
        check(result.get("destroyed") is True, "destroy: worker deleted while running")


def unreadable_first(base):
    folder = grey_folder(base, "unreadable")
    touch(os.path.join(folder, "a.png"), b"this is no picture")
    sub = os.path.join(folder, PIG_WHOLE)
    touch(os.path.join(sub, "a_PIG.tif"), b"earlier result")
    touch(os.path.join(sub, "hmsettings.xml"), b"<hm_settings/>")
    result = run(spec_for(folder, INPUTS, [config(4)]), "unreadable")
    if result is None:
        return
    check(result["result"] is False and result["records"] == [], "unreadable: failure")
    check("Cannot read the format of input images." in result["protocol"],
          f"unreadable: message {result['protocol']}")
    check(result["protocol"][-2] == "Calculation finished with errors.", "unreadable: closing")
    check(files_in(sub) == ["a_PIG.tif", "hmsettings.xml"] and
          open(os.path.join(sub, "a_PIG.tif"), "rb").read() == b"earlier result",
          f"unreadable: earlier results stay {files_in(sub)}")


def linked_subfolder(base):
    folder = grey_folder(base, "linked")
    elsewhere = os.path.join(base, "elsewhere")
    touch(os.path.join(elsewhere, "x.tif"))
    os.symlink(elsewhere, os.path.join(folder, PIG_WHOLE))
    result = run(spec_for(folder, INPUTS, [config(4)]), "linked")
    if result is None:
        return
    check(files_in(elsewhere) == ["x.tif"], f"linked: linked folder kept {files_in(elsewhere)}")
    check(result["result"] is False and result["records"] == [], "linked: refused")
    check(any(l.startswith("Cannot use the output folder ") for l in result["protocol"]),
          f"linked: message {result['protocol']}")


def linked_results(base):
    """Links of every kind and a pipe under result names in the sub-folder: the run removes
    them and writes its own files; what they name outside stays as it was."""
    folder = grey_folder(base, "links", ["a.png", "b.png"])
    sub = os.path.join(folder, PIG_WHOLE)
    outside = os.path.join(base, "outside")
    touch(os.path.join(outside, "keep.tif"), b"outside")
    os.mkdir(os.path.join(outside, "tree"))
    os.mkfifo(os.path.join(outside, "pipe"))
    os.makedirs(sub)
    os.mkfifo(os.path.join(sub, "b_PIG.tif"))
    # Readers keep a faulty writer from waiting on a pipe and show what it wrote.
    readers = [os.open(p, os.O_RDONLY | os.O_NONBLOCK)
               for p in (os.path.join(outside, "pipe"), os.path.join(sub, "b_PIG.tif"))]
    # No pipe under a MAT name: the MAT writer reads its file back and would wait on it.
    for name, target in (("a_PIG.tif", os.path.join(outside, "pipe")),
                         ("a_PIG.mat", os.path.join(outside, "tree")),
                         ("PIE.mat", os.path.join(outside, "gone.mat")),
                         ("hmsettings.xml", os.path.join(outside, "keep.tif")),
                         ("b_PIG.mat", "/dev/null")):
        os.symlink(target, os.path.join(sub, name))
    try:
        result = run(spec_for(folder, ["a.png", "b.png"], [config(4)]), "links")
        written = []
        for fd in readers:
            try:
                written.append(os.read(fd, 1))
            except BlockingIOError:
                written.append(b"")
    finally:
        for fd in readers:
            os.close(fd)
    check(written == [b"", b""], f"links: bytes written into a pipe {written}")
    check(files_in(outside) == ["keep.tif", "pipe", "tree"], f"links: outside {files_in(outside)}")
    check(open(os.path.join(outside, "keep.tif"), "rb").read() == b"outside",
          "links: linked file unchanged")
    check(files_in(os.path.join(outside, "tree")) == [], "links: linked folder unchanged")
    if result is None:
        return
    check(result["result"] is True, "links: result true")
    entries = files_in(sub) or []
    check(set(entries) == expected_files(config(4), ["a.png", "b.png"], "tif") and
          not any(os.path.islink(os.path.join(sub, n)) for n in entries) and
          all(os.path.isfile(os.path.join(sub, n)) for n in entries),
          f"links: the sub-folder holds {entries}")


def backslash_folder(base):
    """The folder "bs\\" beside "bs" is one of its own: the run reads its images and writes
    into it, its records and project file lie in it and the depth scan reads it, never "bs"."""
    own, sibling = os.path.join(base, "bs\\"), os.path.join(base, "bs")
    os.mkdir(own)
    os.mkdir(sibling)
    images = [red_corner_grey(8), palette_image((H, W), 8)]
    inputs = INPUTS[:2]
    for name, img in zip(inputs, images):
        write_png(os.path.join(own, name), img, "L")
        Image.fromarray(palette_image((H, W), 16).astype(np.uint16)).save(
            os.path.join(sibling, name))
    run_def = dict(dir=own, inputs=inputs, images=images, kind="grey", format="tif",
                   reverse=True, configs=[config(4)], subdirs=[PIG_WHOLE])
    result = run(spec_for(own, inputs, run_def["configs"], project=True, loadItems=True,
                          scanDepth=True), "backslash")
    if result is None:
        return
    check_folder(run_def, result, "backslash")
    check_project(run_def, result, "backslash")
    check(result.get("depth") == 8, f"backslash: depth scan read {result.get('depth')} bits")
    check(files_in(sibling) == inputs, f"backslash: sibling holds {files_in(sibling)}")
    check(sorted(n for n in os.listdir(base) if n.startswith("bs")) == ["bs", "bs\\"],
          f"backslash: beside the folders {sorted(os.listdir(base))}")


def invalid_configurations(base):
    folder = grey_folder(base, "invalid")
    touch(os.path.join(folder, "keep.tif"))
    for name in ("Whole-(1.0000)", "PIG_Gray--(1.0000)", "PIG_Gray-(1.0000)", "(1.0000)"):
        touch(os.path.join(folder, name, "old.tif"))
    before = tree(folder)
    for ent, calc, formula in ((5, 0, 0), (4, 7, 0), (5, 7, 9), (4, 0, 9)):
        where = f"invalid {ent}/{calc}/{formula}"
        result = run(spec_for(folder, INPUTS, [config(ent, calc=calc, formula=formula)]), where)
        if result is None:
            continue
        check(result["result"] is False and result["records"] == [], f"{where}: refused")
        check(result["protocol"][-2] == "Calculation finished with errors.", f"{where}: closing")
        check(before <= tree(folder), f"{where}: removed {sorted(before - tree(folder))}")


def other_entries(base):
    folder = grey_folder(base, "entries", ["a.png"])
    sub = os.path.join(folder, PIG_WHOLE)
    for name in ("old.tif", "notes", ".hidden.tif", os.path.join("sub", "inner.tif")):
        touch(os.path.join(sub, name))
    result = run(spec_for(folder, ["a.png"], [config(4)]), "entries")
    if result is None:
        return
    check(result["result"] is True, "entries: result true")
    check(set(files_in(sub) or []) == {"notes", ".hidden.tif", "sub", "a_PIG.tif", "a_PIG.mat",
                                 "PIE.mat", "hmsettings.xml"}, f"entries: {files_in(sub)}")
    check(files_in(os.path.join(sub, "sub")) == ["inner.tif"], "entries: sub-folder content")


def empty_list(base):
    folder = grey_folder(base, "empty", [])
    result = run(spec_for(folder, [], [config(4)]), "empty")
    if result is None:
        return
    check(result["result"] is False and result["records"] == [], "empty: failure")
    protocol_matches(result["protocol"], ["No input images.", "Calculation finished with errors.",
                                          TIME_LINES[2]], "empty")
    check(files_in(folder) == [], f"empty: nothing created {files_in(folder)}")


def single_pdg(base):
    folder = grey_folder(base, "single", ["a.png"])
    touch(os.path.join(folder, PDG_WHOLE, "old.tif"))
    result = run(spec_for(folder, ["a.png"], [config(8)]), "single")
    if result is None:
        return
    check(result["result"] is False and result["records"] == [], "single: failure")
    protocol_matches(result["protocol"], [
        f"Calculation entropy {PDG_WHOLE}", "Used calculator: Whole Image Calculator, device: CPU.",
        "Not enough images for calculation.", "Calculation finished with errors.", TIME_LINES[2]],
        "single")
    check(files_in(os.path.join(folder, PDG_WHOLE)) == ["old.tif"],
          f"single: sub-folder kept {files_in(os.path.join(folder, PDG_WHOLE))}")


def without_outputs(base):
    folder = grey_folder(base, "nosave")
    configs = [config(4), config(8)]
    result = run(spec_for(folder, INPUTS, configs, saveOutputs=False), "nosave")
    if result is None:
        return
    check(result["result"] is True, "nosave: result true")
    for cfg, sub in zip(configs, (PIG_WHOLE, PDG_WHOLE)):
        path = os.path.join(folder, sub)
        check(files_in(path) == ["hmsettings.xml"], f"nosave: {sub} holds {files_in(path)}")
        if files_in(path) == ["hmsettings.xml"]:
            check_settings_file(os.path.join(path, "hmsettings.xml"), cfg, {}, f"nosave {sub}")
    check(all(r["item"]["processedFiles"] == {} for r in result["records"]),
          "nosave: no processed files recorded")
    lines = result["protocol"]
    check(not any(l.startswith(("Creating ", "Saving ")) for l in lines),
          "nosave: no series written")


def failing_images(base):
    """Unreadable images in the middle and at the end: the pairs and images that need them
    fail, the others are written, and the series hold NaN in the rows of the failed ones."""
    folder = os.path.join(base, "failing")
    os.mkdir(folder)
    inputs = ["a.png", "b.png", "c.png", "d.png", "e.png"]
    images = {}
    for f in inputs:
        if f in ("b.png", "e.png"):
            touch(os.path.join(folder, f), b"no picture")
        else:
            images[f] = palette_image((H, W), 8)
            write_png(os.path.join(folder, f), images[f], "L")
    configs = [config(8), config(4)]
    subdirs = [PDG_WHOLE, PIG_WHOLE]
    result = run(spec_for(folder, inputs, configs), "failing")
    if result is None:
        return
    check(result["result"] is True, "failing: result true")
    check([r["subdir"] for r in result["records"]] == subdirs, "failing: records")
    outcomes = {PDG_WHOLE: [(inputs[i], inputs[i] in images and inputs[i + 1] in images)
                            for i in range(len(inputs) - 1)],
                PIG_WHOLE: [(f, f in images) for f in inputs]}
    plan = [(sub, outcomes[sub]) for sub in subdirs]
    check_progress(result, plan, "failing")

    any_line = re.compile(r".+")
    expected = []
    for cfg, (sub, positions) in zip(configs, plan):
        expected += [f"Calculation entropy {sub}",
                     "Used calculator: Whole Image Calculator, device: CPU."]
        for name, ok in positions:
            expected.append(f"Processing {name}...")
            expected += ([TIME_LINES[0], "Processing finished", TIME_LINES[1]] if ok else
                         [any_line, f"Failed to read the input image {name}."])
        expected += series_lines(cfg)
    expected += ["Calculation finished.", TIME_LINES[2]]
    protocol_matches(result["protocol"], expected, "failing")

    for cfg, (sub, positions), record in zip(configs, plan, result["records"]):
        pig = cfg["entType"] in (3, 4)
        done = [name for name, ok in positions if ok]
        want_files = expected_files(cfg, done + ([] if pig else ["last"]), "tif")
        out = os.path.join(folder, sub)
        check(set(files_in(out) or []) == want_files, f"failing/{sub}: files {files_in(out)}")
        want_record = expected_record(cfg, done + ([] if pig else ["last"]), "tif")
        check(record_files(record["item"]) == want_record,
              f"failing/{sub}: record {record['item']['processedFiles']}")
        series = mat_vars(os.path.join(out, "PIE.mat" if pig else "PDGE.mat"))
        for key, column in (("PIEs" if pig else "PDGEs", 1), ("PIEDs" if pig else "PDGEDs", 2)):
            got = series.get(key)
            if not check(got is not None and got.shape == (len(positions), 1),
                         f"failing/{sub}: {key} {got}"):
                continue
            for i, (name, ok) in enumerate(positions):
                if not ok:
                    check(math.isnan(got[i, 0]), f"failing/{sub}: {key} row {i} is {got[i, 0]}")
                    continue
                first = images[name]
                want = (pig_plane(first, 0, 2.0, 0.0) if pig else
                        pdg_plane(first, images[inputs[i + 1]], 0, 2.0, 0.0))[column]
                check(close(got[i, 0], want), f"failing/{sub}: {key} row {i} {got[i, 0]}, {want}")


def damaged_inputs(base):
    """Damaged and hostile files between good images: each is refused with the loader's line
    naming it, and the good images are computed exactly as alone."""
    folder = os.path.join(base, "damaged")
    damaged = sorted(write_damaged(folder))
    good = ["a.png", "m.png", "z.png"]
    images = {f: palette_image((H, W), 8) for f in good}
    for f, img in images.items():
        write_png(os.path.join(folder, f), img, "L")
    inputs = [good[0]] + damaged[:5] + [good[1]] + damaged[5:] + [good[2]]
    cfg = config(4)
    result = run(spec_for(folder, inputs, [cfg], reverseMatRows=False), "damaged")
    if result is None:
        return
    check(result["result"] is True, "damaged: result true")
    expected = [f"Calculation entropy {PIG_WHOLE}",
                "Used calculator: Whole Image Calculator, device: CPU."]
    for name in inputs:
        expected.append(f"Processing {name}...")
        expected += ([TIME_LINES[0], "Processing finished", TIME_LINES[1]] if name in images else
                     [f"Cannot load the {os.path.join(folder, name)}.",
                      f"Failed to read the input image {name}."])
    expected += series_lines(cfg) + ["Calculation finished.", TIME_LINES[2]]
    protocol_matches(result["protocol"], expected, "damaged")

    out = os.path.join(folder, PIG_WHOLE)
    check(set(files_in(out) or []) == expected_files(cfg, good, "tif"),
          f"damaged: files {files_in(out)}")
    for f in good:
        gains = pig_plane(images[f], 0, 2.0, 0.0)[0]
        got = mat_vars(os.path.join(out, stem(f) + "_PIG.mat")).get("PIG_channel_1")
        if check(got is not None, f"damaged: {f} gains saved"):
            check_gains(got, gains, f"damaged: {f}")
    series = mat_vars(os.path.join(out, "PIE.mat")).get("PIEs")
    if check(series is not None and series.shape == (len(inputs), 1), f"damaged: PIEs {series}"):
        for i, name in enumerate(inputs):
            want = pig_plane(images[name], 0, 2.0, 0.0)[1] if name in images else math.nan
            check(close(series[i, 0], want) if name in images else math.isnan(series[i, 0]),
                  f"damaged: PIEs row {i} ({name}) {series[i, 0]}, {want}")


def mixed_channels(base):
    """A colour image ahead of a mosaic in a raw series: its calculation fails, and the series
    still holds all four channels of the mosaic's sums."""
    folder = os.path.join(base, "mixed")
    os.mkdir(folder)
    write_tif16(os.path.join(folder, "a.tif"), red_corner_rgb(12))
    mosaic = palette_image((2 * H, 2 * W), 12)
    write_tif16(os.path.join(folder, "b.tif"), mosaic)
    cfg = config(3, separated=True)
    result = run(spec_for(folder, ["a.tif", "b.tif"], [cfg],
                          preprocessing={"colorBitDepth": 16, "imageType": 1, "bayerGrid": 1}),
                 "mixed")
    if result is None:
        return
    check(f"Entropy 'PIG_RGB-Whole-(1.0000)' calculation of the 'a.tif' failed." in
          result["protocol"], f"mixed: first image refused {result['protocol']}")
    series = mat_vars(os.path.join(folder, "PIG_RGB-Whole-(1.0000)", "PIE.mat"))
    for key, column in (("PIEs", 1), ("PIEDs", 2)):
        got = series.get(key)
        if not check(got is not None and got.shape == (2, 4), f"mixed: {key} {got}"):
            continue
        check(all(math.isnan(v) for v in got[0]), f"mixed: {key} row 0 {got[0]}")
        want = [pig_plane(p, 0, 2.0, 0.0)[column] for p in planes_of(mosaic, "raw")]
        check(all(close(g, w) for g, w in zip(got[1], want)), f"mixed: {key} {got[1]}, {want}")


def full_disk(base):
    """One file of a run cut short, as on a full disk, by a cap on the file size while it is
    written: three 64 x 48 colour pictures of noise, whose result pictures take some KiB and
    whose MAT files some 72 KiB. A picture's result image or MAT file cut short fails that
    picture with its protocol line, and the picture is not recorded, so that a resumed run does
    it again; the series file cut short says which tables were lost and is not recorded. No
    file is left under the name of the one that was cut; the others are as ever."""
    sub = "PIG_RGB-Whole-(1.0000)"
    cfg = config(3)
    # A generator of its own leaves the pictures of the other runs as they were.
    noise = np.random.default_rng(6448)
    pictures = [noise.integers(0, 256, (48, 64, 3)) for _ in INPUTS]
    failed = f"Output data writing failed. Entropy '{sub}', file: 'a.png'."
    # (name, cap in bytes, cap from line, until line, the file cut, the files of a.png that
    # stay, the record's key left out)
    cases = [
        ("picture", 4096, "Processing a.png...", "Processing b.png...", "a_PIG.tif", [], "a.png"),
        ("MAT file", 32768, "Processing a.png...", "Processing b.png...", "a_PIG.mat",
         ["a_PIG.tif"], "a.png"),
        ("series", 150, "Creating PIE.mat...", "The PIE was not saved to MAT file {}.",
         "PIE.mat", ["a_PIG.tif", "a_PIG.mat"], "ALL"),
    ]
    for name, cap, start, until, cut, stay, unrecorded in cases:
        where = f"full disk, {name}"
        folder = os.path.join(base, "full-" + name.replace(" ", "-"))
        os.mkdir(folder)
        for f, img in zip(INPUTS, pictures):
            write_png(os.path.join(folder, f), img, "RGB")
        out = os.path.join(folder, sub)
        series_path = os.path.join(out, "PIE.mat")
        result = run(spec_for(folder, INPUTS, [cfg], cap={
            "bytes": cap, "from": start, "until": until.format(series_path)}), where)
        if result is None:
            continue
        check(result["result"] is True, f"{where}: result true")
        lines = result["protocol"]
        check(lines[-2:-1] == ["Calculation finished."], f"{where}: closing lines {lines[-2:]}")
        lost = [f"The PIE was not saved to MAT file {series_path}.",
                f"The PIED was not saved to MAT file {series_path}."]
        if unrecorded == "ALL":
            at = lines.index("Saving PIED...") if "Saving PIED..." in lines else -1
            check(at >= 0 and lines[at + 1:at + 3] == lost and failed not in lines,
                  f"{where}: protocol {lines}")
        else:
            check(failed in lines and not any(l in lines for l in lost),
                  f"{where}: protocol {lines}")
        want_files = expected_files(cfg, INPUTS, "tif") - {"a_PIG.tif", "a_PIG.mat", cut}
        want_files |= set(stay)
        check(set(files_in(out) or []) == want_files, f"{where}: files {files_in(out)}")
        if "a_PIG.tif" in stay:
            check(read_image(os.path.join(out, "a_PIG.tif"), 3).shape == (48, 64, 3),
                  f"{where}: a_PIG.tif whole")
        if "a_PIG.mat" in stay:
            check(len(mat_vars(os.path.join(out, "a_PIG.mat"))) > 0, f"{where}: a_PIG.mat whole")
        want = expected_record(cfg, INPUTS, "tif")
        del want[unrecorded]
        if check(len(result["records"]) == 1, f"{where}: records"):
            check(record_files(result["records"][0]["item"]) == want,
                  f"{where}: record {result['records'][0]['item']['processedFiles']}")
        check_settings_file(os.path.join(out, "hmsettings.xml"), cfg, want, where)


def translated(base):
    """Every text of the run passes through the worker's context except the calculation
    time; the calculators' lines have their own."""
    folder = grey_folder(base, "translated", ["a.png"])
    result = run(spec_for(folder, ["a.png"], [config(4)], translate=True), "translated")
    if result is None:
        return
    lines = [l for l in result["protocol"] if not CALCULATOR_LINES.match(l)]
    marked = [l for l in lines if not TIME_LINES[0].fullmatch(l)]
    check(len(marked) == len(lines) - 1 and
          all(l.startswith("<") and l.endswith(">") for l in marked),
          f"translated: protocol {lines}")
    check(f"<Calculation entropy {PIG_WHOLE}>" in lines and "<Calculation finished.>" in lines,
          f"translated: filled texts {lines}")
    texts = {u[1] for u in result["progress"]} | {u[3] for u in result["progress"]}
    check(texts >= {f"<Calculation entropy {PIG_WHOLE}>", "<Processing a.png...>",
                    "<Saving output data for image a.png...>"},
          f"translated: progress texts {sorted(texts)}")


def main():
    with tempfile.TemporaryDirectory() as base:
        main_runs(base)
        for step in (cancelling, stopped_series, probing, destroying, unreadable_first,
                     linked_subfolder, linked_results, backslash_folder, invalid_configurations,
                     other_entries, empty_list, single_pdg, without_outputs, failing_images,
                     damaged_inputs, mixed_channels, full_disk, translated):
            step(base)
    finish("batch runs: files, protocol, images, tags, MAT values and project files agree")


if __name__ == "__main__":
    main()
