#pragma once

// Every container, a library or an archive, expanded the same way: its own Row, with what its
// format finds of the container as a whole, then a walk over its members in its own order,
// each member given to the same path as a file found on its own (file_expansion.h), its
// output in a folder named after the container.

#include "common/byte_stream.h"
#include "expansion/expansion.h"

namespace expansion {

struct Workspace;

// Expands the library or archive `input` (row.format says which), whose own Row is `row`.
// Gives Status::Failed when any of its Rows failed, else Ok.
Status expandContainer(Workspace& workspace, common::RandomAccessInput& input, Row& row,
                       const Options& options, OutputTarget& target, RowSink& sink);

}  // namespace expansion
