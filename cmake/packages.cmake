# Packages of the installed tree, made from the build folder with `cpack -G DEB` or
# `cpack -G TGZ`. The Debian package installs under /usr, with the libraries, the CMake package
# and dozu.pc in the multiarch folder (a build configured with CMAKE_INSTALL_PREFIX=/usr, for
# which GNUInstallDirs chooses lib/<multiarch>), the licence as its copyright file, the man
# pages and changelog gzipped, and its dependencies taken from the binaries by dpkg-shlibdeps.
set(DOZU_PACKAGE_MAINTAINER "The dozu authors <dozu@example.org>"
    CACHE STRING "Maintainer line of the Debian package")

# Debian looks for the copyright file in share/doc/<package>, the folder that the install names
# after the project.
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The dozu authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pack and unpack files in DOZU containers")
# One string: a list would join its lines with semicolons.
set(CPACK_PACKAGE_DESCRIPTION "lzpack writes any file as a DOZU container: a 16-byte header\n\
followed by an LZ77-family token stream. lzunpack gives back the bytes that a\n\
container holds. dozu packs, unpacks, tests and lists many files in one run, on\n\
several threads. The codec comes along as a library with its C header, a CMake\n\
package and a pkg-config file.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOZU_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/debian_layout.cmake)
# The script below reads these from the CPack configuration.
set(CPACK_DOZU_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_DOZU_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(CPACK_DOZU_MANDIR ${CMAKE_INSTALL_MANDIR})

include(CPack)
