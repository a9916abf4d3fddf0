# Builds everything as 32-bit x86 code with the host's g++ (Debian's g++-N-multilib), so that
# size_t, long and pointers have 32 bits; the tests then run natively:
#   cmake -S . -B build-m32 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-x86-m32.cmake \
#         -DGTest_DIR=<GoogleTest built with -m32>/lib/cmake/GTest -DDOZU_BENCH=OFF
# The kernel's x86 headers serve both widths. Debian's gcc-multilib would make them visible as
# /usr/include/asm, but it conflicts with the cross compilers, so they are found after the rest.
# Named as a cross build, so that the build tells 32-bit from 64-bit x86 code by the processor.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DOZU_M32_FLAGS "-m32 -idirafter /usr/include/x86_64-linux-gnu")
set(CMAKE_C_FLAGS_INIT "${DOZU_M32_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${DOZU_M32_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
