# Installation, manual pages and packages.
#
# `cmake --install` puts the three programs in bin/ and their manual pages in share/man/man1/
# under any prefix, and honours DESTDIR. CPack makes a Debian package and a tarball from the
# same rules; the Debian package also gets its copyright file and changelog, and its manual
# pages compressed, as Debian wants them. The test-only encoders are never installed.

include(GNUInstallDirs)

set(PACKAGE_NAME "cpm-expanders" CACHE STRING "Name of the installed package")
set(PACKAGE_MAINTAINER "cpm-expanders maintainers <cpm-expanders@example.org>"
    CACHE STRING "Maintainer field of the Debian package: a name and an e-mail address")

set(installed_programs devim)
set(installed_pages ${PROJECT_SOURCE_DIR}/man/devim.1)
if(TARGET torvex)
    list(APPEND installed_programs torvex)
    list(APPEND installed_pages ${PROJECT_SOURCE_DIR}/man/torvex.1)
endif()
if(TARGET cpmx)
    list(APPEND installed_programs cpmx)
    list(APPEND installed_pages ${PROJECT_SOURCE_DIR}/man/cpmx.1)
endif()

install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${installed_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# ---- Debian extras, made at configure time and added to the staged package by CPack ----

set(package_extras_dir ${PROJECT_BINARY_DIR}/package-extras)
string(TIMESTAMP package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)  # honours SOURCE_DATE_EPOCH
file(WRITE ${package_extras_dir}/copyright
"${PACKAGE_NAME}: ${PROJECT_DESCRIPTION}

Files: all files of this package: the programs devim, torvex and cpmx and
their manual pages.
Copyright (C) 2026 the ${PACKAGE_NAME} developers.
Maintainer: ${PACKAGE_MAINTAINER}
")
file(WRITE ${package_extras_dir}/changelog
"${PACKAGE_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}: devim expands vimbled files, torvex expands
    LZH files, cpmx expands, tests and lists both and whole folders of them;
    manual pages devim(1), torvex(1) and cpmx(1).

 -- ${PACKAGE_MAINTAINER}  ${package_date}
")
find_program(GZIP_PROGRAM gzip)
# Runs inside CPack once the files are staged and before the package is made.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/package_stage.cmake @ONLY CONTENT [=[
# A Debian package keeps its manual pages compressed and carries its copyright file and
# changelog in share/doc/<package>/; the tarball stays as `cmake --install` makes it.
if(CPACK_GENERATOR STREQUAL "DEB")
    set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
    set(doc "${root}/@CMAKE_INSTALL_DATAROOTDIR@/doc/@PACKAGE_NAME@")
    file(COPY "@package_extras_dir@/copyright" "@package_extras_dir@/changelog"
         DESTINATION "${doc}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    # devim, torvex and cpmx are linked statically on purpose (their CMakeLists.txt say why).
    set(overrides "${root}/@CMAKE_INSTALL_DATAROOTDIR@/lintian/overrides")
    file(MAKE_DIRECTORY "${overrides}")
    file(WRITE "${overrides}/@PACKAGE_NAME@"
         "@PACKAGE_NAME@: statically-linked-binary [usr/bin/devim]\n"
         "@PACKAGE_NAME@: statically-linked-binary [usr/bin/torvex]\n"
         "@PACKAGE_NAME@: statically-linked-binary [usr/bin/cpmx]\n")
    file(CHMOD "${overrides}/@PACKAGE_NAME@" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(GLOB pages "${root}/@CMAKE_INSTALL_MANDIR@/man1/*.1")
    foreach(file IN LISTS pages ITEMS "${doc}/changelog")
        # -n leaves out the name and time stamp, so the same sources give the same package.
        execute_process(COMMAND "@GZIP_PROGRAM@" -9nf "${file}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "gzip failed on ${file}")
        endif()
    endforeach()
endif()
]=])

# ---- CPack: a Debian package and a tarball ----

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the ${PACKAGE_NAME} developers")
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "expanders for compressed CP/M files")
# The lines of the long description, each at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [=[
devim expands vimbled files (LZW codes with a run-length layer) and torvex
expands CP/M LZH files (LZSS with adaptive Huffman coding), each into the file
whose name it records, and both verify the stored checksum. Neither writes
outside the current directory. cpmx expands, tests or lists files of either
kind, known by their first bytes, and whole folders of them, with JSON output.]=])
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_BINARY_DIR}/package_stage.cmake)
set(CPACK_PACKAGE_FILE_NAME "${PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}")

set(CPACK_DEBIAN_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

include(CPack)

if(BUILD_TESTING)
    add_subdirectory(${PROJECT_SOURCE_DIR}/tests/install ${PROJECT_BINARY_DIR}/tests/install)
endif()
