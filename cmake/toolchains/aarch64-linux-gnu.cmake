# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; programs run under qemu-aarch64.
#   cmake -S . -B build/aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# scripts/arm-test.sh builds the library, the tools without other libraries and the library's tests
# this way and runs them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVAN_TARGET_TRIPLE aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${KORVAN_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${KORVAN_TARGET_TRIPLE}-g++)

# Headers, libraries and packages of the target only; programs (ninja, pkg-config) of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVAN_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the target's multiarch libraries (none unless installed with :arm64), never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${KORVAN_TARGET_TRIPLE}/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# ctest, test discovery and the build's own runs of target programs go through the emulator.
find_program(KORVAN_QEMU qemu-aarch64)
if(KORVAN_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVAN_QEMU} -L /usr/${KORVAN_TARGET_TRIPLE})
endif()
