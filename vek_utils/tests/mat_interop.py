"""Cross-checks the MAT functions against scipy.io.

Files written by the tool are read here with loadmat/whosmat; files written here with savemat
(plain and compressed) are read by the tool, which prints the image it got. Crafted, damaged
and truncated files must be refused cleanly.

Usage: mat_interop.py MAT_TOOL
"""

import os
import struct
import tempfile
import zlib

import numpy as np
import scipy.io as sio

from toolcheck import check, finish, run_json as tool

INT8, UINT8, INT16, UINT16, INT32, UINT32, FLOAT, DOUBLE, INT64, UINT64 = 1, 2, 3, 4, 5, 6, 7, 8, 10, 11
DTYPES = {INT8: np.int8, UINT8: np.uint8, INT16: np.int16, UINT16: np.uint16, INT32: np.int32,
          UINT32: np.uint32, FLOAT: np.float32, DOUBLE: np.float64, INT64: np.int64,
          UINT64: np.uint64}
CLASSES = {INT8: "int8", UINT8: "uint8", INT16: "int16", UINT16: "uint16", INT32: "int32",
           UINT32: "uint32", FLOAT: "single", DOUBLE: "double", INT64: "int64", UINT64: "uint64"}
PLANAR = 1

tmp = tempfile.mkdtemp(prefix="mat_interop_")


def path(name):
    return os.path.join(tmp, name)


def sample_image(t):
    """The 3 x 2 test image of the tool: 7 * (3r + c) + 3, signed minus 23, float plus 0.5."""
    r, c = np.mgrid[0:2, 0:3]
    v = 7.0 * (3 * r + c) + 3
    if t in (INT8, INT16, INT32, INT64):
        v -= 23
    if t in (FLOAT, DOUBLE):
        v += 0.5
    return v.astype(DTYPES[t])


# --- files written by the tool ---------------------------------------------------------------

out = path("written.mat")
check(tool("write", out)["ok"], "tool write reports success")
whos = {name: (shape, cls) for name, shape, cls in sio.whosmat(out)}
data = sio.loadmat(out)

for t, cls in CLASSES.items():
    name = f"t{t}_channel_1"
    check(whos.get(name) == ((2, 3), cls), f"{name}: whos {whos.get(name)}")
    if name in data:
        got = data[name]
        check(got.dtype == np.dtype(DTYPES[t]), f"{name}: dtype {got.dtype}")
        check(np.array_equal(got, sample_image(t)), f"{name}: elements {got.tolist()}")

check(np.array_equal(data.get("rev_channel_1"), sample_image(UINT8)[::-1]),
      "reversed rows: matrix row 0 is the bottom row")

r, c = np.mgrid[0:2, 0:3]
for k in range(3):
    name = f"rgb_channel_{k + 1}"
    check(whos.get(name) == ((2, 3), "uint8"), f"{name}: whos {whos.get(name)}")
    check(np.array_equal(data.get(name), 10 * (3 * r + c) + k + 1), f"{name}: R, G, B order")

