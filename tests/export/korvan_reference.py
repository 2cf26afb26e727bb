"""The library's own temperature tables of a recording, read through its C API with ctypes: the
reference every export is held against (the exporter's code takes no part in it)."""
import ctypes
import os

import numpy as np


class DateTime(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint16) for name in
                ("year", "month", "dayOfWeek", "day", "hour", "minute", "second", "millisecond")]


def _library():
    lib = ctypes.CDLL(os.environ["KORVAN_LIBRARY"])
    handle = ctypes.c_void_p
    lib.KrLib_FileReadPassiveSetup.argtypes = [ctypes.POINTER(handle), ctypes.c_char_p]
    lib.KrLib_FileReadPassiveNext.argtypes = [handle, ctypes.c_void_p, ctypes.c_uint]
    lib.KrLib_Decode.argtypes = [handle, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint]
    lib.KrLib_GetFileHeadTimeOffset.restype = ctypes.c_ulonglong
    lib.KrLib_GetFileCurrentTimeOffset.restype = ctypes.c_ulonglong
    for name in ("KrLib_GetFrameWidth", "KrLib_GetFrameHeight", "KrLib_GetFooterLines"):
        getattr(lib, name).restype = ctypes.c_ushort
    for name in ("KrLib_CaptureStart", "KrLib_CaptureStop", "KrLib_FinishDecode", "KrLib_GetFileReadEOF",
                 "KrLib_GetFileCurrentFrameNumber", "KrLib_GetLastTempResolution", "KrLib_GetFrameWidth",
                 "KrLib_GetFrameHeight", "KrLib_GetFooterLines", "KrLib_GetFileHeadTimeOffset",
                 "KrLib_GetFileCurrentTimeOffset", "KrLib_Release"):
        getattr(lib, name).argtypes = [handle]
    return lib


class Frame:
    def __init__(self, number, seconds, kelvin_words, resolution):
        self.number = number
        self.seconds = seconds
        self.words = kelvin_words
        self.resolution = resolution

    @property
    def centikelvin(self):
        return (self.words.astype(np.uint32) * (100 // self.resolution)).clip(0, 65535).astype(np.uint16)

    @property
    def kelvin(self):
        return self.words.astype(np.float64) / self.resolution


def decode_recording(path):
    """Every frame of the recording decoded in order with the library's defaults: {number: Frame}."""
    lib = _library()
    handle = ctypes.c_void_p()
    assert lib.KrLib_FileReadPassiveSetup(ctypes.byref(handle), path.encode()) == 0
    try:
        width = lib.KrLib_GetFrameWidth(handle)
        height = lib.KrLib_GetFrameHeight(handle)
        frame_bytes = width * 2 * (height + lib.KrLib_GetFooterLines(handle))
        raw = ctypes.create_string_buffer(frame_bytes)
        table = np.zeros((height, width), dtype=np.uint16)
        head = lib.KrLib_GetFileHeadTimeOffset(handle)
        frames = {}
        assert lib.KrLib_CaptureStart(handle) == 0
        while lib.KrLib_FileReadPassiveNext(handle, raw, frame_bytes) == 0 and not lib.KrLib_GetFileReadEOF(handle):
            status = lib.KrLib_Decode(handle, raw, table.ctypes.data, table.nbytes, 0, 1)
            resolution = lib.KrLib_GetLastTempResolution(handle)
            lib.KrLib_FinishDecode(handle)
            assert status == 0
            number = lib.KrLib_GetFileCurrentFrameNumber(handle)
            seconds = (lib.KrLib_GetFileCurrentTimeOffset(handle) - head) / 1000.0
            frames[number] = Frame(number, seconds, table.copy(), resolution)
        lib.KrLib_CaptureStop(handle)
        return frames
    finally:
        lib.KrLib_Release(handle)


def to_unit(kelvin, unit):
    return {"K": kelvin, "C": kelvin - 273.15, "F": kelvin * 9.0 / 5.0 - 459.67}[unit]
