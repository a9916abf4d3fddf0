# Decides DOZU_BUILD_TESTS from DOZU_TESTS (AUTO, ON or OFF) and finds GoogleTest for the tests.
if(DOZU_TESTS STREQUAL "AUTO")
  find_package(GTest QUIET)
  set(DOZU_BUILD_TESTS ${GTest_FOUND})
  if(NOT GTest_FOUND)
    message(STATUS "GoogleTest not found: the tests are skipped (install GoogleTest and "
                   "configure with -DDOZU_TESTS=ON to build them)")
  endif()
elseif(DOZU_TESTS)
  find_package(GTest REQUIRED)
  set(DOZU_BUILD_TESTS ON)
else()
  set(DOZU_BUILD_TESTS OFF)
endif()
