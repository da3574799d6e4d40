/*
 * Turns members into archive bytes. archiveFile joins what memberBytes gives for each member, and
 * memberBytes puts a header in front of what codedData returns. The method byte picks the coding:
 * run-length alone, run-length and then squeezing or LZW, LZW alone, or the plain bytes. The
 * header's CRC and original size describe the expanded data, its compressed size the coded data,
 * unless the member overrides them.
 */
#include "tools/arc/arc_builder.h"

#include <array>
#include <map>
#include <stdexcept>
#include <utility>

#include "tools/squeeze/squeeze_encoder.h"

namespace arcbuild {

// Each byte enters at the low end and leaves by right shifts, so no table is needed. The single
// byte 0x01 gives 0xC0C1, and empty data gives 0.
std::uint16_t crc16(const Bytes& data) {
    unsigned crc = 0;
    for (const std::uint8_t b : data) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        }
    }
    return static_cast<std::uint16_t>(crc);
}

namespace {

// Packs codes least significant bit first and counts them in groups of eight.
class GroupWriter {
  public:
    // Fewer than 8 bits wait between calls, and a new code goes in above them. The code must fit
    // in `width` bits, or its top would run into the next code. From an empty writer, the 9-bit
    // code 0x141 puts out 0x41 and leaves a single 1 bit waiting.
    void put(unsigned code, unsigned width) {
        pending_ |= static_cast<std::uint64_t>(code) << pendingBits_;
        pendingBits_ += width;
        while (pendingBits_ >= 8) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
            pending_ >>= 8;
            pendingBits_ -= 8;
        }
        inGroup_ = (inGroup_ + 1) % 8;
    }
    // Zero codes up to the end of the group in hand.
    void endGroup(unsigned width) {
        // Eight codes of w bits are exactly w bytes, so a full group ends on a byte boundary.
        // After three 9-bit codes, five zero codes fill the 9 bytes. `width` must be the width the
        // group began with.
        while (inGroup_ != 0) {
            put(0, width);
        }
    }
    // Fills up the last byte with zero bits but not the last group. The bytes are moved out, so
    // this ends the writer's use.
    Bytes finish() {
        if (pendingBits_ > 0) {
            bytes_.push_back(static_cast<std::uint8_t>(pending_ & 0xFF));
        }
        pending_ = 0;
        pendingBits_ = 0;
        return std::move(bytes_);
    }

  private:
    Bytes bytes_;
    std::uint64_t pending_ = 0;
    unsigned pendingBits_ = 0;
    unsigned inGroup_ = 0;
};

}  // namespace

Bytes lzwEncode(const Bytes& data, const LzwOptions& options) {
    constexpr unsigned Clear = 256;
    constexpr unsigned FirstFree = 257;
    const unsigned limit = 1u << options.largestWidth;
    GroupWriter out;
    std::map<std::pair<unsigned, std::uint8_t>, unsigned> table;
    unsigned width = 9;
    unsigned encoderFree = FirstFree;  // the next entry this encoder adds
    std::size_t codesSinceClear = 0;   // codes written since the start or the last clear
    std::size_t codesWritten = 0;

    // The reader adds one entry for each code but the first after a start or clear, and
    // grows the width before reading a code once its next free entry no longer fits.
    const auto write = [&](unsigned code) {
        // The reader runs one entry behind this encoder, because it completes an entry only when
        // it sees the following code. The width must follow the reader's count, not encoderFree.
        // After 256 codes the reader has added 255 entries and its next is 512, so code 257 is the
        // first of 10 bits.
        const std::size_t readerAdded = codesSinceClear == 0 ? 0 : codesSinceClear - 1;
        const std::size_t readerFree = std::min<std::size_t>(FirstFree + readerAdded, limit);
        // The cap at `limit` and the test against largestWidth keep the width from growing once
        // the table is full.
        if (readerFree >= (std::size_t{1} << width) && width < options.largestWidth) {
            out.endGroup(width);
            ++width;
        }
        out.put(code, width);
        ++codesSinceClear;
        ++codesWritten;
    };

    std::size_t i = 0;
    if (data.empty()) {
        return out.finish();
    }
    // `current` is the code of the longest string matched but not yet written. For four bytes 0x41
    // the codes are 65, 257, 65: here 257 is written right after it is defined, before the reader
    // has completed that entry.
    unsigned current = data[i++];
    while (i < data.size()) {
        const std::uint8_t next = data[i];
        const auto found = table.find({current, next});
        if (found != table.end()) {
            current = found->second;
            ++i;
            continue;
        }
        write(current);
        // A full table is frozen, not cleared: later strings are still coded with the entries it
        // has.
        if (encoderFree < limit) {
            table[{current, next}] = encoderFree++;
        }
        current = next;
        ++i;
        // The count includes the flushed string and the clear code and is not reset. With
        // clearEvery at 10 and enough data, the first clear is code 12 and the next is code 22.
        if (options.clearEvery != 0 && codesWritten % options.clearEvery == 0) {
            // The string in hand must go out first, since its code means nothing once the table is
            // cleared.
            write(current);
            write(Clear);
            // The group is filled at the old width, before the return to 9 bits.
            out.endGroup(width);
            width = 9;
            table.clear();
            encoderFree = FirstFree;
            codesSinceClear = 0;
            // With no byte left there is no string to start, so the stream ends on the clear and
            // its padding.
            if (i == data.size()) {
                return out.finish();
            }
            current = data[i++];
        }
    }
    write(current);
    return out.finish();
}

