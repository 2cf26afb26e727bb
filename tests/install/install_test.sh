#!/usr/bin/env bash
# Installs the built kit into a temporary prefix and builds a small consumer against it, once with
# find_package(korvan) and once with pkg-config; checks the soname links on the way.
# Usage: install_test.sh <build dir> <consumer source dir> <cmake> <C compiler> [sanitizers]
set -euo pipefail
build=$1 consumer=$2 cmake=$3 cc=$4 sanitize=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
flags=""
[ -z "$sanitize" ] || flags="-fsanitize=$sanitize -fno-omit-frame-pointer"

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

lib=$(find "$prefix" -name 'libkorvan.so.1.9.3' -print -quit)
[ -n "$lib" ] || { echo "libkorvan.so.1.9.3 not installed"; exit 1; }
libdir=$(dirname "$lib")
[ "$(readlink "$libdir/libkorvan.so.1")" = libkorvan.so.1.9.3 ] || { echo "bad libkorvan.so.1 link"; exit 1; }
[ "$(readlink "$libdir/libkorvan.so")" = libkorvan.so.1 ] || { echo "bad libkorvan.so link"; exit 1; }
readelf -d "$lib" | grep -q 'SONAME.*\[libkorvan\.so\.1\]' || { echo "soname is not libkorvan.so.1"; exit 1; }
[ -f "$prefix/include/korvan.h" ] || { echo "korvan.h not installed"; exit 1; }
rule=$prefix/lib/udev/rules.d/70-korvan-cameras.rules
grep -q 'ATTRS{idVendor}=="[0-9a-f]\{4\}", TAG+="uaccess", GROUP="video", MODE="0660"' "$rule" \
  || { echo "udev rule missing or without a vendor ID: $rule"; exit 1; }

echo "== find_package(korvan)"
"$cmake" -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
"$cmake" --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer"

echo "== pkg-config korvan"
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion korvan)" = 1.9.3 ] || { echo "pkg-config version is not 1.9.3"; exit 1; }
# shellcheck disable=SC2046,SC2086
"$cc" $flags "$consumer/consumer.c" -o "$work/pc-consumer" $(pkg-config --cflags --libs korvan)
LD_LIBRARY_PATH=$libdir "$work/pc-consumer"

# The GStreamer plugin, when built, lies in GStreamer's plugin folder under the prefix and finds the
# installed library from there (an instrumented plugin cannot load into gst-inspect-1.0).
plugin=$(find "$prefix" -name 'libgstkorvan.so' -print -quit)
if [ -n "$plugin" ] && [ -z "$sanitize" ] && command -v gst-inspect-1.0 >/dev/null; then
  echo "== gst-inspect-1.0 korvansrc from $(dirname "$plugin")"
  [ "$(basename "$(dirname "$plugin")")" = gstreamer-1.0 ] || { echo "plugin not in a gstreamer-1.0 folder"; exit 1; }
  # Read whole before grep looks: grep -q leaves early, and under pipefail the writer's SIGPIPE would fail.
  inspected=$(GST_REGISTRY=$work/registry.bin GST_PLUGIN_PATH=$(dirname "$plugin") gst-inspect-1.0 korvansrc) || true
  grep -q GstPushSrc <<<"$inspected" || { echo "the installed plugin does not load"; exit 1; }
fi
