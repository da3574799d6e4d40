#include "tools/vimble/vimble_encoder.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace vimble {

// Most significant bit first. At most 7 bits wait between calls: the 9-bit code 65 writes 0x20 and
// leaves a 1, then the 9-bit code 66 writes 0x90 and leaves the bits 10.
void CodeWriter::put(unsigned code, unsigned width) {
    pending_ = (pending_ << width) | (code & ((1u << width) - 1));
    pendingBits_ += width;
    while (pendingBits_ >= 8) {
        pendingBits_ -= 8;
        bytes_.push_back(static_cast<std::uint8_t>(pending_ >> pendingBits_));
    }
    pending_ &= (1u << pendingBits_) - 1;
}

Bytes CodeWriter::finish() {
    Bytes out = bytes_;
    if (pendingBits_ > 0) {
        // The waiting bits move to the top of the last byte, with zeros below them.
        out.push_back(static_cast<std::uint8_t>(pending_ << (8 - pendingBits_)));
    }
    return out;
}

Bytes packCodes(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    CodeWriter writer;
    for (const auto& [code, width] : codes) {
        writer.put(code, width);
    }
    return writer.finish();
}

// The count includes the byte already written, so four A's become A, 0x90, 4. A run of 300 is
// split into 255 and 45, as the count is a single byte.
Bytes repeatEncode(const Bytes& data, std::size_t minRun) {
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t b = data[i];
        if (b == RepeatMarker) {
            // The decoder never remembers a literal 0x90, so runs of it cannot be counted.
            out.push_back(RepeatMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < 255) {
            ++run;
        }
        out.push_back(b);
        // The second test matters for a minRun of 0 or 1, where single bytes would otherwise get a
        // count too.
        if (run >= minRun && run >= 2) {
            out.push_back(RepeatMarker);
            out.push_back(static_cast<std::uint8_t>(run));
        } else {
            // Only one byte is consumed; the rest of the short run is scanned again and falls
            // below minRun as well.
            run = 1;
        }
        i += run;
    }
    return out;
}

namespace {

// The encoder's own copy of the decoder's table model.
constexpr unsigned Slots = 5003;
// No code reaches this value, so it can mark a free slot in index.
constexpr std::uint16_t Empty = 0x8000;
constexpr std::uint16_t Referenced = 0x2000;
// Root and Reserved both contain the Referenced bit, so reassign never gives away the single-byte
// or reserved entries. Without that bit they are still above 4095, so find never matches them.
constexpr std::uint16_t Root = 0x6FFF;
constexpr std::uint16_t Reserved = 0x7FFF;

class Model {
  public:
    // Entries 0 to 255 are the single bytes and 256 to 259 are reserved, so the first string added
    // gets code 260.
    void init() {
        count = 0;
        width = 9;
        limit = 511;
        state = 0;
        index.fill(Empty);
        for (unsigned i = 0; i < 256; ++i) {
            add(Root, static_cast<std::uint8_t>(i));
        }
        for (int i = 0; i < 4; ++i) {
            add(Reserved, 0);
        }
    }

    void add(std::uint16_t pred, std::uint8_t suffix) {
        if (count >= 4096) {
            throw std::logic_error("encoder model: add on a full table");
        }
        unsigned step = 0;
        unsigned slot = firstSlot(pred, suffix);
        while (index[slot] != Empty) {
            slot = probe(pred, suffix, ++step);
        }
        index[slot] = count;
        predecessor[count] = pred;
        suffixOf[count] = suffix;
        ++count;
        // The limit runs 511, 1023, 2047, 4095, and the width grows as count reaches each of the
        // first three. At 4095 entries state becomes 1, at 4096 it becomes 2, which means full.
        if (count >= limit) {
            if (width < 12) {
                ++width;
                limit = static_cast<std::uint16_t>(2 * limit + 1);
            } else {
                ++state;
            }
        }
    }

    // Reuses the first entry on the new pair's probe path that has not been written as a code
    // since it was made. As that slot is on the path find will follow, index needs no change. If
    // the path reaches a free slot first, nothing changes. Entries that others extend were written
    // earlier and carry the flag, so no string loses its prefix.
    void reassign(std::uint16_t pred, std::uint8_t suffix) {
        unsigned step = 0;
        for (unsigned slot = firstSlot(pred, suffix); index[slot] != Empty;
             slot = probe(pred, suffix, ++step)) {
            const std::uint16_t e = index[slot];
            if ((predecessor[e] & Referenced) == 0) {
                predecessor[e] = pred;
                suffixOf[e] = suffix;
                return;
            }
        }
    }

    // The code whose string is the string of `code` followed by `suffix`, if the table has one.
    std::optional<std::uint16_t> find(std::uint16_t code, std::uint8_t suffix) const {
        unsigned step = 0;
        for (unsigned slot = firstSlot(code, suffix); index[slot] != Empty;
             slot = probe(code, suffix, ++step)) {
            const std::uint16_t e = index[slot];
            if ((predecessor[e] & ~Referenced) == code && suffixOf[e] == suffix) {
                return e;
            }
        }
        return std::nullopt;
    }

    // The string of `code`, first byte first.
    Bytes string(std::uint16_t code) const {
        Bytes reversed;
        while (code > 255) {
            reversed.push_back(suffixOf[code]);
            // The mask drops the Referenced flag and leaves the code.
            code = predecessor[code] & 0x0FFF;
        }
        reversed.push_back(suffixOf[code]);
        return Bytes(reversed.rbegin(), reversed.rend());
    }

