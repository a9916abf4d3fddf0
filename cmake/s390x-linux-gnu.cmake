# Cross-builds everything for s390x, a big-endian host, with Debian's g++-s390x-linux-gnu; ctest
# then runs the tests under qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DCMAKE_PREFIX_PATH=<GoogleTest built for s390x>
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DOZU_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
