#!/usr/bin/python3
"""Reads the metadata tag of the result files that metadatatags_tool.cpp writes (TIFF, JPEG,
PNG) with PIL, with exiftool and with a plain walk of each file's structure, and checks that
each holds exactly the compact metadata document: root "HMImageMetadata", its children in
order with the expected attribute values, no whitespace between elements, no line break, no
XML declaration and no zero byte. A BMP file name is refused.

The "latin" files carry a first input name with Latin-1 letters and an Omega: their tags hold
the letters as character references and a question mark for the Omega, so that every tag is
ASCII. The "names" files carry the first names "sn\u00edmek.png", "\u00c5ngstr\u00f6m.tif" and
"a&b<c>.png": each tag passes xmllint, reads the same in PIL and exiftool, and the engine
reads the name back.
"""

import json
import os
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

from toolcheck import check, finish, run_json

# The sample configuration of metadatasample.h: PDG-RGB Renyi over a rectangle.
DOUBLE = "double"
EXPECTED = [
    ("inputImage1", {"value": "cells_001.tif"}, []),
    ("inputImage2", {"value": "cells_002.tif"}, []),
    ("pixelSizeInMicrons", {"value": (DOUBLE, 1.25)}, []),
    ("preprocessing", {}, [
        ("imageType", {"value": "0", "colorBitDepth": "10", "inputDataType": "1",
                       "scaledColorBitDepth": "8"}),
        ("crop", {"value": "1", "cropLeft": "1", "cropTop": "2", "cropRight": "3",
                  "cropBottom": "4"}),
        ("removeZeroBin", {"value": "1"}),
    ]),
    ("calcParams", {}, [
        ("entType", {"value": "9"}),
        ("formula", {"value": "1", "logbase": (DOUBLE, 2.0), "alpha": (DOUBLE, 0.75)}),
        ("calcPIE", {"value": "0"}),
        ("calcPIED", {"value": "1"}),
        ("calcG1G2Separated", {"value": "0"}),
    ]),
    ("calcSettings", {}, [
        ("calcType", {"value": "3"}),
        ("probType", {"value": "0"}),
        ("ctrParams", {"hh": "2", "hw": "4"}),
    ]),
    ("postprocessing", {}, [("outputNormalization", {"value": "1"})]),
]


def same_attributes(element, expected):
    if set(element.attrib) != set(expected):
        return False
    for name, want in expected.items():
        got = element.attrib[name]
        if isinstance(want, tuple):
            try:
                if float(got) != want[1]:
                    return False
            except ValueError:
                return False
        elif got != want:
            return False
    return True


def no_whitespace(element):
    return not element.text and not element.tail and all(no_whitespace(e) for e in element)


LATIN_NAME = "\u00c5ngstr\u00f6m_?.tif"


def check_document(text, where, name1="cells_001.tif"):
    """text: the tag as a Python string (Latin-1 decoded); name1 the first input name."""
    expected = [("inputImage1", {"value": name1}, [])] + EXPECTED[1:]
    check("\0" not in text, f"{where}: no zero byte")
    check("\n" not in text and "\r" not in text, f"{where}: no line break")
    check(text.startswith("<HMImageMetadata>"), f"{where}: starts with the root, no declaration")
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        check(False, f"{where}: well-formed ({e})")
        return
    check(root.tag == "HMImageMetadata" and not root.attrib, f"{where}: root")
    check(not root.text and no_whitespace(root), f"{where}: no whitespace between elements")
    children = list(root)
    check([c.tag for c in children] == [e[0] for e in expected], f"{where}: children in order")
    for child, (tag, attrs, block) in zip(children, expected):
        check(same_attributes(child, attrs), f"{where}: attributes of {tag}: {child.attrib}")
        inner = list(child)
        check([e.tag for e in inner] == [b[0] for b in block], f"{where}: block {tag} in order")
        for element, (name, battrs) in zip(inner, block):
            check(same_attributes(element, battrs) and not list(element),
                  f"{where}: {tag}/{name}: {element.attrib}")


def png_text(path, keyword):
    """The text bytes of the tEXt or uncompressed iTXt chunks with the keyword."""
    data = open(path, "rb").read()
    pos, found = 8, []
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        key, _, rest = body.partition(b"\0")
        if key == keyword and kind == b"tEXt":
            found.append(rest)
        elif key == keyword and kind == b"iTXt":
            # compression flag and method, language tag, translated keyword, then the text
            check(rest[0] == 0, f"{path}: iTXt not compressed")
            found.append(rest[2:].split(b"\0", 2)[2])
        pos += 12 + length
    return found


def jpeg_comments(path):
    """The payloads of the COM segments before the scan."""
    data = open(path, "rb").read()
    pos, found = 2, []
    while pos + 4 <= len(data) and data[pos] == 0xFF:
        marker = data[pos + 1]
        if marker == 0xDA:
            break
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        if marker == 0xFE:
            found.append(data[pos + 4:pos + 2 + length])
        pos += 2 + length
    return found


