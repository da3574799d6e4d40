#pragma once

// torvex's sink: the expansion goes into the C library's buffer of the stream as one putc per
// byte would put it there. The stream then reaches the file system at exactly the bytes, and
// fails at exactly the byte, at which one putc per byte would, so a full disk, a closed pipe,
// and the order of the typed data and a message on a shared terminal, stay as they are. A
// block is copied into that buffer at once as far as the buffer has room (where the C library
// tells its room), and the byte that finds it full goes by putc, which flushes it just as
// before.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common/byte_stream.h"

namespace torvex {

class PutcSink : public common::ByteSink {
  public:
    // Into `stream`, which belongs to the caller.
    explicit PutcSink(std::FILE* stream) : stream_(stream) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t takenOfShortWrite() const override { return taken_; }

  private:
    std::FILE* stream_;
    std::size_t taken_ = 0;  // of the last write that failed
};

}  // namespace torvex
