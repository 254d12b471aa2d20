"""Cross-checks zv::CxImage against independent readers and writers (PIL, tifffile, exiftool).

Files written here by PIL and tifffile are loaded by the image tool, whose description and
pixels are compared with what was written; buffers saved by the tool are read back here.
Buffers hold rows bottom-up (the bitmap's own order) and 8-bit colour as blue, green, red.

Usage: image_interop.py IMAGE_TOOL
"""

import json
import os
import subprocess
import tempfile

import numpy as np
import tifffile
from PIL import Image

UINT8, INT16, UINT16, FLOAT = 2, 3, 4, 7
OK, FAILED, UNSUPPORTED = 0, 0xA0000000, 0xA000430C
COMMENTS, EXIF_MAIN = 0, 1

from toolcheck import check, finish, run_json as tool


def depth_of(values):
    """Smallest colour depth that holds the largest sample: 1, then 8 and up."""
    m = int(values.max())
    return 1 if m <= 1 else max(8, m.bit_length())


def as_buffer(rows):
    """Top-down picture rows -> buffer memory: bottom-up, 8-bit colour as B, G, R(, A)."""
    b = rows[::-1]
    if b.dtype == np.uint8 and b.ndim == 3:
        b = b[..., [2, 1, 0, 3][: b.shape[2]]]
    return np.ascontiguousarray(b)


def load(path, expect_type, expect_channels, expect_depth, expect_buffer, tolerance=0):
    raw = path + ".raw"
    d = tool("load", path, raw)
    name = os.path.basename(path)
    check(d["status"] == OK and d["copy"] == OK, f"{name}: status {d}")
    if d["copy"] != OK:
        return
    h, w = expect_buffer.shape[:2]
    check((d["width"], d["height"]) == (w, h), f"{name}: size {d}")
    check(d["type"] == expect_type, f"{name}: type {d['type']}")
    check(d["channels"] == expect_channels, f"{name}: channels {d['channels']}")
    check(d["depth"] == expect_depth, f"{name}: depth {d['depth']} != {expect_depth}")
    colour = expect_channels in (1, 3, 4) and expect_type in (UINT8, UINT16)
    check(d["layout"] == (1 if colour else 0), f"{name}: layout {d['layout']}")
    check(d["packing"] == 0 and d["bayer"] == 4, f"{name}: packing/grid {d}")
    got = np.fromfile(raw, dtype=expect_buffer.dtype).reshape(expect_buffer.shape)
    diff = np.abs(got.astype(np.int64) - expect_buffer.astype(np.int64)).max()
    check(diff <= tolerance, f"{name}: pixels differ by {diff}")


def refused(path, status):
    d = tool("load", path, path + ".raw")
    check(d["status"] == status, f"{os.path.basename(path)}: status {d['status']:#x}")


def save(path, buffer, type_code, depth, *extra):
    raw = path + ".in.raw"
    np.ascontiguousarray(buffer).tofile(raw)
    h, w = buffer.shape[:2]
    channels = buffer.shape[2] if buffer.ndim == 3 else 1
    d = tool("save", path, type_code, channels, depth, w, h, raw, *extra)
    check(d["status"] == OK, f"save {os.path.basename(path)}: status {d['status']:#x}")


def lzw_decode(data):
    """TIFF's LZW: codes of 9 to 12 bits, most significant bit first, early width change."""
    bits, total = int.from_bytes(data, "big"), len(data) * 8
    pos, width, table, prev, out = 0, 9, None, None, bytearray()
    while pos + width <= total:
        code = (bits >> (total - pos - width)) & ((1 << width) - 1)
        pos += width
        if code == 256:
            table, width, prev = [bytes([i]) for i in range(256)] + [b"", b""], 9, None
            continue
        if code == 257:
            break
        if prev is None:
            entry = table[code]
        else:
            entry = table[code] if code < len(table) else prev + prev[:1]
            table.append(prev + entry[:1])
        out += entry
        prev = entry
        if len(table) >= (1 << width) - 1 and width < 12:
            width += 1
    return bytes(out)


def read_tiff(path):
    """The first image of a TIFF, with the LZW decoding and predictor undone here."""
    with tifffile.TiffFile(path) as t:
        page = t.pages[0]
        if page.compression == 1:
            return page.asarray()
        check(page.compression == 5 and page.predictor in (1, 2), f"{path}: compression")
        with open(path, "rb") as f:
            raw = b""
            for offset, count in zip(page.dataoffsets, page.databytecounts):
                f.seek(offset)
                raw += lzw_decode(f.read(count))
        dtype = page.dtype.newbyteorder(t.byteorder)
        samples = page.samplesperpixel
        shape = (page.imagelength, page.imagewidth, samples)
        a = np.frombuffer(raw, dtype=dtype)[: np.prod(shape)].reshape(shape)
        if page.predictor == 2:
            a = np.cumsum(a, axis=1, dtype=dtype)
        return a.astype(dtype.newbyteorder("=")).reshape(shape if samples > 1 else shape[:2])


def exif(path):
    out = subprocess.run(["/usr/bin/exiftool", "-j", path], capture_output=True, text=True,
                         check=True)
    return json.loads(out.stdout)[0]


