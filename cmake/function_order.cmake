# The functions that a program's usual runs execute, laid out together at the start of its code.
#
# A program's code is mapped from its file, and the kernel maps in the pages around each page a
# run touches, 64 KiB at a time. Left where the link puts them, the functions that one small
# run executes are spread over most of a 2 MiB program, and the run holds about a megabyte of
# it resident; laid out together they fit in a few of those windows. The lists are written by
# bench/function_order.py; a stale list costs resident memory, never correctness.
#
# The layout needs lld, which orders by symbol (the C library's own functions too), and each
# function in a section of its own. Without lld, or in a sanitizer build, programs link as
# they always did.
option(ORDER_FUNCTIONS "Lay out the functions a program's usual runs execute together" ON)
set(function_order_enabled OFF)
if(ORDER_FUNCTIONS AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND NOT SANITIZE AND NOT TSAN
   AND NOT EMSCRIPTEN)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=lld" linker_lld_works)
    if(linker_lld_works)
        set(function_order_enabled ON)
        add_compile_options(-ffunction-sections)
    endif()
endif()

# order_functions(TARGET LIST): links TARGET with the order of cmake/order/LIST.txt.
function(order_functions target list)
    set(file ${PROJECT_SOURCE_DIR}/cmake/order/${list}.txt)
    if(function_order_enabled AND EXISTS ${file})
        target_link_options(${target} PRIVATE -fuse-ld=lld "LINKER:--symbol-ordering-file=${file}"
                            "LINKER:--no-warn-symbol-ordering")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
    endif()
endfunction()
