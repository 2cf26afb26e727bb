#!/usr/bin/python3
"""Reads files of the format writers back with independent readers (tifffile, PIL, numpy) and checks
them against the raw words the test wrote beside them. Prints what failed; exits 1 on a mismatch."""
import sys

import numpy as np
import tifffile
from PIL import Image


def fail(message):
    print(message)
    sys.exit(1)


def check_tiff(path, expected_path, pages, width, height, kind):
    dtype = np.uint16 if kind == "u16" else np.float32
    expected = np.fromfile(expected_path, dtype=dtype).reshape(pages, height, width)
    with tifffile.TiffFile(path) as tif:
        data = np.stack([page.asarray() for page in tif.pages])
        description = tif.pages[0].description
    if data.shape != expected.shape or not np.array_equal(data, expected):
        fail(f"{path}: pixels differ")
    header = dict(line.split("=", 1) for line in description.strip().split("\n"))
    if header.get("ImageJ") is None:
        fail(f"{path}: no ImageJ header: {description!r}")
    if kind == "u16":
        for key, value in (("cf", "0"), ("c0", "-273.15"), ("c1", "0.01"), ("vunit", "C")):
            if header.get(key) != value:
                fail(f"{path}: {key}={header.get(key)!r}, expected {value}")
    if pages > 1 and header.get("frames") != str(pages):
        fail(f"{path}: frames={header.get('frames')!r}")


def check_png16(path, expected_path, width, height):
    expected = np.fromfile(expected_path, dtype=np.uint16).reshape(height, width)
    image = Image.open(path)
    data = np.array(image, dtype=np.uint16)
    if image.mode not in ("I;16", "I;16B", "I") or not np.array_equal(data, expected):
        fail(f"{path}: mode {image.mode}, pixels differ")


def main():
    kind, path, expected = sys.argv[1:4]
    numbers = [int(v) for v in sys.argv[4:]]
    if kind in ("u16", "f32"):
        check_tiff(path, expected, *numbers, kind)
    elif kind == "png16":
        check_png16(path, expected, *numbers)
    print("ok")


main()
