# write_if_changed(PATH TEXT): writes TEXT to PATH only when PATH holds something else,
# so that a generated header keeps its time stamp and nothing recompiles needlessly.
function(write_if_changed path text)
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${path}" "${text}")
  endif()
endfunction()
