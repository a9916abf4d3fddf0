# Checked builds. DOZU_SANITIZE builds everything with AddressSanitizer and UndefinedBehavior-
# Sanitizer, every error fatal, and with vector annotations so that a write past a vector's size
# inside its capacity is caught too. DOZU_FUZZ (clang only) adds the libFuzzer targets in fuzz/
# and the coverage that guides them, and implies DOZU_SANITIZE.
option(DOZU_SANITIZE "Build with ASan and UBSan, errors fatal" OFF)
option(DOZU_FUZZ "Build the libFuzzer targets in fuzz/ (needs clang)" OFF)

if(DOZU_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DOZU_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang "
                        "-DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(DOZU_SANITIZE ON CACHE BOOL "Build with ASan and UBSan, errors fatal" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(DOZU_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -D_GLIBCXX_SANITIZE_VECTOR=1)
  add_link_options(-fsanitize=address,undefined)
endif()
