// The functions the page's worker calls in the WebAssembly build, each a plain C name over
// page_expansion. Progress goes to the JavaScript function Module.onProgress, when the
// worker has given one.

#include <emscripten.h>

#include <cstdint>

#include "web/page_expansion.h"

namespace {

// clang-format off
EM_JS(void, reportProgress, (double done, double total), {
    if (Module["onProgress"]) {
        Module["onProgress"](done, total);
    }
});
// clang-format on

void progressToPage(std::uint64_t done, std::uint64_t total) {
    reportProgress(static_cast<double>(done), static_cast<double>(total));
}

}  // namespace

extern "C" {

// Expands the file at `path` in the in-memory file system, shown as `inputName`; gives the
// number of rows.
EMSCRIPTEN_KEEPALIVE int cpmxExpand(const char* path, const char* inputName) {
    web::pageExpansion.progress = progressToPage;
    return static_cast<int>(web::expandDroppedFile(path, inputName));
}

// The rows of the last expansion as a JSON list, in UTF-8.
EMSCRIPTEN_KEEPALIVE const char* cpmxRowsJson() {
    return web::pageExpansion.rowsJson.c_str();
}

// The bytes of output `index` of the last expansion: where they are, and how many.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* cpmxOutputData(int index) {
    return web::pageExpansion.outputs.at(static_cast<std::size_t>(index)).data();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t cpmxOutputSize(int index) {
    return static_cast<std::uint32_t>(
        web::pageExpansion.outputs.at(static_cast<std::size_t>(index)).size());
}

EMSCRIPTEN_KEEPALIVE void cpmxRelease() {
    web::releaseOutputs();
}

EMSCRIPTEN_KEEPALIVE const char* cpmxVersion() {
    return CPMX_VERSION;
}

}  // extern "C"