Bytes repeatEncode(const Bytes& data) {
    constexpr std::uint8_t RepeatMarker = 0x90;
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::uint8_t b = data[i];
        // The run counts its first byte and stops at 255 to fit the count byte. 300 bytes of 0x41
        // become 41 90 FF 41 90 2D.
        std::size_t run = 1;
        while (i + run < data.size() && data[i + run] == b && run < 255) {
            ++run;
        }
        // Marker bytes are escaped one by one, even in a run. A real count is at least 3, so a 0
        // after the marker can only mean the literal.
        if (b == RepeatMarker) {
            out.push_back(RepeatMarker);
            out.push_back(0);
            ++i;
            continue;
        }
        out.push_back(b);
        if (run >= 3) {
            out.push_back(RepeatMarker);
            out.push_back(static_cast<std::uint8_t>(run));
            i += run;
        } else {
            ++i;
        }
    }
    return out;
}

namespace {

// Node count, node table and payload of the squeezed form of `symbols`.
Bytes squeezedData(const Bytes& symbols) {
    std::array<std::uint64_t, squeezer::SymbolCount> counts{};
    for (const std::uint8_t b : symbols) {
        ++counts[b];
    }
    // The end symbol is counted once, so even empty data has one symbol in use.
    counts[squeezer::EndSymbol] = 1;
    std::vector<squeezer::Node> nodes = squeezer::buildTree(counts);
    if (nodes.empty()) {
        // One symbol alone (the end): a node whose both children are it.
        nodes.push_back({-257, -257});
    }
    Bytes out;
    // All words go low byte first. For empty data the count and table are 01 00 FF FE FF FE.
    out.push_back(static_cast<std::uint8_t>(nodes.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(nodes.size() >> 8));
    for (const auto& node : nodes) {
        for (const std::int16_t child : {node.zero, node.one}) {
            const auto word = static_cast<std::uint16_t>(child);
            out.push_back(static_cast<std::uint8_t>(word & 0xFF));
            out.push_back(static_cast<std::uint8_t>(word >> 8));
        }
    }
    const Bytes payload = squeezer::encodePayload(symbols, nodes);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Appends the low `bytes` bytes of the value, lowest first; higher ones are dropped.
void putWord(Bytes& out, std::uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    }
}

}  // namespace

Bytes codedData(const Member& member) {
    // Data given ready-made wins over the method, so the two may disagree.
    if (member.stored) {
        return *member.stored;
    }
    switch (member.method) {
        case 3:
            return repeatEncode(member.data);
        case 4:
            return squeezedData(repeatEncode(member.data));
        case 8: {
            // The braces make one byte of value 12, the largest code width, which goes in front of
            // the codes. Method 9 writes no such byte and skips the run-length step.
            Bytes out{12};
            const Bytes codes = lzwEncode(repeatEncode(member.data), {.largestWidth = 12});
            out.insert(out.end(), codes.begin(), codes.end());
            return out;
        }
        case 9:
            return lzwEncode(member.data, {.largestWidth = 13});
        default:
            return member.data;
    }
}

Bytes memberBytes(const Member& member) {
    const Bytes coded = codedData(member);
    Bytes out{Marker, member.method};
    for (std::size_t k = 0; k < 13; ++k) {
        out.push_back(k < member.name.size() && k < 12 ? static_cast<std::uint8_t>(member.name[k])
                                                       : std::uint8_t{0});
    }
    putWord(out, member.compressedSize.value_or(static_cast<std::uint32_t>(coded.size())), 4);
    putWord(out, member.date, 2);
    putWord(out, member.time, 2);
    putWord(out, member.crc.value_or(crc16(member.data)), 2);
    // Method 1 has the short header of 25 bytes, without the original size; the other methods have
    // 29.
    if (member.method != 1) {
        putWord(out, member.originalSize.value_or(static_cast<std::uint32_t>(member.data.size())),
                4);
    }
    out.insert(out.end(), coded.begin(), coded.end());
    return out;
}

Bytes archiveFile(const std::vector<Member>& members, bool endMarker) {
    Bytes out;
    for (const Member& member : members) {
        const Bytes one = memberBytes(member);
        out.insert(out.end(), one.begin(), one.end());
    }
    if (endMarker) {
        // The end marker has the shape of a member header whose method is 0.
        out.push_back(Marker);
        out.push_back(0);
    }
    return out;
}

}  // namespace arcbuild
