#pragma once

// The inputs of the page's tests in the formats that have no sample file: a squeezed file,
// an LBR library holding a member of every kind, and one holding none. They are made here by our own test
// encoders from the samples, and committed under tests/web/fixtures/ for the tests that
// run without a native build (the WebAssembly cases under Node, the browser test);
// page_expansion_test checks that the committed files are what this gives.

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace webfixtures {

struct Fixture {
    std::string name;  // its file name under tests/web/fixtures/
    testsupport::Bytes bytes;
};

// `examples` is the folder of the sample files.
std::vector<Fixture> makeFixtures(const std::filesystem::path& examples);

}  // namespace webfixtures
