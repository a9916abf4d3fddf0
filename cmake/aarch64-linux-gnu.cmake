# Cross-builds everything for AArch64 (64-bit ARM), where the NEON search is always present, with
# Debian's g++-aarch64-linux-gnu; ctest then runs the tests under qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DCMAKE_PREFIX_PATH=<GoogleTest built for aarch64>
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(DOZU_AARCH64_TRIPLE aarch64-linux-gnu)
set(DOZU_AARCH64_SYSROOT /usr/${DOZU_AARCH64_TRIPLE})
set(CMAKE_C_COMPILER ${DOZU_AARCH64_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DOZU_AARCH64_TRIPLE}-g++)

# Only the target's libraries and packages: the host's x86-64 GoogleTest must not be taken.
set(CMAKE_FIND_ROOT_PATH ${DOZU_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${DOZU_AARCH64_SYSROOT})
