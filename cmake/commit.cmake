# Writes OUT with the commit the sources are built from (short hash, "-dirty" when the
# tree has uncommitted changes, "unknown" outside a git checkout). Runs at every build
# and rewrites OUT only when the text changes, so that nothing recompiles otherwise.
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)
execute_process(COMMAND git -C "${SRC}" rev-parse --short=12 HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR commit STREQUAL "")
  set(commit "unknown")
else()
  execute_process(COMMAND git -C "${SRC}" diff --quiet HEAD -- RESULT_VARIABLE dirty ERROR_QUIET)
  if(NOT dirty EQUAL 0)
    string(APPEND commit "-dirty")
  endif()
endif()
set(text "// Generated at build time.\n#pragma once\n#define PEBBLETON_COMMIT \"${commit}\"\n")
write_if_changed("${OUT}" "${text}")
