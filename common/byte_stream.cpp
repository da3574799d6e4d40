#include "common/byte_stream.h"

#include <algorithm>
#include <cstring>

namespace common {

std::size_t MemorySource::read(std::uint8_t* into, std::size_t room) {
    const std::size_t n = std::min(room, size_ - next_);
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
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(room, remaining_));
    if (wanted == 0 || failed_) {
        return 0;
    }
    const std::size_t n = std::fread(into, 1, wanted, stream_);
    if (remaining_ != UnknownLength) {
        remaining_ -= n;
    }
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

bool MemorySink::write(const std::uint8_t* data, std::size_t count) {
    bytes.insert(bytes.end(), data, data + count);
    return true;
}

bool StreamSink::write(const std::uint8_t* bytes, std::size_t count) {
    if (broken_) {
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
