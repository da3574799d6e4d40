# Checks that a manual page shows every message of its program, word for word.
#   cmake -DPAGE=<page> -DGROFF=<groff or empty> -DMESSAGES=<file, one message a line>
#         -P page_messages.cmake
# The page is rendered as plain text on lines too long to be broken or hyphenated, and runs
# of blanks are taken as one on both sides, so a message matches however the page lays it out.

cmake_minimum_required(VERSION 3.25)

if(NOT GROFF)
    message("SKIPPED: groff is not installed")
    return()
endif()
execute_process(COMMAND ${GROFF} -man -Tascii -rLL=2000n -P-cbou ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "groff could not render ${PAGE}:\n${err}")
endif()
string(REGEX REPLACE "[ \t\n]+" " " text "${text}")

file(STRINGS ${MESSAGES} messages)
set(missing "")
foreach(message IN LISTS messages)
    string(REGEX REPLACE "[ \t]+" " " message "${message}")
    string(FIND "${text}" "${message}" at)
    if(at EQUAL -1)
        string(APPEND missing "\n  ${message}")
    endif()
endforeach()
if(NOT missing STREQUAL "")
    message(FATAL_ERROR "${PAGE} does not show these messages:${missing}")
endif()
