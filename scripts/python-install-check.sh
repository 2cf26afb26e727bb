#!/usr/bin/env bash
# Runs the README's install command for the Python module in a fresh virtual environment (offline:
# system site packages, no build isolation) and checks that the installed module imports and reads a
# recording. Usage: scripts/python-install-check.sh [KORVANSim binary]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
sim=${1:-$root/build/release/tools/sim/KORVANSim}
export CCACHE_BASEDIR="$root" # compiler-cache hits for the build pip runs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 -m venv --system-site-packages "$work/env"
"$work/env/bin/pip" install --no-build-isolation --no-index --quiet "$root/python"

cd "$work" # away from the source tree: the module must come from the environment
"$sim" --model=2303 --frames=5 sample.kri >/dev/null
"$work/env/bin/python" - <<'PY'
import pathlib, korvan
assert pathlib.Path(korvan.__file__).is_relative_to(pathlib.Path("env").resolve()), korvan.__file__
assert (pathlib.Path(korvan.__file__).parent / "korvan.pyi").exists(), "type stubs not installed"
with korvan.open_recording("sample.kri") as rec:
    assert len(rec) == 5 and rec[0].kelvin.shape == (120, 160)
print("python install check: korvan", korvan.__version__, "installed from", korvan.__file__)
PY
