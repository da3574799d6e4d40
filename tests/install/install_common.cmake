# Shared by the installation tests: install the build tree under a prefix, optionally below a
# DESTDIR, the way a user or a packaging tool does.

# install_tree(<prefix> <destdir or "">): `cmake --install` of BUILD_DIR; fails the test when
# the installation fails.
function(install_tree prefix destdir)
    if(destdir STREQUAL "")
        set(environment "")
    else()
        set(environment ${CMAKE_COMMAND} -E env "DESTDIR=${destdir}")
    endif()
    execute_process(COMMAND ${environment} ${CMAKE_COMMAND} --install ${BUILD_DIR}
                            --prefix ${prefix}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cmake --install --prefix ${prefix} (DESTDIR '${destdir}') failed:\n"
                            "${out}${err}")
    endif()
endfunction()

# fresh_directory(<dir>): an empty directory, whatever an earlier run left there.
function(fresh_directory dir)
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
endfunction()