def tiff_description(path):
    """Tag 270 of the first directory: (type, count, stored bytes)."""
    data = open(path, "rb").read()
    order = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    entries = struct.unpack(order + "H", data[ifd:ifd + 2])[0]
    for i in range(entries):
        tag, kind, count, offset = struct.unpack(order + "HHII",
                                                 data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if tag == 270:
            start = ifd + 10 + 12 * i if count <= 4 else offset
            return kind, count, data[start:start + count]
    return None


def exiftool(path):
    out = subprocess.run(["exiftool", "-j", "-charset", "exif=Latin", path],
                         capture_output=True, check=True)
    return json.loads(out.stdout.decode("utf-8"))[0]


def file_bytes(made, where, name1):
    """The tag of each file from its own structure; returns the stored TIFF text."""
    tif, jpg, png = (made[s]["path"] for s in ("tif", "jpg", "png"))
    kind, count, stored = tiff_description(tif)
    check(kind == 2 and count == len(stored), f"{where} tif: ImageDescription is ASCII")
    # A TIFF ASCII value carries the format's own single terminating zero.
    check(stored.endswith(b"\0") and b"\0" not in stored[:-1], f"{where} tif: one final zero")
    check_document(stored[:-1].decode("latin-1"), f"{where} tif bytes", name1)
    comments = jpeg_comments(jpg)
    check(len(comments) == 1, f"{where} jpg: one comment segment ({len(comments)})")
    for c in comments:
        check_document(c.decode("latin-1"), f"{where} jpg bytes", name1)
    texts = png_text(png, b"HM_DATA")
    check(len(texts) == 1, f"{where} png: one HM_DATA chunk ({len(texts)})")
    for t in texts:
        check_document(t.decode("latin-1"), f"{where} png bytes", name1)
        check(stored[:-1] == comments[0] == t, f"{where}: the three files hold the same bytes")
    return stored[:-1]


def pil_tiff_jpeg(made, where, name1, stored):
    with Image.open(made["tif"]["path"]) as im:
        value = im.tag_v2.get(270)
        check(isinstance(value, str), f"PIL {where} tif: tag 270 present")
        if isinstance(value, str):
            check(value.encode("latin-1") == stored, f"PIL {where} tif: same text")
            check_document(value, f"PIL {where} tif", name1)
    with Image.open(made["jpg"]["path"]) as im:
        value = im.info.get("comment")
        check(isinstance(value, bytes), f"PIL {where} jpg: comment present")
        if isinstance(value, bytes):
            check_document(value.decode("latin-1"), f"PIL {where} jpg", name1)


with tempfile.TemporaryDirectory() as folder:
    made = run_json(folder)
    for where in ("result", "latin"):
        for suffix in ("tif", "jpg", "png"):
            check(made[where][suffix]["tagged"] and made[where][suffix]["saved"],
                  f"{where}.{suffix}: tagged and saved")
        check(not made[where]["bmp"]["tagged"] and not made[where]["bmp"]["saved"],
              f"{where}.bmp: refused")

    result, latin = made["result"], made["latin"]
    stored = file_bytes(result, "result", "cells_001.tif")
    latin_stored = file_bytes(latin, "latin", LATIN_NAME)
    check(b'<inputImage1 value="&#xC5;ngstr&#xF6;m_?.tif"/>' in latin_stored,
          "latin: references for Latin-1 letters, a question mark for the Omega")

    pil_tiff_jpeg(result, "result", "cells_001.tif", stored)
    pil_tiff_jpeg(latin, "latin", LATIN_NAME, latin_stored)
    with Image.open(result["png"]["path"]) as im:
        value = im.text.get("HM_DATA")
        check(isinstance(value, str), "PIL result png: HM_DATA present")
        if isinstance(value, str):
            check_document(value, "PIL result png")

    for suffix, key in (("tif", "ImageDescription"), ("jpg", "Comment"), ("png", "HM_DATA")):
        info = exiftool(result[suffix]["path"])
        value = info.get(key)
        check(isinstance(value, str), f"exiftool result.{suffix}: {key} present ({sorted(info)})")
        if isinstance(value, str):
            check_document(value, f"exiftool result.{suffix}")
    value = exiftool(latin["tif"]["path"]).get("ImageDescription")
    check(isinstance(value, str), "exiftool latin.tif: ImageDescription present")
    if isinstance(value, str):
        check_document(value, "exiftool latin.tif", LATIN_NAME)

    for name in sorted({entry["name"] for entry in made["names"]}):
        files = {os.path.splitext(e["path"])[1][1:]: e for e in made["names"] if e["name"] == name}
        where = f"name {name!r}"
        for suffix, entry in files.items():
            check(entry["saved"], f"{where}.{suffix}: saved")
            check(entry["read"] == name, f"{where}.{suffix}: the engine reads {entry['read']!r}")
        stored = file_bytes(files, where, name)
        check(all(0 < b < 0x7F for b in stored), f"{where}: the tag is ASCII")
        document = os.path.join(folder, "document.xml")
        with open(document, "wb") as f:
            f.write(stored)
        lint = subprocess.run(["xmllint", "--noout", document], capture_output=True, text=True)
        check(lint.returncode == 0 and not lint.stderr, f"{where}: xmllint: {lint.stderr}")
        pil_tiff_jpeg(files, where, name, stored)
        with Image.open(files["png"]["path"]) as im:
            value = im.text.get("HM_DATA")
            check(value == stored.decode("ascii"), f"PIL {where} png: HM_DATA unchanged")
        for suffix, key in (("tif", "ImageDescription"), ("jpg", "Comment"), ("png", "HM_DATA")):
            value = exiftool(files[suffix]["path"]).get(key)
            check(value == stored.decode("ascii"), f"exiftool {where}.{suffix}: {key} unchanged")

finish("metadata tags: TIFF, JPEG and PNG hold the compact document")
