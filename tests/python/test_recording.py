"""Recordings from KORVANSim through the module: temperatures, indexing, seeking, images, settings."""
import numpy as np
import pytest

import korvan


@pytest.mark.parametrize("model, options, resolution", [
    ("2303", (), 100),                    # type B, words of 0.01 K
    ("2303", ("--resolution=10",), 10),   # type B reporting 0.1 K words
    ("2302", (), 100),                    # type A, no table before its first FFC
])
def test_temperatures_are_the_library_table_over_its_resolution(simulate, dump_lines, model, options, resolution):
    path = simulate(model, 12, *options)
    expected = dump_lines(path)  # KORVANDump decodes the same recording through the C API
    with korvan.open_recording(path) as rec:
        frames = [f for f in rec if f.has_table]
    assert len(frames) == len(expected) > 0
    for frame, line in zip(frames, expected):
        assert frame.resolution == resolution
        table = frame.table.astype(np.float64)
        np.testing.assert_allclose(frame.kelvin, table / resolution, rtol=1e-6)
        np.testing.assert_allclose(frame.celsius, table / resolution - 273.15, atol=1e-4)
        assert frame.kelvin.dtype == np.float32 and frame.kelvin.shape == (frame.height, frame.width)
        np.testing.assert_array_equal(frame.centikelvin, table * (100 // resolution))
        time, time_ffc, fcs = (int(v) for v in line[1:4])
        assert (frame.telemetry["TIME"], frame.telemetry["TIME_FFC"], frame.telemetry["FCS"]) == (time, time_ffc, fcs)
        average, low, high = (float(v) for v in line[-3:])
        assert frame.kelvin.mean() == pytest.approx(average, abs=0.006)
        assert (frame.kelvin.min(), frame.kelvin.max()) == (pytest.approx(low, abs=0.006), pytest.approx(high, abs=0.006))
    if resolution == 100:
        assert np.shares_memory(frames[0].centikelvin, frames[0].table), "centikelvin must not copy the table"
    with pytest.raises(ValueError):
        frames[0].kelvin[0, 0] = 0  # frames are immutable
    with pytest.raises(TypeError):
        frames[0].telemetry["TIME"] = 0


def test_indexing_and_slicing_follow_python_sequences(simulate):
    with korvan.open_recording(simulate("2303", 25)) as rec:
        everything = [(f.number, f.kelvin.copy()) for f in rec]
        assert len(rec) == len(everything) == 25
        for index in (0, 1, 13, 24, -1, -25):
            number, kelvin = everything[index]
            frame = rec[index]
            assert frame.number == number
            np.testing.assert_array_equal(frame.kelvin, kelvin)
        assert next(rec).number == everything[-24][0], "reading goes on after the indexed frame"
        assert [f.number for f in rec[3:7]] == [n for n, _ in everything[3:7]]
        assert [f.number for f in rec[::-8]] == [n for n, _ in everything[::-8]]
        assert rec[30:40] == []
        for bad in (25, -26):
            with pytest.raises(IndexError):
                rec[bad]


def test_seek_gives_the_frame_at_or_before_the_time(simulate):
    with korvan.open_recording(simulate("2303", 40)) as rec:
        times = rec.times
        assert times[0] == 0 and np.all(np.diff(times) > 0)
        assert rec.duration == pytest.approx(times[-1])
        for target in (0.0, times[7], (times[7] + times[8]) / 2, times[-1]):
            rec.seek(target)
            frame = next(rec)
            index = np.searchsorted(times, target, side="right") - 1
            assert frame.offset == pytest.approx(times[index]), target
            assert frame.number == rec[index].number
        rec.seek(times[-1] + 0.001)  # past the last frame: the end
        assert rec.read() is None
        with pytest.raises(StopIteration):
            next(rec)
        with pytest.raises(korvan.InvalidValueError):
            rec.seek(-1)


def test_errors_carry_the_status_code(simulate, tmp_path):
    not_a_recording = tmp_path / "text.kri"
    not_a_recording.write_text("hello\n" * 40)
    with korvan.open_recording(simulate("2303", 3)) as rec:
        frame = rec.read()
    cases = [
        (lambda: korvan.open_recording(str(tmp_path / "missing.kri")), korvan.Error, 23),
        (lambda: korvan.open_recording(str(not_a_recording)), korvan.FileFormatError, 24),
        (lambda: frame.image(mode="sepia"), korvan.InvalidValueError, 21),
        (lambda: rec.read(), korvan.InvalidStateError, 22),  # closed by its with block
        (lambda: frame.image(), korvan.InvalidStateError, 22),  # needs its recording, now closed
    ]
    for call, kind, status in cases:
        with pytest.raises(kind) as caught:
            call()
        assert isinstance(caught.value, korvan.Error)
        assert caught.value.status == status
        assert caught.value.message and str(status) in str(caught.value)
    assert frame.kelvin.shape == (120, 160), "arrays of a frame outlive its recording"


def test_images_use_the_library_colours_in_the_order_asked(simulate):
    with korvan.open_recording(simulate("2303", 3)) as rec:
        frame = rec.read()
        rgb = frame.image("iron")
        assert rgb.shape == (120, 160, 3) and rgb.dtype == np.uint8
        np.testing.assert_array_equal(frame.image("iron", order="bgr"), rgb[:, :, ::-1])
        rgba = frame.image("rainbow", alpha=True)
        assert rgba.shape == (120, 160, 4) and np.all(rgba[:, :, 3] == 255)
        grey = frame.image("grey", magnify=True)
        assert grey.shape == (360, 480, 3) and np.all(grey[:, :, 0] == grey[:, :, 2])
        hot = np.unravel_index(np.argmax(frame.kelvin), frame.kelvin.shape)
        cold = np.unravel_index(np.argmin(frame.kelvin), frame.kelvin.shape)
        assert int(frame.image("grey")[hot][0]) > int(frame.image("grey")[cold][0])
        assert frame.image(gain="linear").tolist() != rgb.tolist()
        next_frame = rec.read()
        np.testing.assert_array_equal(frame.image("iron"), rgb)  # an older frame is decoded again
        assert next_frame.image().shape == rgb.shape


def test_settings_apply_to_frames_read_after_them(simulate):
    with korvan.open_recording(simulate("2303", 5)) as rec:
        rec.undistortion = rec.noise_filter = False  # both look at neighbours, off-centre
        before = rec[2].kelvin
        rec.upside_down = True
        assert rec.upside_down
        np.testing.assert_array_equal(rec[2].kelvin, before[::-1, ::-1])
        rec.decode_range = (290.5, 310.25)
        assert rec.decode_range == (290.5, 310.25)
        rec.gain = "manual"
        assert rec.gain == "manual"
        with pytest.raises(korvan.InvalidValueError):
            rec.gain = "loud"
        rec.prescan_gain()
        assert rec.time_based_gain
        assert rec.info.product_id == 0x2303 and rec.info.path == ""


def test_stats_and_profiles_measure_the_frame_table(simulate):
    with korvan.open_recording(simulate("2303", 3)) as rec:
        frame = rec.read()
    k = frame.kelvin.astype(np.float64)
    whole = frame.stats(percentiles=[10, 50])
    assert whole.pixels == k.size
    assert (whole.min, whole.max) == (pytest.approx(k.min(), abs=1e-4), pytest.approx(k.max(), abs=1e-4))
    assert whole.mean == pytest.approx(k.mean(), abs=1e-3) and whole.std == pytest.approx(k.std(), abs=1e-3)
    ranked = np.sort(k.ravel())
    assert whole.percentiles[50] == pytest.approx(ranked[int(np.ceil(0.5 * k.size)) - 1], abs=1e-4) == whole.median
    assert whole.percentiles[10] == pytest.approx(ranked[int(np.ceil(0.1 * k.size)) - 1], abs=1e-4)
    hot_y, hot_x = np.unravel_index(np.argmax(k), k.shape)  # the first in row order
    assert whole.max_position == (hot_x, hot_y)
    box = frame.stats(korvan.Region.rect(10, 20, 14, 22))
    assert box.pixels == 15 and box.max == pytest.approx(k[20:23, 10:15].max(), abs=1e-4)
    np.testing.assert_allclose(frame.profile(korvan.Region.line(3, 7, 40, 7)), k[7, 3:41], atol=1e-4)
    with pytest.raises(korvan.InvalidValueError):
        frame.stats(korvan.Region.rect(500, 500, 600, 600))


def test_radiometric_parameters_reach_the_decode(simulate):
    with korvan.open_recording(simulate("2303", 3)) as rec:
        plain = rec[0].stats()
        rec.emissivity = 0.9
        rec.transmission = (0.95, 290.0)
        rec.calibration = (1.0, 0.5)
        assert (rec.emissivity, rec.transmission, rec.calibration) == (0.9, (0.95, 290.0), (1.0, 0.5))
        corrected = rec[0].stats()
        assert corrected.max > plain.max + 1, "an object of emissivity below 1 is hotter than it looks"
        for name, value in [("emissivity", 0.0), ("transmission", (2.0, 290.0)), ("spectral_band", (14.0, 8.0))]:
            with pytest.raises(korvan.InvalidValueError):
                setattr(rec, name, value)
        assert rec.emissivity == 0.9, "a refused value changes nothing"


@pytest.mark.parametrize("name", ["decode_range", "agc_range"])
@pytest.mark.parametrize("bad", [(310.0, 300.0), (300.0, 300.0), (-1.0, 300.0), (float("nan"), 300.0),
                                 (300.0, float("inf")), (0.0, 1e12), (300.0, 655.36)],
                         ids=["inverted", "empty", "negative", "nan", "infinite", "huge", "beyond_the_word"])
def test_range_setters_refuse_what_the_table_words_cannot_hold(simulate, name, bad):
    with korvan.open_recording(simulate("2303", 2)) as rec:
        before = getattr(rec, name)
        with pytest.raises(ValueError):
            setattr(rec, name, bad)
        assert getattr(rec, name) == before
        setattr(rec, name, (0.0, 655.35))  # the whole word range is fine
        assert getattr(rec, name) == pytest.approx((0.0, 655.35))


@pytest.mark.parametrize("seconds", [1e6, 9.3e15, 1e300, float("inf")])
def test_seek_past_the_end_gives_no_more_frames(simulate, seconds):
    with korvan.open_recording(simulate("2303", 5)) as rec:
        next(rec)
        rec.seek(seconds)
        assert rec.read() is None
