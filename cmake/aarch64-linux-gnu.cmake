# Cross-builds everything for AArch64 (64-bit ARM), where the NEON search is always present, with
# Debian's g++-aarch64-linux-gnu; ctest then runs the tests under qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
#         -DCMAKE_PREFIX_PATH=<GoogleTest built for aarch64>
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DOZU_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
