#include "common/byte_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace common {

std::size_t MemorySource::read(std::uint8_t* into, std::size_t room) {
    const std::size_t n = std::min(room, size_ - next_);
    // An empty source may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n > 0) {
        std::memcpy(into, data_ + next_, n);
        next_ += n;
    }
    return n;
}

bool MemorySource::giveBack(std::size_t count) {
    if (count > next_) {
        return false;
    }
    next_ -= count;
    return true;
}

std::size_t StreamSource::read(std::uint8_t* into, std::size_t room) {
    // UnknownLength is the largest 64-bit value, so without a limit the minimum is simply `room`.
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining_));
    if (wanted == 0 || failed_) {
        return 0;
    }
    const std::size_t n = std::fread(into, 1, wanted, stream_);
    if (remaining_ != UnknownLength) {
        remaining_ -= n;
    }
    // A short count alone is the end of the stream; only the error flag makes it a failure, which
    // then ends all later reads.
    if (n < wanted && std::ferror(stream_) != 0) {
        failed_ = true;
    }
    return n;
}

bool StreamSource::giveBack(std::size_t count) {
    if (count == 0) {
        return true;
    }
    if (std::fseek(stream_, -static_cast<long>(count), SEEK_CUR) != 0) {
        return false;
    }
    if (remaining_ != UnknownLength) {
        remaining_ += count;
    }
    return true;
}

std::size_t MemoryInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset >= size_) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - offset));
    std::memcpy(into, data_ + offset, n);
    return n;
}

std::size_t StreamInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset >= size_ || room == 0) {
        return 0;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - offset));
    // A read that goes on where the last one ended needs no seek, which would empty the
    // stream's buffer.
    if (offset != position_) {
        // Forgotten before the seek, so that after a failed one the next read seeks again.
        // UnknownLength never equals an offset below size_, so the first read seeks too.
        position_ = UnknownLength;
        if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
            std::fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0) {
            failed_ = true;
            return 0;
        }
    }
    const std::size_t n = std::fread(into, 1, wanted, stream_);
    position_ = offset + n;
    if (n < wanted && std::ferror(stream_) != 0) {
        failed_ = true;
        position_ = UnknownLength;
    }
    return n;
}

void StretchInput::place(RandomAccessInput& input, std::uint64_t offset, std::uint64_t length) {
    input_ = &input;
    offset_ = offset;
    const std::uint64_t size = input.size();
    size_ = offset < size ? std::min(length, size - offset) : 0;
}

std::size_t StretchInput::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t room) {
    if (offset >= size_ || room == 0) {
        return 0;
    }
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, size_ - offset));
    return input_->readAt(offset_ + offset, into, wanted);
}

StretchSource::StretchSource(RandomAccessInput& input, std::uint64_t offset, std::uint64_t length)
    : input_(input), start_(offset), next_(offset) {
    // With a size of 1000, offset 900 and length 200, `inside` is 100 and end_ is 1000. An offset
    // past the end gives an empty stretch, and the clamp keeps the sum from overflowing.
    const std::uint64_t size = input.size();
    const std::uint64_t inside = offset < size ? size - offset : 0;
    end_ = offset + std::min(length, inside);
}

std::size_t StretchSource::read(std::uint8_t* into, std::size_t room) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, end_ - next_));
    if (wanted == 0 || failed_) {
        return 0;
    }
    const std::size_t n = input_.readAt(next_, into, wanted);
    next_ += n;
    if (n < wanted) {
        // Nothing more comes: the input ended early (it shrank) or failed.
        failed_ = input_.failed();
        // lengthLeft() thus drops to 0 at once.
        end_ = next_;
    }
    return n;
}

bool StretchSource::giveBack(std::size_t count) {
    // Bytes before the stretch were never read through this source, so they cannot be given back.
    if (count > next_ - start_) {
        return false;
    }
    next_ -= count;
    return true;
}

bool MemorySink::write(const std::uint8_t* data, std::size_t count) {
    bytes.insert(bytes.end(), data, data + count);
    return true;
}

bool StreamSink::write(const std::uint8_t* bytes, std::size_t count) {
    if (broken_) {
        // A write refused outright has none of its bytes taken, so the count of the earlier short
        // write must not be reported again.
        taken_ = 0;
        return false;
    }
    const std::size_t written = std::fwrite(bytes, 1, count, stream_);
    if (written != count) {
        broken_ = true;
        taken_ = written;
    }
    return !broken_;
}

}  // namespace common
