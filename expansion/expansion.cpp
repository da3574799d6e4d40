#include "expansion/expansion.h"

#include <algorithm>
#include <array>

#include "common/byte_stream.h"
#include "expansion/container_walk.h"
#include "expansion/disk_expansion.h"
#include "expansion/file_expansion.h"
#include "expansion/outcome_words.h"
#include "expansion/output_step.h"
#include "expansion/workspace.h"

namespace expansion {

Status expandInput(Workspace& workspace, common::RandomAccessInput& input, const char* path,
                   const Options& options, OutputTarget& target, RowSink& sink) {
    std::array<std::uint8_t, DetectionSize> start{};
    const std::size_t count = input.readAt(0, start.data(), start.size());
    if (input.failed()) {
        Row row;
        row.path = path;
        row.compressed = input.size();
        row.error = CannotRead;
        sink.addRow(row);
        return row.status;
    }
    return expandInput(workspace, input, path, InputStart{start.data(), count}, options, target,
                       sink);
}

Status expandInput(Workspace& workspace, common::RandomAccessInput& input, const char* path,
                   const InputStart& start, const Options& options, OutputTarget& target,
                   RowSink& sink) {
    Workspace& w = workspace;
    w.outputLeft = options.outputBound;
    w.walkEnded = false;
    w.nestedMembers = 0;
    w.containerDepth = 0;
    w.nestedFolders.clear();
    Row row;
    row.path = path;
    row.compressed = input.size();
    row.format = detectFormat(start.bytes, std::min(start.count, DetectionSize));

    switch (row.format) {
        case Format::Vimbled:
        case Format::Lzh:
        case Format::Squeezed: {
            OutputStep output(w, row, options, target);
            if (expandsToText(w, row.format, input, options)) {
                output.convertText();
            }
            common::StretchSource whole(input, 0, input.size());
            expandFile(w, row.format, whole, row, options, output);
            break;
        }
        case Format::Library:
        case Format::Archive:
            return expandContainer(w, input, row, options, target, sink);
        default:
            if (options.diskImages || options.diskFormat != nullptr) {
                Status status = Status::Failed;
                if (expandDiskImage(w, input, start, row, options, target, sink, status)) {
                    return status;
                }
            }
            if (options.skipUnknown) {
                row.status = Status::Skipped;
            } else {
                row.error = UnknownFormat;
            }
            break;
    }
    sink.addRow(row);
    return row.status;
}

}  // namespace expansion
