"""Small damaged and hostile image files, written byte by byte, for the checks that every one
of them is refused quickly and without a large allocation, and never read as zeros.

write_damaged(folder) writes them all and returns their names with what is wrong with each:
- headers that claim huge images over a few bytes of data (TIFF, PNG, JPEG) and a TIFF and a
  BMP whose sizes overflow 32 bits;
- pixel data that is missing or cut short: a TIFF strip and a BMP pixel offset past the end
  of the file, a BMP, a TIFF and a JPEG cut short.
write_harmless(folder) writes files that the decoders remark upon but read whole.
write_valid(folder) writes whole files of the layouts whose size bounds differ: progressive
and subsampled JPEG, tiled, multi-strip, planar and compressed TIFF, palette and 16-bit PNG,
and flat pictures that come closest to each codec's best ratio.
"""

import io
import os
import struct
import zlib

import numpy as np
from PIL import Image

RNG = np.random.default_rng(20261215)


def _tiff(width, height, data, offset=8, bytecount=None):
    """A little-endian 8-bit grey TIFF with one uncompressed strip; the directory follows
    the strip data."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1),
               (273, 4, offset), (277, 3, 1), (278, 4, height),
               (279, 4, len(data) if bytecount is None else bytecount), (284, 3, 1)]
    ifd = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        packed = struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
        ifd += struct.pack("<HHI", tag, kind, 1) + packed
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8 + len(data)) + data + ifd


def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def _png_grey(width, height, idat):
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", idat) +
            _chunk(b"IEND", b""))


def _bmp(width, height, pixels, offset=54):
    """A 24-bit BMP with the 40-byte header."""
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, offset) + head + pixels


def _bmp_pixels(width, height):
    row = (width * 3 + 3) // 4 * 4
    return bytes(RNG.integers(0, 256, size=row * height, dtype=np.uint8))


def _jpeg(width, height):
    picture = RNG.integers(0, 256, size=(height, width, 3), dtype=np.uint8)
    out = io.BytesIO()
    Image.fromarray(picture).save(out, "JPEG", quality=90)
    return out.getvalue()


def _jpeg_claiming(data, width, height):
    """The JPEG with its frame header claiming width x height and its scan cut to 16 bytes."""
    data = bytearray(data)
    pos = 2
    while True:
        marker, length = data[pos + 1], struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            data[pos + 5:pos + 9] = struct.pack(">HH", height, width)
        if marker == 0xDA:
            return bytes(data[:pos + 2 + length + 16]) + b"\xff\xd9"
        pos += 2 + length


def _tiff_rgb(width, height):
    out = io.BytesIO()
    Image.fromarray(RNG.integers(0, 256, size=(height, width, 3), dtype=np.uint8)).save(
        out, "TIFF")
    return out.getvalue()


def write_damaged(folder):
    os.makedirs(folder, exist_ok=True)
    jpeg = _jpeg(64, 48)
    tiff = _tiff_rgb(32, 24)
    bmp_pixels = _bmp_pixels(16, 12)
    files = {
        # huge claims over a few bytes
        "bomb.tif": (_tiff(65500, 65500, b"\1" * 64), "claims 65500 x 65500"),
        "overflow.tif": (_tiff(70000, 70000, b"\1" * 64), "width x height beyond 32 bits"),
        "bomb.png": (_png_grey(65500, 65500, zlib.compress(b"\0" * 4 * 65501)),
                     "claims 65500 x 65500"),
        "bomb.jpg": (_jpeg_claiming(jpeg, 65500, 65500), "claims 65500 x 65500"),
        "overflow.bmp": (_bmp(0x7FFFFFFF, 2, b"\x10" * 64), "row bytes beyond 32 bits"),
        # pixel data missing or cut short
        "offset.tif": (_tiff(16, 16, b"\1" * 256, offset=1 << 20), "strip past the end"),
        "offset.bmp": (_bmp(16, 12, bmp_pixels, offset=1 << 20), "pixels past the end"),
        "short.bmp": (_bmp(16, 12, bmp_pixels)[:54 + len(bmp_pixels) // 2], "cut short"),
        "short.tif": (tiff[:len(tiff) // 2], "cut short"),
        "half.jpg": (jpeg[:len(jpeg) // 2], "cut in half"),
    }
    for name, (data, _) in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return {name: what for name, (_, what) in files.items()}


def write_harmless(folder):
    """A PNG with a colour profile that is no profile; a TIFF with a private tag."""
    os.makedirs(folder, exist_ok=True)
    picture = RNG.integers(0, 256, size=(12, 16), dtype=np.uint8)
    out = io.BytesIO()
    Image.fromarray(picture, "L").save(out, "PNG")
    png = out.getvalue()
    profile = _chunk(b"iCCP", b"bogus\0\0" + zlib.compress(b"\0" * 200))
    with open(os.path.join(folder, "profile.png"), "wb") as f:
        f.write(png[:33] + profile + png[33:])
    import tifffile
    tifffile.imwrite(os.path.join(folder, "private.tif"), picture,
                     extratags=[(65000, "s", 0, "private note", True)])
    return {"profile.png": picture, "private.tif": picture}


def write_valid(folder):
    """Returns name -> (width, height, picture or None where the codec is lossy)."""
    import tifffile
    os.makedirs(folder, exist_ok=True)
    grey = RNG.integers(0, 256, size=(40, 48), dtype=np.uint8)
    rgb = RNG.integers(0, 256, size=(40, 48, 3), dtype=np.uint8)
    deep = RNG.integers(0, 4096, size=(40, 48), dtype=np.uint16)
    files = {}

    def save(name, picture, lossless, **options):
        Image.fromarray(picture).save(os.path.join(folder, name), **options)
        files[name] = (48, 40, picture if lossless else None)

    save("progressive.jpg", rgb, False, quality=90, progressive=True)
    save("full.jpg", rgb, False, quality=90, subsampling=0)
    save("grey.jpg", grey, False, quality=90)
    Image.fromarray(grey).convert("P").save(os.path.join(folder, "palette.png"))
    files["palette.png"] = (48, 40, None)
    save("deep.png", deep, True)
    save("grey.bmp", grey, True)
    for name, options in (("tiled.tif", {"tile": (16, 16)}),
                          ("strips.tif", {"rowsperstrip": 7})):
        tifffile.imwrite(os.path.join(folder, name), grey, **options)
        files[name] = (48, 40, grey)
    for name, compression in (("lzw.tif", "tiff_lzw"), ("deflate.tif", "tiff_adobe_deflate"),
                              ("packbits.tif", "packbits")):
        save(name, grey, True, compression=compression)
    # flat pictures come closest to each codec's best ratio
    flat = np.zeros((2000, 2000), dtype=np.uint8)
    for name, options in (("flat.png", {"optimize": True}), ("flat.jpg", {"quality": 50}),
                          ("flatprogressive.jpg", {"progressive": True, "optimize": True}),
                          ("flatlzw.tif", {"compression": "tiff_lzw"}),
                          ("flatdeflate.tif", {"compression": "tiff_adobe_deflate"})):
        Image.fromarray(flat).save(os.path.join(folder, name), **options)
        files[name] = (2000, 2000, None if name.endswith(".jpg") else flat)
    tifffile.imwrite(os.path.join(folder, "planar.tif"), np.moveaxis(rgb, 2, 0),
                     photometric="rgb", planarconfig="separate")
    files["planar.tif"] = (48, 40, None)
    return files
