#include "torvex/byte_streams.h"

namespace torvex {

ByteStreams byteStreams;

void resetOutputSums() {
    byteStreams.checksum = 0;
    byteStreams.recordCount = 0;
    byteStreams.expanded = 0;
}

}  // namespace torvex