mosaic = 100 + 4 * np.mgrid[0:4, 0:4][0] + np.mgrid[0:4, 0:4][1]
for grid in ("BGGR", "RGGB", "GBRG", "GRBG"):
    name = f"raw_{grid}"
    check(whos.get(name) == ((4, 4), "uint16"), f"{name}: whos {whos.get(name)}")
    check(np.array_equal(data.get(name), mosaic), f"{name}: full-size mosaic")
    # Where red, the greens and blue sit in the 2 x 2 cell (top-left, top-right, bottom-left,
    # bottom-right); planes are R, G of the top row, B, G of the bottom row.
    cell = {g: (i // 2, i % 2) for i, g in enumerate(grid)}
    greens = [pos for pos, g in zip([(0, 0), (0, 1), (1, 0), (1, 1)], grid) if g == "G"]
    top_g = [p for p in greens if p[0] == 0][0]
    bottom_g = [p for p in greens if p[0] == 1][0]
    expected = [cell["R"], top_g, cell["B"], bottom_g]
    for k, (dy, dx) in enumerate(expected):
        name = f"{grid.lower()}_channel_{k + 1}"
        check(whos.get(name) == ((2, 2), "uint16"), f"{name}: whos {whos.get(name)}")
        check(np.array_equal(data.get(name), mosaic[dy::2, dx::2]), f"{name}: cell samples")
    check(f"{grid.lower()}_{grid}" not in whos, f"{grid}: split planes carry no grid name")

for k, suffix in enumerate(["R", "G1", "B", "G2"]):
    name = f"p4_channel_{suffix}"
    check(whos.get(name) == ((2, 3), "uint8"), f"{name}: whos {whos.get(name)}")
    check(np.array_equal(data.get(name), 50 * k + 3 * r + c), f"{name}: plane {k}")

check(whos.get("vec") == ((1, 5), "double"), f"vec: whos {whos.get('vec')}")
check(np.array_equal(data.get("vec"), [[1.5, -2, 3.25, 4, 5]]), "vec: row vector")
check(np.array_equal(data.get("m23"), [[0, 2, 4], [1, 3, 5]]), "m23: column order")
check(whos.get("txt", (None, None))[1] == "char", f"txt: whos {whos.get('txt')}")
check(data.get("txt") is not None and data["txt"][0] == "Grüße ✓ 😀",
      f"txt: {data.get('txt')!r}")
empty = sio.loadmat(out, chars_as_strings=False).get("empty")
check(whos.get("empty", (None, None))[1] == "char" and empty is not None and empty.shape == (1, 0),
      f"empty: whos {whos.get('empty')}, shape {None if empty is None else empty.shape}")

# Our own file read back: its first matrix is the int8 plane.
d = tool("load", out)
check(d["ok"] and (d["width"], d["height"], d["channels"], d["type"], d["depth"]) ==
      (3, 2, 1, INT8, 8), f"written file loads its first matrix: {d}")
check(d["samples"] == sample_image(INT8).ravel().tolist(), f"first matrix samples {d['samples']}")

# --- files written by scipy ------------------------------------------------------------------

def saved(name, variables, compressed=False):
    p = path(name + ("_z" if compressed else "") + ".mat")
    sio.savemat(p, variables, format="5", do_compression=compressed)
    return p


def expect_image(p, width, height, channels, dtype_code, depth, packing, planes):
    d = tool("load", p)
    name = os.path.basename(p)
    check(d["ok"], f"{name}: loads")
    if not d["ok"]:
        return
    check((d["width"], d["height"], d["channels"], d["type"], d["depth"], d["packing"]) ==
          (width, height, channels, dtype_code, depth, packing), f"{name}: description {d}")
    want = np.concatenate([np.asarray(pl, dtype=np.float64).ravel() for pl in planes])
    check(np.array_equal(np.array(d["samples"]), want), f"{name}: samples {d['samples']}")


def expect_refused(p, why):
    d = tool("load", p)
    check(not d["ok"] and d["width"] == 0 and d["samples"] == [], f"{why}: refused ({d})")


plain = np.array([[1.25, -2.0, 3.0], [4.0, 5.5, -6.0]])
u16 = np.array([[0, 1000, 7], [12, 999, 3]], dtype=np.uint16)
for compressed in (False, True):
    expect_image(saved("double", {"anything": plain}, compressed), 3, 2, 1, DOUBLE, 64, 0, [plain])
    # 1000 needs 10 bits.
    expect_image(saved("uint16", {"u": u16}, compressed), 3, 2, 1, UINT16, 10, 0, [u16])

    pig = [plain * (k + 1) for k in range(3)]
    expect_image(saved("pig", {"first": u16, **{f"PIG_channel_{k + 1}": pig[k] for k in range(3)}},
                       compressed), 3, 2, 3, DOUBLE, 64, PLANAR, pig)
    pdg = [plain + 10 * k for k in range(4)]
    names = ["R", "G1", "B", "G2"]
    expect_image(saved("pdg", {f"PDG_channel_{names[k]}": pdg[k] for k in range(4)}, compressed),
                 3, 2, 4, DOUBLE, 64, PLANAR, pdg)

expect_image(saved("pdg2", {"PDG_channel_1": plain, "PDG_channel_2": -plain}), 3, 2, 2, DOUBLE,
             64, PLANAR, [plain, -plain])


def image_xml(saved_channels, reverse="true"):
    return ('<zv_metadata_list><zv_metadata class="matlab::CxMatlabImageMetadata">'
            f"<reverse_rows>{reverse}</reverse_rows><orig_channels>2</orig_channels>"
            f"<saved_channels>{saved_channels}</saved_channels></zv_metadata></zv_metadata_list>")


a8 = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.uint8)
b8 = a8 + 100
# Stored bottom row first: the loader turns the rows back.
expect_image(saved("meta", {"zv_image_metadata": image_xml(2), "zv_image_channel_1": a8,
                            "zv_image_channel_2": b8}, True),
             3, 2, 2, UINT8, 8, PLANAR, [a8[::-1], b8[::-1]])

# --- crafted and damaged files ---------------------------------------------------------------

expect_refused(saved("huge_count", {"zv_image_metadata": image_xml(1000000000),
                                    "zv_image_channel_1": a8}), "saved_channels beyond the file")
expect_refused(saved("negative_count", {"zv_image_metadata": image_xml(-3),
                                        "zv_image_channel_1": a8}), "negative saved_channels")
expect_refused(saved("other_size", {"zv_image_metadata": image_xml(2), "zv_image_channel_1": a8,
                                    "zv_image_channel_2": np.zeros((3, 2), np.uint8)}),
               "plane of another size")
expect_refused(saved("other_class", {"zv_image_metadata": image_xml(2), "zv_image_channel_1": a8,
                                     "zv_image_channel_2": a8.astype(np.uint16)}),
               "plane of another class")
expect_refused(saved("plane_3d", {"zv_image_metadata": image_xml(1),
                                  "zv_image_channel_1": np.zeros((2, 3, 2), np.uint8)}),
               "3-D plane")
expect_refused(saved("complex_plane", {"zv_image_metadata": image_xml(1),
                                       "zv_image_channel_1": plain + 1j}), "complex plane")
expect_refused(saved("complex_only", {"z": plain * 1j}), "complex matrix")
expect_refused(saved("complex_pig", {"PIG_channel_1": plain * 1j}), "complex entropy plane")
expect_refused(saved("only_3d", {"cube": np.zeros((2, 2, 2))}), "only a 3-D variable")
expect_refused(saved("nothing", {}), "no variable")
expect_refused(saved("text_only", {"t": "hello"}), "only text")
expect_refused(saved("int64", {"q": np.arange(6, dtype=np.int64).reshape(2, 3)}), "int64 matrix")
expect_refused(saved("pig_int", {"PIG_channel_1": a8}), "entropy plane not double")


def patched(name, source, old, new):
    """A copy of source with the first occurrence of old replaced by new."""
    blob = open(source, "rb").read()
    check(old in blob, f"{name}: pattern found")
    p = path(name + ".mat")
    with open(p, "wb") as f:
        f.write(blob.replace(old, new, 1))
    return p


# Dimensions subelement (miINT32, 8 bytes, rows, cols) claiming far more than the file holds.
small = saved("small", {"x": plain})
dims = struct.pack("<IIii", 5, 8, 2, 3)
expect_refused(patched("huge_dims", small, dims, struct.pack("<IIii", 5, 8, 100000, 100000)),
               "dimensions beyond the file")
expect_refused(patched("negative_dims", small, dims, struct.pack("<IIii", 5, 8, -2, 3)),
               "negative dimensions")
meta = saved("meta_plain", {"zv_image_metadata": image_xml(1), "zv_image_channel_1": a8})
n = len(image_xml(1))
expect_refused(patched("long_text", meta, struct.pack("<IIii", 5, 8, 1, n),
                       struct.pack("<IIii", 5, 8, 1, n * 1000)), "text longer than its bytes")

for source in (small, meta, saved("pig_t", {f"PIG_channel_{k + 1}": plain for k in range(3)}),
               saved("meta_z", {"zv_image_metadata": image_xml(1), "zv_image_channel_1": a8},
                     True)):
    blob = open(source, "rb").read()
    for cut in sorted({128, 136, 150, len(blob) // 2, len(blob) - 9, len(blob) - 1}):
        p = path(f"cut_{os.path.basename(source)}_{cut}.mat")
        with open(p, "wb") as f:
            f.write(blob[:cut])
        expect_refused(p, f"{os.path.basename(source)} cut at {cut} of {len(blob)}")

# --- variables whose data falls short of their dimensions -----------------------------------
# Built element by element: header, then per variable the matrix element with its array flags,
# dimensions, name and real part. The library itself would read such a variable from the bytes
# that follow it or leave the rest of its buffer undefined.


def element(kind, data, declared=None, order="<"):
    count = len(data) if declared is None else declared
    return struct.pack(order + "II", kind, count) + data + b"\0" * (-len(data) % 8)


def small_element(kind, data, order="<"):
    # Up to 4 bytes packed into the tag: byte count in the upper half of the type.
    return struct.pack(order + "I", (len(data) << 16) | kind) + data.ljust(4, b"\0")


def matrix(name, cls, rows, cols, kind, data, declared=None, compressed=False, order="<"):
    real = (small_element(kind, data, order) if len(data) <= 4 and declared is None and
            kind != 16 else element(kind, data, declared, order))
    body = (element(6, struct.pack(order + "II", cls, 0), order=order) +
            element(5, struct.pack(order + "ii", rows, cols), order=order) +
            element(1, name.encode(), order=order) + real)
    whole = struct.pack(order + "II", 14, len(body)) + body
    if compressed:
        packed = zlib.compress(whole)
        whole = struct.pack(order + "II", 15, len(packed)) + packed
    return whole


def crafted(name, *variables, order="<"):
    head = b"MATLAB 5.0 MAT-file, crafted".ljust(116) + b"\0" * 8
    head += struct.pack(order + "H", 0x0100) + (b"IM" if order == "<" else b"MI")
    p = path(name + ".mat")
    with open(p, "wb") as f:
        f.write(head + b"".join(variables))
    return p


UINT8_CLASS, DOUBLE_CLASS, CHAR_CLASS = 9, 6, 4
MI_UINT8, MI_UINT16, MI_DOUBLE, MI_UTF8 = 2, 4, 9, 16
tail = matrix("tail", UINT8_CLASS, 1, 8, MI_UINT8, bytes(range(0xB0, 0xB8)))
grid = np.arange(1, 61, dtype=np.uint8).reshape(3, 20)
column_bytes = grid.T.tobytes()

# Sound files of the same build load: the checks refuse only what falls short.
for compressed in (False, True):
    expect_image(crafted(f"whole_{compressed}", matrix("g", UINT8_CLASS, 3, 20, MI_UINT8,
                                                       column_bytes, compressed=compressed), tail),
                 20, 3, 1, UINT8, 8, 0, [grid])
    # Doubles stored in the smallest integer type that holds them, as MATLAB writes them.
    expect_image(crafted(f"packed_doubles_{compressed}",
                         matrix("d", DOUBLE_CLASS, 3, 20, MI_UINT8, column_bytes,
                                compressed=compressed)),
                 20, 3, 1, DOUBLE, 64, 0, [grid])
expect_image(crafted("small_element", matrix("s", 11, 1, 2, MI_UINT16, struct.pack("<HH", 7, 9))),
             2, 1, 1, UINT16, 8, 0, [[[7, 9]]])
expect_image(crafted("big_endian", matrix("g", UINT8_CLASS, 3, 20, MI_UINT8, column_bytes,
                                          order=">"), order=">"),
             20, 3, 1, UINT8, 8, 0, [grid])

for compressed in (False, True):
    z = "compressed" if compressed else "plain"
    short = dict(compressed=compressed)
    # 2 of 60 samples: what follows is padding, then the next variable or the file's end.
    expect_refused(crafted(f"short_{z}", matrix("g", UINT8_CLASS, 3, 20, MI_UINT8, b"\1\2", **short),
                           tail), f"{z} data shorter than its dimensions, another variable after")
    expect_refused(crafted(f"short_alone_{z}", matrix("g", UINT8_CLASS, 3, 20, MI_UINT8,
                                                          b"\1\2", **short)),
                   f"{z} data shorter than its dimensions, nothing after")
    expect_refused(crafted(f"short_doubles_{z}", matrix("d", DOUBLE_CLASS, 3, 20, MI_UINT8,
                                                        b"\1\2", **short)),
                   f"{z} packed doubles shorter than their dimensions")
    # The real part claims all 60 bytes but its element ends after 8.
    expect_refused(crafted(f"claims_more_{z}", matrix("g", UINT8_CLASS, 3, 20, MI_UINT8, b"\1\2",
                                                      declared=60, **short), tail),
                   f"{z} data element reaching past its variable")
    # Metadata whose text would run on into the variable after it (unreadable metadata would
    # fall back to the first matrix).
    xml = image_xml(1).encode()
    expect_refused(crafted(f"text_runs_on_{z}",
                           matrix("zv_image_channel_1", UINT8_CLASS, 3, 20, MI_UINT8, column_bytes),
                           matrix("zv_image_metadata", CHAR_CLASS, 1, len(xml) + 40, MI_UTF8, xml,
                                  declared=len(xml) + 40, **short), tail),
                   f"{z} text reaching past its variable")

# Text is stored as scipy stores it: one column per character, UTF-8 bytes.
ref = path("text_ref.mat")
sio.savemat(ref, {"txt": "Grüße ✓ 😀"}, format="5")
ours, theirs = open(out, "rb").read(), open(ref, "rb").read()
theirs_var = theirs[128:]
check(theirs_var in ours, "txt: bytes as scipy writes them")

finish("MAT files agree with scipy.io")
