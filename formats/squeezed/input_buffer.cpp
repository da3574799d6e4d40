#include "formats/squeezed/input_buffer.h"

namespace squeezed {

void startInput(InputBuffer& buffer, common::ByteSource& input) {
    buffer.input = &input;
    buffer.consumed = 0;
    buffer.next = 0;
    buffer.end = 0;
    buffer.ended = false;
}

bool fillInput(InputBuffer& buffer) {
    if (buffer.ended) {
        return false;
    }
    // Overwrites the block from its front, so bytes not yet handed out would be lost.
    const std::size_t got = buffer.input->read(buffer.bytes.data(), InputBufferSize);
    buffer.next = 0;
    buffer.end = got;
    if (got == 0) {
        buffer.ended = true;  // the source ended, or failed: read no further
        return false;
    }
    return true;
}

}  // namespace squeezed
