# The build stamp of the page: a name for one build of its files, the first 16 hex digits of
# a SHA-256 over the version, the bytes of every file of the page and the two templates below.
# The page asks for each of its files under the stamp (app.js?build=STAMP), and its service
# worker keeps them under it, so that a page never runs files of two builds together: a cache
# that still holds the app.js of a build before has it under another address.
#
#   cmake -DSOURCE_DIR=web -DDIST_DIR=web/dist -DPROJECT_VERSION=1.0.0 -P web/stamp.cmake
#
# writes index.html and sw.js into DIST_DIR from their templates in SOURCE_DIR, with
# @PROJECT_VERSION@ and @BUILD_STAMP@ filled in; the other files must be in DIST_DIR already.
cmake_minimum_required(VERSION 3.16)

set(stamped_files app.js worker.js text.js rows.js zip.js folders.js style.css cpmx.js
    cpmx.wasm manifest.webmanifest icon.svg)
set(digests "${PROJECT_VERSION}\n")
foreach(file IN LISTS stamped_files)
    file(SHA256 "${DIST_DIR}/${file}" digest)
    string(APPEND digests "${file} ${digest}\n")
endforeach()
foreach(template index.html sw.js)
    file(SHA256 "${SOURCE_DIR}/${template}" digest)
    string(APPEND digests "${template} ${digest}\n")
endforeach()
string(SHA256 BUILD_STAMP "${digests}")
string(SUBSTRING "${BUILD_STAMP}" 0 16 BUILD_STAMP)

configure_file("${SOURCE_DIR}/index.html" "${DIST_DIR}/index.html" @ONLY)
configure_file("${SOURCE_DIR}/sw.js" "${DIST_DIR}/sw.js" @ONLY)
