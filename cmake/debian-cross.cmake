# The body of the toolchain files for Debian's cross compilers: set DOZU_CROSS_TRIPLE and
# CMAKE_SYSTEM_PROCESSOR, then include this. ctest runs the tests under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)

set(DOZU_CROSS_SYSROOT /usr/${DOZU_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${DOZU_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DOZU_CROSS_TRIPLE}-g++)

# Only the target's libraries and packages: the host's x86-64 GoogleTest must not be taken.
set(CMAKE_FIND_ROOT_PATH ${DOZU_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L ${DOZU_CROSS_SYSROOT})
