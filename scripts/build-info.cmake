# Writes kbl_build_info.h with KBL_BUILD_SOURCE, the version control's name
# for the source being built: `git describe` in a clone ("v0.9.1-3-g1a2b3c4",
# "-dirty" with uncommitted changes, the short commit when there is no tag),
# the name `git archive` wrote into dist/git-commit.txt in a source tarball,
# else "unknown". The file is rewritten only when the text changes.
#   cmake -DSOURCE_DIR=... -DOUT=.../kbl_build_info.h -P scripts/build-info.cmake
set(source "")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --tags --always --dirty
                  OUTPUT_VARIABLE source OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(source "")
  endif()
endif()
if(source STREQUAL "" AND EXISTS "${SOURCE_DIR}/dist/git-commit.txt")
  # "DESCRIBE|COMMIT" after git archive; the describe part is empty without a tag.
  file(STRINGS "${SOURCE_DIR}/dist/git-commit.txt" line LIMIT_COUNT 1)
  if(NOT line MATCHES "Format:" AND line MATCHES "^([^|]*)\\|([0-9a-f]+)$")
    if(CMAKE_MATCH_1)
      set(source "${CMAKE_MATCH_1}")
    else()
      set(source "${CMAKE_MATCH_2}")
    endif()
  endif()
endif()
if(source STREQUAL "")
  set(source unknown)
endif()
string(REGEX REPLACE "[^A-Za-z0-9._+-]" "_" source "${source}")
set(text "// Written by scripts/build-info.cmake before each build.\n#define KBL_BUILD_SOURCE \"${source}\"\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
