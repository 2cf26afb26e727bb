"""Prints the hottest point of every frame of the first camera (or of a recording), and saves one frame
as a PNG with matplotlib when it is installed.

    python3 examples/python/hottest_point.py                 # the first camera, 20 frames
    python3 examples/python/hottest_point.py walk.kri        # every frame of a recording
    python3 examples/python/hottest_point.py --frames=50 --png=hot.png
"""
import argparse
import sys

import numpy as np

import korvan


def hottest(frame):
    """(x, y, degrees Celsius) of the frame's hottest pixel."""
    y, x = np.unravel_index(np.argmax(frame.celsius), frame.celsius.shape)
    return int(x), int(y), float(frame.celsius[y, x])


def save_png(frame, path):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no PNG written", file=sys.stderr)
        return
    figure, axes = plt.subplots()
    shown = axes.imshow(frame.celsius, cmap="inferno")
    figure.colorbar(shown, ax=axes, label="°C")
    x, y, celsius = hottest(frame)
    axes.plot([x], [y], "c+", markersize=12)
    axes.set_title(f"frame {frame.number}: hottest {celsius:.1f} °C at ({x}, {y})")
    figure.savefig(path, dpi=120)
    print(f"frame {frame.number} saved as {path}")


def main():
    parser = argparse.ArgumentParser(description="Print the hottest point of every frame.")
    parser.add_argument("recording", nargs="?", help="a recording file (default: the first camera)")
    parser.add_argument("--frames", type=int, default=20, help="frames to read from a camera (default 20)")
    parser.add_argument("--png", default="hottest.png", help="where to save the first frame (default hottest.png)")
    args = parser.parse_args()
    try:
        if args.recording:
            source = korvan.open_recording(args.recording)
            frames = iter(source)
        else:
            source = korvan.open()
            frames = (frame for frame, _ in zip(source.frames(timeout=5), range(args.frames)))
        with source:
            print(f"{source.info.product_id:04X} {source.info.serial}, {source.width} x {source.height}")
            first = None
            for frame in frames:
                if not frame.has_table:  # a camera that has not calibrated yet
                    continue
                x, y, celsius = hottest(frame)
                print(f"frame {frame.number:5d} at {frame.offset:7.3f} s: {celsius:6.2f} °C at ({x:3d}, {y:3d})")
                first = first or frame
            if first:
                save_png(first, args.png)
    except korvan.Error as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
