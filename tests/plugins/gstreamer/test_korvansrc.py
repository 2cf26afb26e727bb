"""korvansrc as applications use it: gst-inspect-1.0, gst-launch-1.0 and appsink. Temperatures are held
against KORVANExport's TIFF stack, images against the library's own decode of the same recording, and
cameras are played by the camera double."""
import os
import subprocess

import numpy as np
import pytest
import tifffile

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstApp", "1.0")
from gi.repository import Gst, GstApp  # noqa: E402,F401 (GstApp gives appsink its methods)

from recording_edit import spoil_telemetry_revision  # noqa: E402

Gst.init(None)
SIM = os.environ["KORVAN_SIM_BINARY"]
EXPORT = os.environ["KORVAN_EXPORT_BINARY"]
REFERENCE = os.environ["KORVAN_GST_REFERENCE"]
FRAMES = 30
MODELS = {"2303": (160, 120), "2301": (80, 60)}  # type B at 0.01 K, type D at 0.1 K (table words)


def launch(*elements, env=None, timeout=60):
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run(["gst-launch-1.0", "-m"] + " ! ".join(elements).split(), capture_output=True, text=True,
                          env=full_env, timeout=timeout)


@pytest.fixture(scope="module")
def recordings(tmp_path_factory):
    directory = tmp_path_factory.mktemp("recordings")
    paths = {}
    for model in MODELS:
        path = str(directory / f"sample_{model}.kri")
        extra = ["--resolution=10"] if model == "2301" else []
        subprocess.run([SIM, f"--model={model}", f"--frames={FRAMES}", path] + extra, check=True,
                       capture_output=True)
        paths[model] = path
    return paths


def reference(path, mode, order, magnify, width, height, bytes_per_pixel, tmp_path):
    """{frame number: (ms from the first frame, resolution, decoded array)} from the library itself."""
    out = str(tmp_path / f"reference_{mode}_{order}_{magnify}")
    subprocess.run([REFERENCE, path, str(mode), str(order), str(magnify), out], check=True)
    w, h = width * magnify, height * magnify
    pixel = ("<u2", (h, w)) if mode == 1 else ("u1", (h, w, bytes_per_pixel))
    record = np.dtype([("number", "<u4"), ("ms", "<u8"), ("resolution", "<i4"), ("data",) + pixel])
    data = np.fromfile(out, dtype=record)
    return {int(r["number"]): (int(r["ms"]), int(r["resolution"]), r["data"].copy()) for r in data}


class Pulled:
    def __init__(self, sample):
        buffer = sample.get_buffer()
        structure = sample.get_caps().get_structure(0)
        self.caps = structure
        self.pts = buffer.pts
        self.offset = buffer.offset
        ok, info = buffer.map(Gst.MapFlags.READ)
        assert ok
        self.data = bytes(info.data)
        buffer.unmap(info)
        meta = buffer.get_custom_meta("KorvanTelemetryMeta")
        fields = meta.get_structure()
        self.telemetry = {name: fields.get_value(name) for name in ("frame-number", "time-offset-ms", "resolution")}
        # Copied now: the GBytes lives only as long as the buffer.
        self.telemetry["telemetry"] = bytes(fields.get_value("telemetry").get_data())

    def array(self, dtype, shape):
        return np.frombuffer(self.data, dtype=dtype).reshape(shape)


def pull(description, seek_ns=None, limit=None):
    """Every buffer appsink receives (after a flushing seek when seek_ns is given) up to EOS."""
    pipeline = Gst.parse_launch(description + " ! appsink name=out sync=false")
    sink = pipeline.get_by_name("out")
    pulled = []
    try:
        assert pipeline.set_state(Gst.State.PAUSED) != Gst.StateChangeReturn.FAILURE
        assert pipeline.get_state(10 * Gst.SECOND)[0] == Gst.StateChangeReturn.SUCCESS
        if seek_ns is not None:
            assert pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH, seek_ns)
            pipeline.get_state(10 * Gst.SECOND)
        pipeline.set_state(Gst.State.PLAYING)
        while limit is None or len(pulled) < limit:
            sample = sink.try_pull_sample(10 * Gst.SECOND)
            if sample is None:
                break
            pulled.append(Pulled(sample))
        message = pipeline.get_bus().pop_filtered(Gst.MessageType.ERROR)
        assert message is None, message.parse_error()
    finally:
        pipeline.set_state(Gst.State.NULL)
    return pulled


