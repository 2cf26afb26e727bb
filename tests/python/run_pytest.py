"""Runs the Python tests with the camera double preloaded (after a sanitizer runtime, if any).

Usage: run_pytest.py PRELOAD TESTS_DIR [pytest arguments]
pytest's exit status 5 (no test collected) counts as a failure: a suite that found nothing has not passed.
"""
import os
import subprocess
import sys

NO_TESTS_COLLECTED = 5


def main():
    preload, tests = sys.argv[1], sys.argv[2]
    env = dict(os.environ)
    env["LD_PRELOAD"] = ":".join(p for p in (preload, env.get("LD_PRELOAD", "")) if p)
    status = subprocess.call([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", tests, *sys.argv[3:]], env=env)
    if status == NO_TESTS_COLLECTED:
        print("run_pytest: pytest collected no tests", file=sys.stderr)
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main())
