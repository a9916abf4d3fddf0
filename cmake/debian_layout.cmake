# Run by CPack on its staging tree before it builds a Debian package: puts the licence where
# Debian looks for the copyright file, gzips the man pages, and adds the changelog that every
# Debian package carries. Other package kinds keep the plain install.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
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
