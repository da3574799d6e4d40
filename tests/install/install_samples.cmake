# The installed programs, run from their installed place, expand the sample files of
# examples/ to the files kept in examples/original/ (found by name, case ignored).
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DPROGRAMS=devim,torvex -DBINDIR=bin
#         -DMANDIR=share/man -DWORK_DIR=... -P install_samples.cmake
# devim writes exactly the original bytes. torvex fills its file with 0x1A up to whole
# 128-byte records, and in typing mode shows the bytes unfilled, followed by CR LF.

cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/install_common.cmake)
string(REPLACE "," ";" PROGRAMS "${PROGRAMS}")

set(examples ${SOURCE_DIR}/examples)
file(GLOB vimbled_samples ${examples}/*.dzt)
set(lzh_samples "")
if("torvex" IN_LIST PROGRAMS)
    file(GLOB lzh_samples ${examples}/*.lzh)
endif()
if(NOT vimbled_samples AND NOT lzh_samples)
    message("SKIPPED: no sample files in examples/")
    return()
endif()

fresh_directory(${WORK_DIR})
install_tree(/usr ${WORK_DIR}/destdir)
set(bin ${WORK_DIR}/destdir/usr/${BINDIR})

# The original kept for an output file name, or a failure when there is none.
function(original_of name result)
    string(TOLOWER "${name}" wanted)
    file(GLOB originals RELATIVE ${examples}/original ${examples}/original/*)
    foreach(original IN LISTS originals)
        string(TOLOWER "${original}" lowered)
        if(lowered STREQUAL wanted)
            set(${result} ${examples}/original/${original} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no original in examples/original/ for the output ${name}")
endfunction()

# run(<dir> <stdout file> <program> <arguments>...): runs an installed program in dir and
# fails the test unless it ends with status 0 and writes nothing to standard error (but
# cpmx's summary of a run in which every file came out clean).
function(run dir stdout program)
    execute_process(COMMAND ${bin}/${program} ${ARGN} WORKING_DIRECTORY ${dir}
                    RESULT_VARIABLE status OUTPUT_FILE ${stdout} ERROR_VARIABLE err)
    file(READ ${stdout} out)
    set(clean "")
    if(program STREQUAL "cpmx")
        string(REGEX MATCH "^cpmx: ([0-9]+) files?: ([0-9]+) expanded, 0 failed, 0 skipped\n$"
               clean "${err}")
        if(clean AND CMAKE_MATCH_1 STREQUAL CMAKE_MATCH_2)
            set(err "")
        endif()
    endif()
    if(NOT status EQUAL 0 OR NOT err STREQUAL "")
        message(FATAL_ERROR "${program} ${ARGN} ended with status ${status}:\n${out}${err}")
    endif()
endfunction()

# The hex text of `bytes` (two digits a byte) filled with 0x1A to whole 128-byte records.
function(with_record_fill bytes result)
    string(LENGTH "${bytes}" digits)
    math(EXPR rest "(${digits} / 2) % 128")
    if(NOT rest EQUAL 0)
        math(EXPR count "128 - ${rest}")
        string(REPEAT "1a" ${count} fill)
        string(APPEND bytes "${fill}")
    endif()
    set(${result} "${bytes}" PARENT_SCOPE)
endfunction()

# The first byte at which two hex texts differ, for a message that points at the fault.
function(first_difference a b result)
    string(LENGTH "${a}" length_a)
    string(LENGTH "${b}" length_b)
    set(at 0)
    while(at LESS length_a AND at LESS length_b)
        string(SUBSTRING "${a}" ${at} 2 byte_a)
        string(SUBSTRING "${b}" ${at} 2 byte_b)
        if(NOT byte_a STREQUAL byte_b)
            break()
        endif()
        math(EXPR at "${at} + 2")
    endwhile()
    math(EXPR at "${at} / 2")
    math(EXPR length_a "${length_a} / 2")
    math(EXPR length_b "${length_b} / 2")
    set(${result} "first difference at byte ${at} (lengths ${length_a} and ${length_b})"
        PARENT_SCOPE)
endfunction()

function(expect_same_bytes what expected actual)
    if(NOT expected STREQUAL actual)
        first_difference("${expected}" "${actual}" where)
        message(FATAL_ERROR "${what}: ${where}")
    endif()
endfunction()

# devim: all samples in one run, each into its original.
if(vimbled_samples)
    fresh_directory(${WORK_DIR}/devim)
    run(${WORK_DIR}/devim ${WORK_DIR}/devim.out devim ${vimbled_samples})
    file(GLOB written RELATIVE ${WORK_DIR}/devim ${WORK_DIR}/devim/*)
    list(LENGTH vimbled_samples sample_count)
    list(LENGTH written written_count)
    if(NOT sample_count EQUAL written_count)
        message(FATAL_ERROR "devim wrote ${written} for ${sample_count} samples")
    endif()
    foreach(name IN LISTS written)
        original_of(${name} original)
        file(READ ${original} expected HEX)
        file(READ ${WORK_DIR}/devim/${name} actual HEX)
        expect_same_bytes("devim's ${name} against ${original}" "${expected}" "${actual}")
    endforeach()
endif()

# devim matches a pattern that reaches it unexpanded by itself, ignoring case: the same
# files again, with the progress lines in the order of the sorted names.
if(vimbled_samples)
    fresh_directory(${WORK_DIR}/devim-pattern)
    run(${WORK_DIR}/devim-pattern ${WORK_DIR}/devim-pattern.out devim ${examples}/*.DZT)
    file(READ ${WORK_DIR}/devim.out listed)
    file(READ ${WORK_DIR}/devim-pattern.out matched)
    if(NOT matched STREQUAL listed)
        message(FATAL_ERROR "devim ${examples}/*.DZT wrote\n${matched}\nnot\n${listed}")
    endif()
    foreach(name IN LISTS written)
        execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/devim/${name}
                                ${WORK_DIR}/devim-pattern/${name}
                        RESULT_VARIABLE differs)
        if(NOT differs EQUAL 0)
            message(FATAL_ERROR "devim ${examples}/*.DZT did not write ${name} as before")
        endif()
    endforeach()
endif()

# torvex: one run per sample, written to a file and typed.
foreach(sample IN LISTS lzh_samples)
    get_filename_component(sample_name ${sample} NAME)
    set(dir ${WORK_DIR}/torvex-${sample_name})
    fresh_directory(${dir}/written)
    fresh_directory(${dir}/typed)
    run(${dir}/written ${dir}/written.out torvex ${sample})
    file(GLOB written RELATIVE ${dir}/written ${dir}/written/*)
    list(LENGTH written written_count)
    if(NOT written_count EQUAL 1)
        message(FATAL_ERROR "torvex ${sample_name} wrote '${written}', not one file")
    endif()
    original_of(${written} original)
    file(READ ${original} expected HEX)
    file(READ ${dir}/written/${written} actual HEX)
    with_record_fill("${expected}" expected_filled)
    if(NOT actual STREQUAL expected)
        expect_same_bytes("torvex's ${written} against ${original} with its record fill"
                          "${expected_filled}" "${actual}")
    endif()

    # Typing mode writes no file; standard output holds what the written run showed, then
    # the expanded bytes and CR LF.
    run(${dir}/typed ${dir}/typed.out torvex ${sample} -t)
    file(GLOB typed_files ${dir}/typed/*)
    if(typed_files)
        message(FATAL_ERROR "torvex ${sample_name} -t wrote ${typed_files}")
    endif()
    file(READ ${dir}/written.out progress HEX)
    file(READ ${dir}/typed.out typed HEX)
    string(LENGTH "${progress}" progress_digits)
    string(SUBSTRING "${typed}" 0 ${progress_digits} typed_progress)
    expect_same_bytes("torvex ${sample_name} -t, its progress line" "${progress}"
                      "${typed_progress}")
    string(SUBSTRING "${typed}" ${progress_digits} -1 typed_bytes)
    string(REGEX REPLACE "0d0a$" "" typed_data "${typed_bytes}")
    if(typed_data STREQUAL typed_bytes)
        message(FATAL_ERROR "torvex ${sample_name} -t did not end with CR LF")
    endif()
    with_record_fill("${typed_data}" typed_filled)
    expect_same_bytes("torvex ${sample_name} -t, filled, against the written file"
                      "${actual}" "${typed_filled}")
endforeach()

# cpmx: every sample in one run into a folder of its own, each known by its first bytes; a
# vimbled file comes out as its original, an LZH file with its record fill.
if("cpmx" IN_LIST PROGRAMS)
    file(GLOB all_samples ${examples}/*.dzt ${examples}/*.lzh)
    fresh_directory(${WORK_DIR}/cpmx)
    run(${WORK_DIR}/cpmx ${WORK_DIR}/cpmx.out cpmx -d out ${all_samples})
    file(GLOB written RELATIVE ${WORK_DIR}/cpmx/out ${WORK_DIR}/cpmx/out/*)
    list(LENGTH all_samples sample_count)
    list(LENGTH written written_count)
    if(NOT sample_count EQUAL written_count)
        message(FATAL_ERROR "cpmx wrote ${written} for ${sample_count} samples")
    endif()
    foreach(name IN LISTS written)
        original_of(${name} original)
        file(READ ${original} expected HEX)
        file(READ ${WORK_DIR}/cpmx/out/${name} actual HEX)
        if(NOT actual STREQUAL expected)
            with_record_fill("${expected}" expected)
        endif()
        expect_same_bytes("cpmx's ${name} against ${original}" "${expected}" "${actual}")
    endforeach()
endif()
