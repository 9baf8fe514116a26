# cmake -DSRC=<source tree> -P check.cmake: fails, naming each offending line, when a
# source file under one of the folders below includes a header of a folder it may not
# build on. The player's layers build bottom up (sheet, physics, fastsim, board, search,
# client); the game's rules sit beside the player's board and below the referee; the
# referee and its viewer (one library) build on the rules; the baseline players on the
# rules and the player's layers. Nothing in the player's layers includes rules/,
# referee/, viewer/ or baselines/, and the rules include no referee.
# No two folders may build on each other, except the pair in known_cycles, which is still
# to be cut; -DMAY_EXTRA=folder:dep adds one permission (the check's own test uses it).
# Headers without a folder (generated ones, system headers) are not checked; neither are
# python/, bench/ and tests/, which may use everything.
cmake_minimum_required(VERSION 3.20)

set(may_util "")
set(may_sheet util)
set(may_physics sheet util)
set(may_fastsim sheet physics util)
set(may_board sheet physics fastsim util)
set(may_search sheet physics fastsim board util)
set(may_client sheet physics fastsim board search util)
set(may_rules sheet physics fastsim board util)
set(may_referee rules viewer sheet physics util)
set(may_viewer referee rules sheet physics util)
set(may_baselines rules client search sheet physics fastsim board util)

set(folders util sheet physics fastsim board search client rules referee viewer baselines)
if(MAY_EXTRA)
  string(REPLACE ":" ";" extra "${MAY_EXTRA}")
  list(GET extra 0 extra_folder)
  list(GET extra 1 extra_dep)
  list(APPEND may_${extra_folder} ${extra_dep})
endif()

set(faults "")
set(known_cycles "referee:viewer")
foreach(a IN LISTS folders)
  foreach(b IN LISTS may_${a})
    if(a IN_LIST may_${b} AND NOT "${a}:${b}" IN_LIST known_cycles AND NOT "${b}:${a}" IN_LIST known_cycles)
      string(APPEND faults "${a}/ and ${b}/ build on each other\n")
    endif()
  endforeach()
endforeach()

foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files "${SRC}/${folder}/*.h" "${SRC}/${folder}/*.cpp")
  foreach(f IN LISTS files)
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"/]+)/.*$" "\\1" dep "${line}")
      if(NOT dep STREQUAL folder AND NOT dep IN_LIST may_${folder})
        file(RELATIVE_PATH rel "${SRC}" "${f}")
        string(APPEND faults "${rel} includes ${dep}/ (${folder}/ builds on: ${may_${folder}})\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  message("${faults}")
  message(FATAL_ERROR "layering broken: the includes above cross a layer")
endif()
