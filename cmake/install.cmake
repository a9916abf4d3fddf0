# Installs the programs, the codec library with its C header, a CMake package
# (find_package(dozu CONFIG) gives dozu::dozu), a pkg-config file and the man pages, in the
# GNU directory layout under the prefix given at install time, with the licence among the
# documentation.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DOZU_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/dozu)

set_target_properties(dozu PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})

install(TARGETS lzpack lzunpack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dozu_cli)
  install(TARGETS dozu_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES man/dozu.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(TARGETS dozu EXPORT dozu-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES dozu/dozu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/dozu)

install(EXPORT dozu-targets NAMESPACE dozu:: FILE dozu-targets.cmake
  DESTINATION ${DOZU_PACKAGE_DIR})
configure_package_config_file(cmake/dozu-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/dozu-config.cmake INSTALL_DESTINATION ${DOZU_PACKAGE_DIR})
# Compiled code: a package of another pointer width is refused (the default check).
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/dozu-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/dozu-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/dozu-config-version.cmake
  DESTINATION ${DOZU_PACKAGE_DIR})

# In dozu.pc a relative directory hangs from ${prefix}, an absolute one stands as it is.
function(dozu_pc_dir dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
dozu_pc_dir(${CMAKE_INSTALL_LIBDIR} DOZU_PC_LIBDIR)
dozu_pc_dir(${CMAKE_INSTALL_INCLUDEDIR} DOZU_PC_INCLUDEDIR)

# The prefix is found from where dozu.pc lies, so that an installed tree still works after it
# has been moved or unpacked elsewhere (an absolute library folder cannot move, and then the
# prefix is the configured one).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(DOZU_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH DOZU_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" DOZU_PC_UP "${DOZU_PC_UP}")
  set(DOZU_PC_PREFIX "\${pcfiledir}/${DOZU_PC_UP}")
endif()

# dozu.pc has no Libs.private: the codec calls nothing outside itself, not even the C runtime,
# so a C program links the static library without the C++ runtime (.ci/stages/60-install.sh
# checks that this stays true).
configure_file(cmake/dozu.pc.in ${CMAKE_CURRENT_BINARY_DIR}/dozu.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dozu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES man/lzpack.1 man/lzunpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
