"""The library's own temperature tables of a recording, written by korvan_reference_tables (a small
program on the library's C API): the reference every export is held against."""
import os
import subprocess
import tempfile

import numpy as np


class Frame:
    def __init__(self, number, seconds, words, resolution):
        self.number = number
        self.seconds = seconds
        self.words = words
        self.resolution = resolution

    @property
    def centikelvin(self):
        return (self.words.astype(np.uint32) * (100 // self.resolution)).clip(0, 65535).astype(np.uint16)

    @property
    def kelvin(self):
        return self.words.astype(np.float64) / self.resolution


def decode_recording(path, width, height):
    """Every frame of the recording decoded in order with the library's defaults: {number: Frame}."""
    record = np.dtype([("number", "<u4"), ("seconds", "<f8"), ("resolution", "<i4"),
                       ("words", "<u2", (height, width))])
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, "tables")
        subprocess.run([os.environ["KORVAN_REFERENCE_BINARY"], path, out], check=True)
        data = np.fromfile(out, dtype=record)
    return {int(r["number"]): Frame(int(r["number"]), float(r["seconds"]), r["words"].copy(), int(r["resolution"]))
            for r in data}


def to_unit(kelvin, unit):
    return {"K": kelvin, "C": kelvin - 273.15, "F": kelvin * 9.0 / 5.0 - 459.67}[unit]
