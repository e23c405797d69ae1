# Cross build for 64-bit ARM (aarch64) with Debian's cross toolchain, in a
# root whose arm64 libraries are installed side by side (multiarch); see
# scripts/cross-arm64.sh. The code generators (protoc, the gRPC plugin) are
# the build machine's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The root holds the target's libraries and headers only (no -dev package
# of the build machine's), so CMake's usual search finds them there.
# pkgconf's arm64 personality: the target's module files, and the target's
# system folders left out as the build machine's are.
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target")

# Build steps that run a built program (the completions, the manual page)
# run it under user-mode emulation.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)
