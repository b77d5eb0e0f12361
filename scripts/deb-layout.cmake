# Run by CPack on the Debian package's files before it packs them: a game's
# program lives in /usr/games, and is stripped the way Debian strips programs
# (no debugging symbols, no .comment or .note sections). A plain
# `cmake --install` keeps bin/kbl, which is on every PATH.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr")
if(EXISTS "${root}/bin/kbl")
  file(MAKE_DIRECTORY "${root}/games")
  file(RENAME "${root}/bin/kbl" "${root}/games/kbl")
  file(REMOVE_RECURSE "${root}/bin")
endif()
find_program(KBL_STRIP NAMES strip REQUIRED)
execute_process(COMMAND "${KBL_STRIP}" --remove-section=.comment --remove-section=.note "${root}/games/kbl"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strip failed on usr/games/kbl")
endif()
