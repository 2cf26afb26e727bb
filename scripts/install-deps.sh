#!/usr/bin/env bash
# Installs what the build and the tests need, with apt-get, only when something is missing.
set -euo pipefail
packages=(
  # the library, its tests and benchmarks
  cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
  # the OpenCV analogues the benchmarks compare with
  libopencv-dev
  # KORVANExport and the shared format writers
  libtiff-dev libpng-dev libcairo2-dev fonts-dejavu-core
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  # KORVANView (its tests ask it with cpp-httplib's client)
  libcpp-httplib-dev libturbojpeg0-dev nlohmann-json3-dev
  # the GStreamer element korvansrc and korvan-rtsp, and the tools and clients their tests run
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstrtspserver-1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-ugly gstreamer1.0-libav
  gstreamer1.0-rtsp python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0
  # the Python module and its offline install
  pybind11-dev python3-dev python3-numpy python3-venv python3-pip python3-setuptools python3-wheel
  # independent readers and the browsers the tests use
  python3-pytest python3-tifffile python3-pil ffmpeg chromium chromium-driver python3-selenium
  firefox-esr python3-websocket
  # the Debian packages (scripts/package.sh): their build, check, manual pages and clean-root install
  debhelper dh-python dpkg-dev lintian help2man man-db mmdebstrap libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  # the ABI check of libkorvan.so.1 and the check of the Python stub against the module
  abigail-tools mypy
  # the 64-bit ARM cross build, its GoogleTest sources and the emulator that runs its tests
  g++-aarch64-linux-gnu qemu-user googletest
)
if [ "${KORVAN_WITH_FUZZ:-0}" = 1 ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
fi
