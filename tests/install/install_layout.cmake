# `cmake --install` honours the prefix and DESTDIR and installs exactly the programs and
# their manual pages: nothing of the tests or the test-only encoders, nothing elsewhere.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPROGRAMS=devim,torvex -DBINDIR=bin
#         -DMANDIR=share/man -DWORK_DIR=... -P install_layout.cmake

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")

# check_tree(<root> <prefix relative to root>): the files below root are exactly the programs
# and pages below the prefix; each program runs and answers with its own usage text.
function(check_tree root prefix)
    set(expected "")
    foreach(program IN LISTS PROGRAMS)
        list(APPEND expected ${prefix}/${BINDIR}/${program} ${prefix}/${MANDIR}/man1/${program}.1)
    endforeach()
    list(SORT expected)
    file(GLOB_RECURSE found RELATIVE ${root} LIST_DIRECTORIES false ${root}/*)
    list(SORT found)
    if(NOT found STREQUAL expected)
        string(REPLACE ";" "\n  " expected "${expected}")
        string(REPLACE ";" "\n  " found "${found}")
        message(FATAL_ERROR "below ${root}, expected\n  ${expected}\nbut found\n  ${found}")
    endif()

    foreach(program IN LISTS PROGRAMS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files
                                ${SOURCE_DIR}/man/${program}.1 ${root}/${prefix}/${MANDIR}/man1/${program}.1
                        RESULT_VARIABLE differs)
        if(NOT differs EQUAL 0)
            message(FATAL_ERROR "installed ${program}.1 differs from man/${program}.1")
        endif()
    endforeach()

    # Run without arguments, each program gives its usage text: that proves the installed
    # file is the program itself and can be run from where it was put.
    set(usage_devim "Usage : devim <vimbled_file_name> ...\n")
    set(usage_torvex "\nTORVEX - Decompression of CP/M LZH files\n")
    set(usage_cpmx "cpmx: no FILE given\nusage: cpmx ")
    foreach(program IN LISTS PROGRAMS)
        execute_process(COMMAND ${root}/${prefix}/${BINDIR}/${program} WORKING_DIRECTORY ${root}
                        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
        string(FIND "${out}${err}" "${usage_${program}}" at)
        if(NOT at EQUAL 0)
            message(FATAL_ERROR "installed ${program} (status ${status}) wrote:\n${out}${err}")
        endif()
    endforeach()
endfunction()

# A staged installation, as a package build makes it: the prefix lands below DESTDIR.
fresh_directory(${WORK_DIR}/destdir)
install_tree("/opt/cpm expanders" ${WORK_DIR}/destdir)
check_tree(${WORK_DIR}/destdir "opt/cpm expanders")

# A direct installation into a prefix of the user's choosing, with no DESTDIR.
fresh_directory(${WORK_DIR}/direct)
install_tree(${WORK_DIR}/direct/local "")
check_tree(${WORK_DIR}/direct local)