def loading(tmp, rng):
    def p(name):
        return os.path.join(tmp, name)

    grey8 = rng.integers(0, 256, (7, 13), dtype=np.uint8)
    rgb8 = rng.integers(0, 256, (5, 11, 3), dtype=np.uint8)
    rgba8 = rng.integers(0, 256, (6, 9, 4), dtype=np.uint8)
    grey16 = rng.integers(0, 65536, (7, 13), dtype=np.uint16)
    grey16[0, 0] = 65535
    grey12 = rng.integers(0, 4096, (8, 5), dtype=np.uint16)
    grey12[3, 2] = 4095
    ones16 = rng.integers(0, 2, (4, 6), dtype=np.uint16)
    rgb16 = rng.integers(0, 1024, (5, 7, 3), dtype=np.uint16)
    bits = rng.integers(0, 2, (9, 21), dtype=np.uint8)
    f32 = rng.standard_normal((4, 6)).astype(np.float32)

    Image.fromarray(grey8).save(p("grey8.png"))
    tifffile.imwrite(p("grey8.tif"), grey8)
    Image.fromarray(grey8).save(p("grey8.bmp"))
    tifffile.imwrite(p("rgb8.tif"), rgb8, photometric="rgb")
    Image.fromarray(rgb8).save(p("rgb8.png"))
    Image.fromarray(rgb8).save(p("rgb8.bmp"))
    Image.fromarray(rgba8).save(p("rgba8.png"))
    tifffile.imwrite(p("grey16.tif"), grey16)
    Image.fromarray(grey16).save(p("grey16.png"))
    tifffile.imwrite(p("grey12.tif"), grey12)
    tifffile.imwrite(p("ones16.tif"), ones16)
    tifffile.imwrite(p("rgb16.tif"), rgb16, photometric="rgb")
    Image.fromarray(bits * 255).convert("1").save(p("bits.png"))
    Image.fromarray(bits * 255).convert("1").save(p("bits.tif"))
    tifffile.imwrite(p("float.tif"), f32)
    Image.fromarray(rgb8).save(p("rgb8.jpg"), quality=95)
    decoded_jpeg = np.asarray(Image.open(p("rgb8.jpg")).convert("RGB"))

    load(p("grey8.png"), UINT8, 1, 8, as_buffer(grey8))
    load(p("grey8.tif"), UINT8, 1, 8, as_buffer(grey8))
    load(p("grey8.bmp"), UINT8, 1, 8, as_buffer(grey8))
    load(p("rgb8.tif"), UINT8, 3, 8, as_buffer(rgb8))
    load(p("rgb8.png"), UINT8, 3, 8, as_buffer(rgb8))
    load(p("rgb8.bmp"), UINT8, 3, 8, as_buffer(rgb8))
    load(p("rgba8.png"), UINT8, 4, 8, as_buffer(rgba8))
    load(p("grey16.tif"), UINT16, 1, 16, as_buffer(grey16))
    load(p("grey16.png"), UINT16, 1, 16, as_buffer(grey16))
    load(p("grey12.tif"), UINT16, 1, depth_of(grey12), as_buffer(grey12))
    check(depth_of(grey12) == 12, "12-bit fixture")
    load(p("ones16.tif"), UINT16, 1, 1, as_buffer(ones16))
    load(p("rgb16.tif"), UINT16, 3, depth_of(rgb16), as_buffer(rgb16))
    load(p("float.tif"), FLOAT, 1, 32, as_buffer(f32))
    load(p("rgb8.jpg"), UINT8, 3, 8, as_buffer(decoded_jpeg), tolerance=1)

    # One bit per pixel comes out as samples 0 and 1, as the file stores the bits.
    load(p("bits.png"), UINT8, 1, 1, as_buffer(bits))
    with tifffile.TiffFile(p("bits.tif")) as t:
        min_is_white = t.pages[0].photometric == 0
    load(p("bits.tif"), UINT8, 1, 1, as_buffer(1 - bits if min_is_white else bits))

    # The content chooses the decoder, never the name.
    os.rename(p("rgb8.png"), p("png_named.tif"))
    load(p("png_named.tif"), UINT8, 3, 8, as_buffer(rgb8))

    tifffile.imwrite(p("int16.tif"), rng.integers(-300, 300, (4, 4), dtype=np.int16))
    refused(p("int16.tif"), FAILED)

    # Formats other than TIFF, PNG, JPEG and BMP are refused whatever their names: under the
    # name of an accepted format, that format's decoder refuses them.
    Image.fromarray(rgb8).save(p("other.gif"))
    Image.fromarray(rgb8).save(p("other.ppm"))
    with open(p("other.psd"), "wb") as f:
        f.write(b"8BPS\x00\x01" + bytes(6) + b"\x00\x03\x00\x00\x00\x05\x00\x00\x00\x0b"
                b"\x00\x08\x00\x03" + bytes(12) + bytes(2) + bytes(165))
    with open(p("garbage.xyz"), "wb") as f:
        f.write(bytes(range(200)))
    for name in ("other.gif", "other.ppm", "other.psd", "garbage.xyz"):
        refused(p(name), UNSUPPORTED)
        stem = name.split(".")[0]
        for suffix in ("tif", "png", "jpg", "bmp"):
            alias = p(f"{stem}_as.{suffix}")
            with open(p(name), "rb") as src, open(alias, "wb") as dst:
                dst.write(src.read())
            refused(alias, FAILED)