def run_error(description, env=None):
    """The pipeline's first error message, after it stopped on its own."""
    result = launch(description, "fakesink", env=env)
    assert result.returncode != 0
    return result.stdout + result.stderr


# ---- the element as gst-inspect-1.0 and gst-launch-1.0 show it --------------------------------------

PROPERTIES = ("device", "serial", "location", "loop", "output", "palette", "gain", "low", "high", "emissivity",
              "reflected-temperature", "noise-filter", "undistortion", "magnify")


def test_inspect_lists_the_element_and_its_properties():
    result = subprocess.run(["gst-inspect-1.0", "korvansrc"], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    assert "GstPushSrc" in result.stdout and "GRAY16_LE" in result.stdout
    listed = [line.split(":")[0].strip() for line in result.stdout.splitlines() if line.startswith("  ")]
    for name in PROPERTIES:
        assert name in listed


def test_launch_plays_a_recording_to_eos(recordings):
    result = launch(f"korvansrc location={recordings['2303']}", "fakesink")
    assert result.returncode == 0, result.stderr
    assert "Got EOS" in result.stdout


# (property, text as gst-launch-1.0 gives it, what reading it back answers; None: refused, unchanged)
PROPERTY_VALUES = [
    ("output", "image", "image"), ("output", "video", None),
    ("palette", "rainbow", "rainbow"), ("palette", "sepia", None),
    ("gain", "manual", "manual"), ("gain", "auto", None),
    ("magnify", "3", "3"), ("magnify", "2", None),
    ("low", "20C", "20C"), ("low", "warm", None), ("low", "-300C", None),
    ("high", "313.15K", "313.15K"), ("high", "104F", "104F"), ("high", "40X", None),
    ("reflected-temperature", "25 C", "25 C"), ("reflected-temperature", "", None),
    ("emissivity", "0.95", 0.95), ("emissivity", "0", None), ("emissivity", "1.5", None),
    ("loop", "true", True), ("noise-filter", "false", False), ("undistortion", "true", True),
    ("serial", "0002-0000-0000-0000", "0002-0000-0000-0000"),
]


@pytest.mark.filterwarnings("ignore:value .* is invalid or out of range")
@pytest.mark.parametrize("name,text,expected", PROPERTY_VALUES)
def test_property_values(name, text, expected):
    element = Gst.ElementFactory.make("korvansrc")
    before = element.get_property(name)
    Gst.util_set_object_arg(element, name, text)
    value = element.get_property(name)
    if hasattr(value, "value_nick"):
        value, before = value.value_nick, before.value_nick
    if expected is None:
        assert value == before
    else:
        assert value == pytest.approx(expected) if isinstance(expected, float) else value == expected


@pytest.mark.parametrize("settings,said", [
    ("low=warm", "low"),
    ("gain=manual low=40C high=20C", "low below high"),
    ("device=/dev/video0", "set one of them"),
])
def test_refused_settings_stop_the_pipeline_with_the_reason(recordings, settings, said):
    assert said in run_error(f"korvansrc location={recordings['2303']} {settings}")


# ---- what the buffers hold -----------------------------------------------------------------------

@pytest.mark.parametrize("model", MODELS)
def test_temperatures_equal_the_exported_tiff_stack(recordings, model, tmp_path):
    width, height = MODELS[model]
    tiff = str(tmp_path / "stack.tif")
    subprocess.run([EXPORT, f"--read-kri={recordings[model]}", tiff], check=True, capture_output=True)
    with tifffile.TiffFile(tiff) as tif:
        stack = np.stack([page.asarray() for page in tif.pages])
    expected = reference(recordings[model], 1, 0, 1, width, height, 2, tmp_path)

    pulled = pull(f"korvansrc location={recordings[model]}")
    assert len(pulled) == len(stack) == FRAMES
    caps = pulled[0].caps
    assert (caps.get_value("format"), caps.get_value("width"), caps.get_value("height")) == ("GRAY16_LE", width,
                                                                                             height)
    ok, num, den = caps.get_fraction("framerate")
    assert ok and num > 0 and den > 0
    for frame, page in zip(pulled, stack):
        np.testing.assert_array_equal(frame.array("<u2", (height, width)), page)
        ms, resolution, _ = expected[frame.offset]
        assert frame.pts == ms * Gst.MSECOND
        assert frame.telemetry["frame-number"] == frame.offset
        assert frame.telemetry["resolution"] == resolution
        assert len(frame.telemetry["telemetry"]) == width * 2 * (2 if model == "2303" else 3)
        assert frame.telemetry["time-offset-ms"] == ms
    assert [f.offset for f in pulled] == sorted(expected)


# (properties, library mode, colour byte order, magnify, caps format, bytes a pixel)
IMAGES = [
    ("output=image", 31, 1, 1, "BGRx", 4),
    ("output=image palette=rainbow gain=linear ! video/x-raw,format=RGB", 42, 0, 1, "RGB", 3),
    ("output=image gain=manual magnify=3", 30, 1, 3, "BGRx", 4),  # the model's range, as the reference
]


@pytest.mark.parametrize("properties,mode,order,magnify,fmt,bpp", IMAGES)
def test_images_equal_the_library_image(recordings, properties, mode, order, magnify, fmt, bpp, tmp_path):
    width, height = MODELS["2303"]
    path = recordings["2303"]
    expected = reference(path, mode, order, magnify, width, height, bpp, tmp_path)
    pulled = pull(f"korvansrc location={path} {properties}")
    assert len(pulled) == FRAMES
    assert pulled[0].caps.get_value("format") == fmt
    for frame in pulled:
        image = frame.array("u1", (height * magnify, width * magnify, bpp))
        reference_image = expected[frame.offset][2]
        if bpp == 4:  # the padding byte of BGRx is no colour
            image, reference_image = image[..., :3], reference_image[..., :3]
        np.testing.assert_array_equal(image, reference_image)


def test_seek_to_the_middle_lands_on_the_frame_at_or_before(recordings, tmp_path):
    width, height = MODELS["2303"]
    expected = reference(recordings["2303"], 1, 0, 1, width, height, 2, tmp_path)
    numbers = sorted(expected)
    middle = numbers[len(numbers) // 2]
    target_ms = expected[middle][0] + 1  # just after the frame's time
    pulled = pull(f"korvansrc location={recordings['2303']}", seek_ns=target_ms * Gst.MSECOND, limit=3)
    assert [f.offset for f in pulled] == [middle, middle + 1, middle + 2]
    assert pulled[0].pts == expected[middle][0] * Gst.MSECOND


def test_loop_plays_on_with_rising_time_stamps(recordings):
    pulled = pull(f"korvansrc location={recordings['2301']} loop=true", limit=FRAMES * 2 + 5)
    assert len(pulled) == FRAMES * 2 + 5
    assert [f.offset for f in pulled[FRAMES - 1:FRAMES + 1]] == [FRAMES, 1]
    pts = [f.pts for f in pulled]
    assert all(a < b for a, b in zip(pts, pts[1:]))


# ---- bad files -----------------------------------------------------------------------------------

def test_bad_files_post_the_library_message(recordings, tmp_path):
    garbage = tmp_path / "garbage.kri"
    garbage.write_bytes(os.urandom(4096))
    assert "invalid file format" in run_error(f"korvansrc location={garbage}")
    assert "file I/O error" in run_error(f"korvansrc location={tmp_path / 'missing.kri'}")

    spoiled = str(tmp_path / "spoiled.kri")
    with open(recordings["2303"], "rb") as f, open(spoiled, "wb") as out:
        out.write(f.read())
    spoil_telemetry_revision(spoiled, 5)
    said = run_error(f"korvansrc location={spoiled}")
    assert "cannot decode frame 6" in said and "invalid state" in said


# ---- cameras (the camera double) -----------------------------------------------------------------

def camera(config):
    return {"KORVAN_DOUBLE_CONFIG": config}


def test_camera_frames_flow_live():
    result = launch("korvansrc num-buffers=12", "fakesink sync=true", env=camera("camera=0 frame_us=20000"))
    assert result.returncode == 0, result.stderr
    assert "Got EOS" in result.stdout


def test_camera_by_serial_is_the_one_with_that_serial():
    cameras = "camera=0 product=0x2301 serial=1,0,0,0; camera=1 product=0x2303 serial=2,0,0,0 frame_us=20000"
    result = launch("korvansrc serial=0002-0000-0000-0000 num-buffers=3", "fakesink -v", env=camera(cameras))
    assert result.returncode == 0, result.stderr
    assert "width=(int)160" in result.stdout
    assert "device not found" in run_error("korvansrc serial=0009-0000-0000-0000", env=camera(cameras))


def test_an_unplugged_camera_posts_an_error_and_the_pipeline_stops():
    said = run_error("korvansrc", env=camera("camera=0 frame_us=20000 unplug_after_frames=8"))
    assert "the camera was lost" in said
