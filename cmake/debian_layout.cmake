# Run by CPack on its staging tree before it builds a Debian package: refuses a tree whose
# libraries are not in Debian's multiarch folder, puts the licence where Debian looks for the
# copyright file, gzips the man pages, and adds the changelog that every Debian package
# carries. Other package kinds keep the plain install.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

# The library folder is fixed when the build is configured: the CMake package and dozu.pc find
# the tree from where they lie, so they cannot be moved here.
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR multiarch STREQUAL "")
  message(FATAL_ERROR "dpkg-architecture (dpkg-dev) does not name the multiarch folder")
endif()
if(NOT CPACK_DOZU_LIBDIR STREQUAL "lib/${multiarch}")
  message(FATAL_ERROR "The Debian package puts the libraries in lib/${multiarch}, and this "
                      "build installs them in ${CPACK_DOZU_LIBDIR}: configure it with "
                      "-DCMAKE_INSTALL_PREFIX=/usr")
endif()

set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/${CPACK_DOZU_DOCDIR}")
file(RENAME "${doc}/LICENSE" "${doc}/copyright")

# Debian wants gzip -9 without a name or time stamp inside, so that packages build reproducibly.
function(dozu_gzip file)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

file(GLOB pages "${root}/${CPACK_DOZU_MANDIR}/man1/*.1")
foreach(page IN LISTS pages)
  dozu_gzip("${page}")
endforeach()

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
     "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Package built from the source tree.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
dozu_gzip("${doc}/changelog")
