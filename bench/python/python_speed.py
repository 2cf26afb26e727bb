"""Speed of the Python module against the same loop in C, measured in one run.

Makes a recording with KORVANSim (default 3000 frames of a 160 x 120 camera), then times reading
every frame and its temperatures in kelvin: korvan_kelvin_loop (C, against the library) and
`for frame in rec: frame.kelvin` (Python), alternately, several rounds, keeping each one's best.
Prints both frame rates and their ratio; exits 1 when Python reaches less than --floor of C's rate.

Usage: PYTHONPATH=build/release/python /usr/bin/python3 bench/python/python_speed.py \
           --sim build/release/tools/sim/KORVANSim --loop build/release/python/korvan_kelvin_loop
"""
import argparse
import pathlib
import subprocess
import sys
import tempfile
import time

import korvan


def c_rate(loop, path):
    out = subprocess.run([loop, path], check=True, capture_output=True, text=True).stdout.split()
    return int(out[1]) / float(out[3])


def python_rate(path):
    with korvan.open_recording(path) as rec:
        frames = 0
        start = time.perf_counter()
        for frame in rec:
            frame.kelvin
            frames += 1
        return frames / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", required=True, help="the KORVANSim binary")
    parser.add_argument("--loop", required=True, help="the korvan_kelvin_loop binary")
    parser.add_argument("--frames", type=int, default=3000)
    parser.add_argument("--model", default="2303", help="product ID of the simulated camera (2303: 160 x 120)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--floor", type=float, default=0.8)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        path = str(pathlib.Path(work) / "speed.kri")
        subprocess.run([args.sim, f"--model={args.model}", f"--frames={args.frames}", path], check=True,
                       capture_output=True)
        c_best = py_best = 0.0
        for _ in range(args.rounds):
            c_best = max(c_best, c_rate(args.loop, path))
            py_best = max(py_best, python_rate(path))
    ratio = py_best / c_best
    print(f"{args.frames} frames of model {args.model}: C {c_best:.0f} frames/s, Python {py_best:.0f} frames/s, "
          f"ratio {ratio:.2f} (floor {args.floor})")
    return 0 if ratio >= args.floor else 1


if __name__ == "__main__":
    sys.exit(main())
