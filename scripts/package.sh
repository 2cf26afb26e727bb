#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source, checks them with lintian, and with
# --install-test installs them into a clean Debian 12 root and runs the tools and the Python module
# there. Everything it writes is under build/deb: the packages, their build log and lintian's report.
# Usage: scripts/package.sh [--install-test]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
install_test=0
for arg in "$@"; do
  case $arg in
    --install-test) install_test=1 ;;
    -h | --help) sed -n '2,5s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) echo "***ERROR:unknown option '$arg' (see --help)" >&2; exit 1 ;;
  esac
done

version=$(sed -n 's/^project(korvan VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
# The package is version VERSION-N: a symbol recorded at VERSION is then older than the build, so
# that losing it fails the build.
changelog_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
if [ "${changelog_version%-*}" != "$version" ]; then
  echo "***ERROR:debian/changelog is at $changelog_version but the kit at $version: add a changelog entry (dch -v $version-1)" >&2
  exit 1
fi

# dpkg-buildpackage writes the packages beside the source folder, and debhelper its work inside it:
# build in a copy of the files git knows (committed or not), never in the checkout.
out=$root/build/deb
source=$out/korvan-$version
rm -rf "$out"
mkdir -p "$source"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$root/$file" ] && printf '%s\0' "$file"; done |
    tar -C "$root" --null -T - -cf - | tar -C "$source" -xf -
else
  tar -C "$root" --exclude=./build -cf - . | tar -C "$source" -xf -
fi

# debhelper gives the build a HOME of its own: name the compiler cache and its size outright, so the
# build shares the machine's cache (the copy's fixed path lets a rebuild hit it).
if command -v ccache >/dev/null; then
  CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
  CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-$(ccache -k max_size)}
  export CCACHE_DIR CCACHE_MAXSIZE CCACHE_BASEDIR=$source
fi

echo "== building the packages (log: $out/build.log)"
start=$SECONDS
# The kit's tests run in its own test command; the install test below checks the packages. No debug
# symbol packages, so that ./*.deb is exactly what users install.
if ! (cd "$source" && DEB_BUILD_OPTIONS="nocheck noautodbgsym ${DEB_BUILD_OPTIONS:-}" \
      dpkg-buildpackage -us -uc -b -j"$(nproc)") >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log"
  echo "***ERROR:the package build failed; the whole log is $out/build.log" >&2
  exit 1
fi
# A symbol the library gained only warns (a lost one fails the build): say so, so that the symbols file
# gets it with the version that introduced it.
if grep -q 'dpkg-gensymbols: warning: some new symbols appeared' "$out/build.log"; then
  echo "note: the library exports symbols that debian/libkorvan1.symbols lacks:"
  grep '^+ ' "$out/build.log"
fi
rm -rf "$source"
ls "$out"/*.deb | sed 's|.*/|  |'
echo "   built in $((SECONDS - start)) s"

echo "== lintian"
changes=$(ls "$out"/korvan_*.changes)
set +e
lintian --fail-on error --display-info "$changes" >"$out/lintian.txt" 2>&1
lintian_status=$?
set -e
cat "$out/lintian.txt"
if [ $lintian_status -ne 0 ]; then
  echo "***ERROR:lintian found errors in the packages" >&2
  exit 1
fi

[ $install_test = 1 ] || exit 0

echo "== installing into a clean Debian 12 root"
# The root is made, used and dropped by mmdebstrap; each step after the base system runs inside it
# with chroot (mmdebstrap mounts /proc and /dev for them). mmdebstrap's apt leaves recommendations
# out, a user's apt takes them: FFmpeg's libraries come to KORVANExport that way.
cat >"$out/clean-root-check.sh" <<'CHECK'
set -eu
cd /tmp
KORVANSim --model=2303 --frames=30 sample.kri
KORVANDump --read-kri=sample.kri >dump.txt
[ "$(grep -c '^[0-9]' dump.txt)" -eq 30 ] || { cat dump.txt; echo "KORVANDump did not print 30 frames"; exit 1; }
KORVANExport --read-kri=sample.kri --quiet sample.tif
KORVANExport --read-kri=sample.kri --quiet sample.mkv
python3 -c '
import korvan
with korvan.open_recording("sample.kri") as rec:
    assert len(rec) == 30 and rec[0].kelvin.shape == (120, 160)
print("python3: korvan", korvan.__version__, "from", korvan.__file__)
'
test -f /usr/lib/udev/rules.d/70-korvan-cameras.rules
if ls /usr/lib/*/gstreamer-1.0/libgstkorvan* >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq gstreamer1.0-tools >/dev/null
  gst-inspect-1.0 korvansrc >/dev/null
  echo "gst-inspect-1.0: korvansrc found"
fi
echo "clean-root install: every check passed"
CHECK
mmdebstrap --variant=apt --quiet \
  --customize-hook='mkdir -p "$1/tmp/debs"' \
  --customize-hook="copy-in $out/clean-root-check.sh /tmp" \
  --customize-hook="copy-in $(echo "$out"/*.deb) /tmp/debs" \
  --customize-hook='chroot "$1" sh -c "cd /tmp/debs && DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o APT::Install-Recommends=true ./*.deb"' \
  --customize-hook='chroot "$1" sh /tmp/clean-root-check.sh' \
  bookworm /dev/null