def saving(tmp, rng):
    def p(name):
        return os.path.join(tmp, name)

    grey8 = rng.integers(0, 256, (7, 13), dtype=np.uint8)
    rgb8 = rng.integers(0, 256, (5, 11, 3), dtype=np.uint8)
    rgba8 = rng.integers(0, 256, (6, 9, 4), dtype=np.uint8)
    grey16 = rng.integers(0, 65536, (7, 13), dtype=np.uint16)
    grey12 = rng.integers(0, 4096, (6, 5), dtype=np.uint16)
    rgb16 = rng.integers(0, 65536, (5, 7, 3), dtype=np.uint16)
    f32 = rng.standard_normal((4, 6)).astype(np.float32)

    for suffix in ("tif", "png", "bmp"):
        save(p(f"s_grey8.{suffix}"), as_buffer(grey8), UINT8, 8)
        check(np.array_equal(np.asarray(Image.open(p(f"s_grey8.{suffix}"))), grey8),
              f"saved grey8.{suffix} reads back")
        save(p(f"s_rgb8.{suffix}"), as_buffer(rgb8), UINT8, 8)
        check(np.array_equal(np.asarray(Image.open(p(f"s_rgb8.{suffix}")).convert("RGB")), rgb8),
              f"saved rgb8.{suffix} reads back")
    save(p("s_rgba8.png"), as_buffer(rgba8), UINT8, 8)
    check(np.array_equal(np.asarray(Image.open(p("s_rgba8.png"))), rgba8), "saved rgba8.png")

    save(p("s_grey16.tif"), as_buffer(grey16), UINT16, 16)
    check(np.array_equal(read_tiff(p("s_grey16.tif")), grey16), "saved grey16.tif")
    save(p("s_grey16.png"), as_buffer(grey16), UINT16, 16)
    check(np.array_equal(np.asarray(Image.open(p("s_grey16.png"))).astype(np.uint16), grey16),
          "saved grey16.png")
    save(p("s_grey12.tif"), as_buffer(grey12), UINT16, 12)
    check(np.array_equal(read_tiff(p("s_grey12.tif")), grey12), "saved grey12.tif")
    save(p("s_rgb16.tif"), as_buffer(rgb16), UINT16, 16)
    check(np.array_equal(read_tiff(p("s_rgb16.tif")), rgb16), "saved rgb16.tif")
    save(p("s_float.tif"), as_buffer(f32), FLOAT, 32)
    check(np.array_equal(read_tiff(p("s_float.tif")), f32), "saved float.tif")

    # An 8-bit buffer of colour depth 4 still saves one byte per sample.
    low = rng.integers(0, 16, (6, 9), dtype=np.uint8)
    save(p("s_depth4.png"), as_buffer(low), UINT8, 4)
    check(np.array_equal(np.asarray(Image.open(p("s_depth4.png"))), low), "saved depth-4 grey")

    # The save flags reach JPEG (quality 100: every quantisation step 1) and nothing else.
    save(p("s_q100.jpg"), as_buffer(rgb8), UINT8, 8, 100)
    save(p("s_default.jpg"), as_buffer(rgb8), UINT8, 8, 0)
    q100 = Image.open(p("s_q100.jpg")).quantization
    qdef = Image.open(p("s_default.jpg")).quantization
    check(all(max(t) == 1 for t in q100.values()), "quality 100 quantisation")
    check(any(max(t) > 1 for t in qdef.values()), "default quality quantisation")
    save(p("s_flags.tif"), as_buffer(rgb8), UINT8, 8, 100)
    with open(p("s_flags.tif"), "rb") as a, open(p("s_rgb8.tif"), "rb") as b:
        check(a.read() == b.read(), "save flags ignored for TIFF")

    # The tags the result images carry, as another reader sees them.
    text = '<HMImageMetadata version="1"><a b="2"/></HMImageMetadata>'
    tags = [("s_tag.tif", EXIF_MAIN, "ImageDescription", "ImageDescription"),
            ("s_tag.jpg", COMMENTS, "Comment", "Comment"),
            ("s_tag.png", COMMENTS, "HM_DATA", "HM_DATA")]
    for name, model, key, shown in tags:
        save(p(name), as_buffer(rgb8), UINT8, 8, 0, model, key, text)
        info = exif(p(name))
        found = [v for k, v in info.items() if k.replace("_", "") == shown.replace("_", "")]
        check(found == [text], f"{name}: tag {shown} shows {found}")


def main():
    rng = np.random.default_rng(20260314)
    with tempfile.TemporaryDirectory() as tmp:
        loading(tmp, rng)
        saving(tmp, rng)
    finish("image interop: all checks hold")


if __name__ == "__main__":
    main()