    std::uint8_t first(std::uint16_t code) const {
        while (code > 255) {
            code = predecessor[code] & 0x0FFF;
        }
        return suffixOf[code];
    }

    std::uint16_t count = 0;
    unsigned width = 9;
    std::uint16_t limit = 511;
    unsigned state = 0;
    std::array<std::uint16_t, 4096> predecessor{};
    std::array<std::uint8_t, 4096> suffixOf{};
    std::array<std::uint16_t, Slots> index{};

  private:
    // Written from the format's description rather than shared with the decoder: the k-th
    // slot probed (from 0) is ((k + 1) * firstSlot) mod 5003.
    static unsigned firstSlot(std::uint16_t pred, std::uint8_t suffix) {
        // The 1 added keeps the result in 1 to 4096. From 0, each probe would hit slot 0 again;
        // from any other start, the prime 5003 lets the probes reach every slot but 0. For
        // predecessor 65 and suffix 66 the slots are 327, 654, 981.
        return (((pred & 0x0Fu) << 8) | (((pred >> 4) & 0xFFu) ^ suffix)) + 1;
    }
    static unsigned probe(std::uint16_t pred, std::uint8_t suffix, unsigned step) {
        return ((step + 1) * firstSlot(pred, suffix)) % Slots;
    }
};

}  // namespace

Bytes lzwEncode(const Bytes& expanded, const EncoderOptions& options) {
    Model model;
    model.init();
    CodeWriter writer;
    std::uint16_t previous = Root;  // no previous code
    std::uint8_t firstChar = 0;
    bool skipAdd = true;
    std::size_t codesWritten = 0;
    std::size_t pos = 0;
    const std::size_t limit = options.maxMatch == 0 ? expanded.size() : options.maxMatch;

    while (pos < expanded.size()) {
        if (options.beforeCode) {
            const Insert insert =
                options.beforeCode({model.count, model.width, model.state, codesWritten, pos});
            if (insert == Insert::Reset) {
                // The reset code still has the old width; init then returns to 9 bits. beforeCode
                // is asked again at the same position, so it must not answer Reset without end.
                writer.put(ResetCode, model.width);
                model.init();
                previous = Root;
                skipAdd = true;
                continue;
            }
            if (insert == Insert::Discard258 || insert == Insert::Discard259) {
                // These codes take up bits but leave the model as it was.
                writer.put(insert == Insert::Discard258 ? 258 : 259, model.width);
                continue;
            }
        }

        // Longest string in the table that the input continues with.
        std::uint16_t code = expanded[pos];
        std::size_t length = 1;
        while (pos + length < expanded.size() && length < limit) {
            const auto next = model.find(code, expanded[pos + length]);
            if (!next) {
                break;
            }
            code = *next;
            ++length;
        }
        // The code not yet defined stands for the previous string plus its own first byte.
        if (options.useUndefinedCode && previous != Root && model.state != 2) {
            Bytes candidate = model.string(previous);
            candidate.push_back(candidate.front());
            if (candidate.size() > length && candidate.size() <= limit &&
                pos + candidate.size() <= expanded.size() &&
                std::equal(candidate.begin(), candidate.end(),
                           expanded.begin() + static_cast<std::ptrdiff_t>(pos))) {
                code = model.count;
                length = candidate.size();
            }
        }
        writer.put(code, model.width);
        ++codesWritten;

        // The decoder's steps for this code, in the decoder's order.
        const bool wasFull = model.state == 2;
        if (code >= model.count) {
            // The new entry is made here, before it is used, and skipAdd stops a second add for
            // the same code.
            skipAdd = true;
            model.add(previous, firstChar);
        }
        // Set before reassign runs, so the entry just written cannot be the one replaced.
        model.predecessor[code] |= Referenced;
        firstChar = model.first(code);
        if (wasFull) {
            model.reassign(previous, firstChar);
        } else if (skipAdd) {
            // The first code after the start or a reset has no previous string to extend.
            skipAdd = false;
        } else {
            model.add(previous, firstChar);
        }
        previous = code;
        pos += length;
    }
    if (options.endCode) {
        writer.put(EndCode, model.width);
    }
    return writer.finish();
}

std::uint16_t checksumOf(const Bytes& data) {
    std::uint16_t sum = 0;
    for (const std::uint8_t b : data) {
        sum = static_cast<std::uint16_t>(sum + b);
    }
    return sum;
}

Bytes vimbledHeader(const FileOptions& options) {
    Bytes out;
    out.push_back(0x76);
    out.push_back(0xFE);
    for (const char c : options.name) {
        out.push_back(static_cast<std::uint8_t>(c));
    }
    out.push_back(0);
    out.push_back(options.referenceRevision);
    out.push_back(options.significantRevision);
    out.push_back(options.errorDetection);
    out.push_back(options.spare);
    return out;
}

Bytes vimbledFile(const Bytes& data, const FileOptions& options) {
    Bytes out = vimbledHeader(options);
    // The repeat layer comes before the LZW stage, while the checksum below is taken over the
    // original data.
    const Bytes expanded = options.repeatLayer ? repeatEncode(data, options.minRun) : data;
    const Bytes payload = lzwEncode(expanded, options.encoder);
    out.insert(out.end(), payload.begin(), payload.end());
    // With any other errorDetection value no trailer is written, even if a checksum was given.
    if (options.errorDetection == 0) {
        const std::uint16_t sum = options.checksum.value_or(checksumOf(data));
        out.push_back(static_cast<std::uint8_t>(sum & 0xFF));
        out.push_back(static_cast<std::uint8_t>(sum >> 8));
    }
    return out;
}

}  // namespace vimble
