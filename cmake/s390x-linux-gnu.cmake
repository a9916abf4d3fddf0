# Cross-builds everything for s390x, a big-endian host, with Debian's g++-s390x-linux-gnu; ctest
# then runs the tests under qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake \
#         -DCMAKE_PREFIX_PATH=<GoogleTest built for s390x>
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(DOZU_S390X_TRIPLE s390x-linux-gnu)
set(DOZU_S390X_SYSROOT /usr/${DOZU_S390X_TRIPLE})
set(CMAKE_C_COMPILER ${DOZU_S390X_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DOZU_S390X_TRIPLE}-g++)

# Only the target's libraries and packages: the host's x86-64 GoogleTest must not be taken.
set(CMAKE_FIND_ROOT_PATH ${DOZU_S390X_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${DOZU_S390X_SYSROOT})
