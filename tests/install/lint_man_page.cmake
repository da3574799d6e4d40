# Renders one manual page with every warning switched on and fails on any diagnostic.
#   cmake -DPAGE=<page> -DGROFF=<groff or empty> -DMANDOC=<mandoc or empty> -P lint_man_page.cmake
# groff -ww reports every troff warning (bad escapes, unknown macros, lines that cannot be
# broken, ...); mandoc -Tlint, where present, adds its checks of the man macros' usage.

cmake_minimum_required(VERSION 3.25)

set(linted FALSE)
if(GROFF)
    execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
        message(FATAL_ERROR "groff -man -ww on ${PAGE} (status ${status}):\n${out}${err}")
    endif()
    set(linted TRUE)
endif()
if(MANDOC)
    execute_process(COMMAND ${MANDOC} -Tlint ${PAGE}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
        message(FATAL_ERROR "mandoc -Tlint on ${PAGE} (status ${status}):\n${out}${err}")
    endif()
    set(linted TRUE)
endif()
if(NOT linted)
    message("SKIPPED: neither groff nor mandoc is installed")
endif()
