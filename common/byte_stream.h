#pragma once

// Where a decoder's bytes come from and where they go. A decoder keeps block buffers of its
// own and calls these once per block, never per byte:
//
//   ByteSource::read(into, room)  gives 1 to `room` bytes, or 0 at the end of the input (a
//                                 failure to read ends the input too; failed() tells which)
//   ByteSink::write(bytes, count) takes all `count` bytes, or gives false: a short write,
//                                 after which the sink takes nothing more
//
// The forms the programs need: over a C stream from where it stands, over a stretch of a
// file at an offset (a member of a library or an archive, read in place, as a source or as
// an input of its own), over bytes in memory (tests, fuzzers, the web page), and a sink that
// only counts (testing).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace common {

// No bound is known.
constexpr std::uint64_t UnknownLength = UINT64_MAX;

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(std::uint8_t* into, std::size_t room) = 0;
    virtual bool failed() const { return false; }
    // The most bytes read may still give, when known: a reader that knows it can tell the
    // block that brings the last of them for the last one, without asking once more.
    virtual std::uint64_t lengthLeft() const { return UnknownLength; }
    // Takes back the last `count` bytes read (read ahead and not used), so that the next read
    // gives them again; false when the source cannot (a pipe), which then stays ahead.
    virtual bool giveBack(std::size_t /*count*/) { return false; }
};

class ByteSink {
  public:
    virtual ~ByteSink() = default;
    virtual bool write(const std::uint8_t* bytes, std::size_t count) = 0;
    // After a short write: how many of its bytes were taken before the one refused (0 when
    // the sink cannot tell), so that a decoder counts exactly what went out.
    virtual std::size_t takenOfShortWrite() const { return 0; }
    // A write has been short: what the sink holds is not what it was given.
    virtual bool failed() const { return false; }
};

// The bytes of `size` bytes at `data`, which must outlive the source.
class MemorySource : public ByteSource {
  public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override;
    std::uint64_t lengthLeft() const override { return size_ - next_; }
    bool giveBack(std::size_t count) override;
    std::size_t consumed() const { return next_; }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t next_ = 0;
};

// At most `limit` bytes of `stream` from where it stands (UnknownLength: up to its end); the
// stream belongs to the caller. Bytes given back are sought back over.
class StreamSource : public ByteSource {
  public:
    StreamSource(std::FILE* stream, std::uint64_t limit) : stream_(stream), remaining_(limit) {}
    std::size_t read(std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return failed_; }
    std::uint64_t lengthLeft() const override { return remaining_; }
    bool giveBack(std::size_t count) override;

  private:
    std::FILE* stream_;
    std::uint64_t remaining_;
    bool failed_ = false;
};

// An input that can be read at any offset: a regular file, or bytes in memory. A library or
// an archive is read this way, its directory and headers where they lie and each member as a
// stretch of it; nothing of the input is copied.
class RandomAccessInput {
  public:
    virtual ~RandomAccessInput() = default;
    // Bytes of the input.
    virtual std::uint64_t size() const = 0;
    // Reads up to `room` bytes from `offset` into `into`: fewer only at the end of the input
    // or when reading fails, and then failed() says which.
    virtual std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) = 0;
    virtual bool failed() const { return false; }
};

// `size` bytes at `data`, which must outlive the input.
class MemoryInput : public RandomAccessInput {
  public:
    MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;

  private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The bytes of a seekable stream of `size` bytes, read where they lie; the stream belongs to
// the caller and is not used by anyone else while this reads it.
class StreamInput : public RandomAccessInput {
  public:
    StreamInput(std::FILE* stream, std::uint64_t size) : stream_(stream), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return failed_; }

  private:
    std::FILE* stream_;
    std::uint64_t size_;
    std::uint64_t position_ = UnknownLength;  // where the stream stands, when known
    bool failed_ = false;
};

// `length` bytes of `input` from `offset`, as many of them as lie inside it, as an input of
// their own: offset 0 is `offset` of `input`. A container's member is read this way, in place.
// It stays empty until it is placed on an input.
class StretchInput : public RandomAccessInput {
  public:
    StretchInput() = default;
    StretchInput(RandomAccessInput& input, std::uint64_t offset, std::uint64_t length) {
        place(input, offset, length);
    }
    // Covers `length` bytes of `input` from `offset` from here on.
    void place(RandomAccessInput& input, std::uint64_t offset, std::uint64_t length);
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return input_ != nullptr && input_->failed(); }

  private:
    RandomAccessInput* input_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t size_ = 0;  // the bytes of the stretch that lie inside `input_`
};

// `length` bytes of `input` from `offset` (as many of them as lie inside it), read in turn.
class StretchSource : public ByteSource {
  public:
    StretchSource(RandomAccessInput& input, std::uint64_t offset, std::uint64_t length);
    std::size_t read(std::uint8_t* into, std::size_t room) override;
    bool failed() const override { return failed_; }
    std::uint64_t lengthLeft() const override { return end_ - next_; }
    bool giveBack(std::size_t count) override;
    // Bytes read and not given back.
    std::uint64_t consumed() const { return next_ - start_; }

  private:
    RandomAccessInput& input_;
    std::uint64_t start_;
    std::uint64_t next_;
    std::uint64_t end_;
    bool failed_ = false;
};

// Every byte written, kept in memory.
class MemorySink : public ByteSink {
  public:
    bool write(const std::uint8_t* data, std::size_t count) override;
    std::vector<std::uint8_t> bytes;
};

// Into `stream`, which belongs to the caller.
class StreamSink : public ByteSink {
  public:
    explicit StreamSink(std::FILE* stream = nullptr) : stream_(stream) {}
    bool write(const std::uint8_t* bytes, std::size_t count) override;
    std::size_t takenOfShortWrite() const override { return taken_; }
    bool failed() const override { return broken_; }
    // Writes into `stream` from here on, as a new sink would.
    void attach(std::FILE* stream) {
        stream_ = stream;
        broken_ = false;
        taken_ = 0;
    }

  private:
    std::FILE* stream_;
    bool broken_ = false;
    std::size_t taken_ = 0;  // of the short write
};

// Counts the bytes and keeps none.
class CountingSink : public ByteSink {
  public:
    bool write(const std::uint8_t*, std::size_t count) override {
        total += count;
        return true;
    }
    std::uint64_t total = 0;
};

}  // namespace common
