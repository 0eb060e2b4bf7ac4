# cmake -DFRESH=built.md -DCOMMITTED=docs/modules.md -P CompareReference.cmake
# Fails, saying how to bring it up to date, when the committed module
# reference differs from the one the build wrote.
file(READ ${FRESH} fresh)
if(EXISTS ${COMMITTED})
  file(READ ${COMMITTED} committed)
else()
  set(committed "")
endif()
if(NOT fresh STREQUAL committed)
  message(FATAL_ERROR "docs/modules.md is not current: copy ${FRESH} over it "
    "(cp ${FRESH} ${COMMITTED})")
endif()
message(STATUS "docs/modules.md is current")
