#include "formats/cpmfs/diskdefs.h"

#include <cstdio>
#include <cstring>

namespace cpmfs {

namespace {

struct Token {
    const char* start = nullptr;
    std::size_t length = 0;
};

bool is(const Token& token, const char* word) {
    return token.length == std::strlen(word) && std::strncmp(token.start, word, token.length) == 0;
}

bool numberOf(const Token& token, std::uint64_t limit, std::uint64_t& value) {
    if (token.length == 0 || token.length > 12) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < token.length; ++i) {
        const char c = token.start[i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

// The words of one line, comment dropped: at most three are kept.
std::size_t wordsOf(const char* line, std::size_t length, Token (&words)[3]) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < length && line[i] != '#') {
        while (i < length && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        if (i >= length || line[i] == '#') {
            break;
        }
        const std::size_t start = i;
        while (i < length && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
               line[i] != '#') {
            ++i;
        }
        if (count < 3) {
            words[count] = {line + start, i - start};
        }
        ++count;
    }
    return count;
}

bool fail(DiskdefsError& error, std::uint32_t line, const char* message) {
    error.line = line;
    std::snprintf(error.message, sizeof error.message, "%s", message);
    return false;
}

bool readSkewTable(const Token& token, DiskFormat& format) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < token.length) {
        std::size_t end = i;
        while (end < token.length && token.start[end] != ',') {
            ++end;
        }
        std::uint64_t value = 0;
        if (count >= MaxSectorsPerTrack || !numberOf({token.start + i, end - i}, 255, value)) {
            return false;
        }
        format.skewTable[count++] = static_cast<std::uint8_t>(value);
        i = end + 1;
    }
    format.skewed = count > 0;
    return count > 0;
}

}  // namespace

bool readDiskdefs(const char* text, std::size_t size, std::vector<DiskFormat>& formats,
                  DiskdefsError& error) {
    error = DiskdefsError{};
    bool inside = false;
    DiskFormat format;
    std::uint64_t skew = 0;
    std::uint64_t bootSectors = 0;
    bool haveBootSectors = false;
    std::uint32_t lineNumber = 0;
    std::uint32_t startLine = 0;
    std::size_t at = 0;
    while (at < size) {
        const char* line = text + at;
        const void* newline = std::memchr(line, '\n', size - at);
        const std::size_t length =
            newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - line)
                               : size - at;
        at += length + 1;
        ++lineNumber;
        Token words[3];
        const std::size_t count = wordsOf(line, length, words);
        if (count == 0) {
            continue;
        }
        if (!inside) {
            if (!is(words[0], "diskdef")) {
                return fail(error, lineNumber, "expected 'diskdef NAME'");
            }
            if (count != 2 || words[1].length >= FormatNameSize) {
                return fail(error, lineNumber,
                            "a definition needs one name of at most 31 characters");
            }
            inside = true;
            startLine = lineNumber;
            format = DiskFormat{};
            format.skewed = false;
            format.reservedTracks = 0;
            skew = 0;
            haveBootSectors = false;
            std::memcpy(format.name.data(), words[1].start, words[1].length);
            continue;
        }
        if (is(words[0], "end")) {
            if (haveBootSectors) {
                if (bootSectors % format.sectorsPerTrack != 0) {
                    return fail(error, lineNumber, "bootsec is not a whole number of tracks");
                }
                format.reservedTracks =
                    static_cast<std::uint32_t>(bootSectors / format.sectorsPerTrack);
            }
            if (!format.skewed && skew > 1) {
                setSkew(format, static_cast<std::uint32_t>(skew));
            }
            DiskLayout layout;
            if (layoutOf(format, layout) != LayoutCheck::Ok) {
                return fail(error, startLine, "the definition gives no valid disk layout");
            }
            formats.push_back(format);
            inside = false;
            continue;
        }
        if (count < 2) {
            return fail(error, lineNumber, "a keyword without its value");
        }
        const Token& value = words[1];
        std::uint64_t number = 0;
        const auto setNumber = [&](std::uint32_t& field, std::uint64_t limit) {
            if (!numberOf(value, limit, number)) {
                return false;
            }
            field = static_cast<std::uint32_t>(number);
            return true;
        };
        bool ok = true;
        if (is(words[0], "seclen")) {
            ok = setNumber(format.sectorSize, MaxSectorSize);
        } else if (is(words[0], "tracks")) {
            ok = setNumber(format.tracks, 65535);
        } else if (is(words[0], "sectrk")) {
            ok = setNumber(format.sectorsPerTrack, MaxSectorsPerTrack);
        } else if (is(words[0], "blocksize")) {
            ok = setNumber(format.blockSize, MaxBlockSize);
        } else if (is(words[0], "maxdir")) {
            ok = setNumber(format.directoryEntries, MaxDirectoryEntries);
        } else if (is(words[0], "boottrk")) {
            ok = setNumber(format.reservedTracks, 65535);
        } else if (is(words[0], "bootsec")) {
            ok = numberOf(value, 1u << 24, bootSectors);
            haveBootSectors = true;
        } else if (is(words[0], "dirblks")) {
            ok = setNumber(format.directoryBlocks, MaxDirectoryBlocks);
        } else if (is(words[0], "skew")) {
            ok = numberOf(value, MaxSectorsPerTrack, skew);
        } else if (is(words[0], "skewtab")) {
            ok = readSkewTable(value, format);
        } else if (is(words[0], "offset")) {
            ok = numberOf(value, std::uint64_t{1} << 32, number);
            format.imageOffset = number;
        } else if (is(words[0], "os")) {
            if (is(value, "2.2")) {
                format.operatingSystem = OperatingSystem::Cpm22;
            } else if (is(value, "3")) {
                format.operatingSystem = OperatingSystem::Cpm3;
            } else if (is(value, "p2dos")) {
                format.operatingSystem = OperatingSystem::P2dos;
            } else if (is(value, "zsys")) {
                format.operatingSystem = OperatingSystem::Zsdos;
            } else {
                ok = false;
            }
        }
        if (!ok) {
            return fail(error, lineNumber, "a value out of range or not a number");
        }
    }
    if (inside) {
        return fail(error, startLine, "a definition without its 'end'");
    }
    return true;
}

}  // namespace cpmfs
