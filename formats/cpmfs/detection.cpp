#include "formats/cpmfs/detection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/cpmfs/directory.h"
#include "formats/cpmfs/sectors.h"

namespace cpmfs {

namespace {

// The physical formats of common CP/M disks, as their raw images hold them; a double-sided
// disk as twice the tracks of one side.
constexpr std::array<ProbeGeometry, 21> geometryTable = {{
    {"8in-sssd", 128, 26, 77},       {"8in-ssdd", 256, 26, 77},
    {"8in-dsdd", 256, 26, 154},      {"8in-dsdd-512", 512, 26, 154},
    {"8in-altos", 512, 15, 77},      {"5in-xerox-sssd", 128, 18, 40},
    {"5in-osborne-sd", 256, 10, 40}, {"5in-osborne-dd", 1024, 5, 40},
    {"5in-ss-10x512", 512, 10, 40},  {"5in-ds-10x512", 512, 10, 80},
    {"pc-160k", 512, 8, 40},         {"pc-180k", 512, 9, 40},
    {"pc-320k", 512, 8, 80},         {"pc-360k", 512, 9, 80},
    {"pc-720k", 512, 9, 160},        {"pc-1200k", 512, 15, 160},
    {"pc-1440k", 512, 18, 160},      {"apple-ii", 256, 16, 35},
    {"5in-ds-16x256", 256, 16, 80},  {"5in-ds-16x256-80", 256, 16, 160},
    {"hard-disk", 128, 32, 0},
}};

constexpr std::uint32_t MaxProbeReserved = 6;
constexpr std::array<std::uint32_t, 6> probeDirectories = {64, 128, 256, 512, 1024, 2048};

constexpr std::uint64_t probeTrackBytes(const ProbeGeometry& geometry) {
    return std::uint64_t{geometry.sectorSize} * geometry.sectorsPerTrack;
}

// The geometries of a fixed size, largest disk first (of equal sizes, in the table's order),
// and the others (hard disks, as large as the image) in the table's order: detectFormat
// merges the two for each image.
struct ProbeOrder {
    std::array<std::uint8_t, geometryTable.size()> fixed{};
    std::size_t fixedCount = 0;
    std::array<std::uint8_t, geometryTable.size()> sized{};
    std::size_t sizedCount = 0;
};

constexpr ProbeOrder buildProbeOrder() {
    ProbeOrder order;
    for (std::size_t g = 0; g < geometryTable.size(); ++g) {
        const ProbeGeometry& geometry = geometryTable[g];
        if (geometry.tracks == 0) {
            order.sized[order.sizedCount++] = static_cast<std::uint8_t>(g);
            continue;
        }
        const std::uint64_t bytes = probeTrackBytes(geometry) * geometry.tracks;
        std::size_t at = order.fixedCount++;
        for (; at > 0; --at) {
            const ProbeGeometry& before = geometryTable[order.fixed[at - 1]];
            if (probeTrackBytes(before) * before.tracks >= bytes) {
                break;
            }
            order.fixed[at] = order.fixed[at - 1];
        }
        order.fixed[at] = static_cast<std::uint8_t>(g);
    }
    return order;
}

constexpr ProbeOrder probeOrder = buildProbeOrder();

// The places where a probed directory is looked for: a slot for each geometry and count of
// reserved tracks, alike for alike places, so that each place is judged once per image.
constexpr std::size_t ProbePlaceCount = geometryTable.size() * (MaxProbeReserved + 1);

struct ProbePlaces {
    std::array<std::uint8_t, ProbePlaceCount> slot{};       // by geometry * (MaxProbeReserved + 1)
    std::array<std::uint64_t, ProbePlaceCount> offsets{};   // of each distinct place
    std::array<std::uint8_t, ProbePlaceCount> ascending{};  // the distinct places, nearest first
    std::size_t count = 0;
};

constexpr ProbePlaces buildProbePlaces() {
    ProbePlaces places;
    for (std::size_t g = 0; g < geometryTable.size(); ++g) {
        for (std::uint32_t reserved = 0; reserved <= MaxProbeReserved; ++reserved) {
            const std::uint64_t offset = reserved * probeTrackBytes(geometryTable[g]);
            std::size_t found = 0;
            while (found < places.count && places.offsets[found] != offset) {
                ++found;
            }
            if (found == places.count) {
                places.offsets[places.count++] = offset;
            }
            places.slot[g * (MaxProbeReserved + 1) + reserved] = static_cast<std::uint8_t>(found);
        }
    }
    for (std::size_t i = 0; i < places.count; ++i) {
        std::size_t at = i;
        for (; at > 0 && places.offsets[places.ascending[at - 1]] > places.offsets[i]; --at) {
            places.ascending[at] = places.ascending[at - 1];
        }
        places.ascending[at] = static_cast<std::uint8_t>(i);
    }
    return places;
}

constexpr ProbePlaces probePlaces = buildProbePlaces();
static_assert(probePlaces.count <= 255);

// The directory and a block of data of the smallest disk: less is no image.
constexpr std::uint64_t SmallestImage = 2048;
constexpr std::uint32_t CloseRivalTries = 64;
constexpr std::uint32_t BlockCheckedCandidates = 32;
// The most bytes of files read, over all the readings compared, to tell whether two readings
// give the same files; past it, a rival stays a rival.
constexpr std::uint64_t ContentCompareBytes = 4u << 20;

// FNV-1a, 64 bits.
struct Print {
    std::uint64_t value = 0xCBF29CE484222325ULL;
    void add(std::uint64_t word) {
        for (int i = 0; i < 8; ++i) {
            value ^= (word >> (8 * i)) & 0xFF;
            value *= 0x100000001B3ULL;
        }
    }
};

std::uint64_t imageOffsetOfRecord(const DiskLayout& layout, std::uint64_t record) {
    const RecordPlace place = placeOfRecord(layout, record);
    return layout.format.imageOffset +
           (std::uint64_t{place.sector.track} * layout.format.sectorsPerTrack +
            place.sector.sector) *
               layout.format.sectorSize +
           place.offset;
}

bool blankEntry(const std::uint8_t* bytes) {
    for (std::uint32_t i = 0; i < EntrySize; ++i) {
        if (bytes[i] != FreeByte) {
            return false;
        }
    }
    return true;
}

bool blankRecord(const std::uint8_t* bytes) {
    for (std::uint32_t i = 0; i < RecordSize; ++i) {
        if (bytes[i] != FreeByte) {
            return false;
        }
    }
    return true;
}

// kindOf, with the statuses that are no entry at all told at once: most bytes of a file that
// is no image are refused on their first.
EntryKind entryKind(const std::uint8_t* bytes, std::uint32_t index) {
    const std::uint8_t status = bytes[0];
    if (status > StampStatus && status != FreeStatus) {
        return EntryKind::Bad;
    }
    return kindOf(bytes, index, status >= PasswordBase);
}

// Whether a record read is of a sector that the image holds but that is no good data: a
// container's sector missing or unreadable, whose bytes say nothing of the disk. (A record
// past the end of the image reads as never written, as it is.)
bool unknownRecord(const SectorRead& read, common::RandomAccessInput& image,
                   const DiskLayout& layout, std::uint64_t record) {
    return read.state != SectorState::Ok &&
           imageOffsetOfRecord(layout, record) + RecordSize <= image.size();
}

// Whether the record `first` of a file's block reads as never written (and not so for
// want of a good sector), through the state's cache of such records while it is live.
bool blankBlock(DetectionState& state, common::RandomAccessInput& image, const DiskLayout& layout,
                RawImageSectors& sectors, std::uint64_t first, std::uint8_t* data) {
    const std::uint64_t place = imageOffsetOfRecord(layout, first);
    // Blocks lie at strides of a power of two: their places are scattered over the slots.
    const std::size_t slot =
        static_cast<std::size_t>((place / RecordSize * 0x9E3779B97F4A7C15ULL) >> 52);
    static_assert(BlankCacheSize == std::size_t{1} << 12);
    if (state.blankCacheLive && state.blankPlaces[slot] == place + 1) {
        return state.blankRecords[slot];
    }
    const SectorRead got = readRecord(layout, sectors, first, data);
    const bool blank = !unknownRecord(got, image, layout, first) && blankRecord(data);
    if (state.blankCacheLive) {
        state.blankPlaces[slot] = place + 1;
        state.blankRecords[slot] = blank;
    }
    return blank;
}

DirectoryScore scoreWith(DetectionState& state, common::RandomAccessInput& image,
                         const DiskLayout& layout, std::uint64_t* prints, std::uint32_t* printCount,
                         bool checkBlocks) {
    DirectoryScore score;
    std::uint32_t blankRun = 0;  // never-written entries since the last one in use
    std::array<std::uint8_t, RecordSize> data{};
    RawImageSectors sectors(image, layout, state.states);
    std::fill_n(state.used.begin(), (layout.blockCount + 63) / 64, std::uint64_t{0});
    std::array<std::uint8_t, RecordSize> record{};
    const std::uint32_t records = layout.directoryEntries / EntriesPerRecord;
    if (printCount != nullptr) {
        *printCount = 0;
    }
    // Without skew the records lie in order: from the first past the image's end on, all read
    // as never written, which counts them free and changes nothing else (a directory cut short,
    // as tools write an image only as far as its last block in use).
    std::uint32_t inImage = records;
    if (!layout.format.skewed) {
        const DiskFormat& format = layout.format;
        const std::uint64_t start = format.imageOffset + std::uint64_t{format.reservedTracks} *
                                                             format.sectorsPerTrack *
                                                             format.sectorSize;
        inImage = start >= image.size()
                      ? 0
                      : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                            records, (image.size() - start + RecordSize - 1) / RecordSize));
    }
    bool stopped = false;
    for (std::uint32_t r = 0; r < inImage; ++r) {
        const SectorRead read = readRecord(layout, sectors, r, record.data());
        if (unknownRecord(read, image, layout, r)) {
            continue;  // entries that are neither free nor in use, as far as anyone can tell
        }
        for (std::uint32_t e = 0; e < EntriesPerRecord; ++e) {
            const std::uint8_t* bytes = record.data() + e * EntrySize;
            const std::uint32_t index = r * EntriesPerRecord + e;
            const EntryKind kind = kindOf(bytes, index, bytes[0] >= PasswordBase);
            if (kind != EntryKind::Free && kind != EntryKind::Stamps) {
                // Stamp entries stand in every fourth place from the start: they say
                // nothing of where the directory's entries end.
                score.blankGaps += blankRun;
                blankRun = 0;
            } else if (kind == EntryKind::Free && blankEntry(bytes)) {
                ++blankRun;
            }
            switch (kind) {
                case EntryKind::Free:
                    ++score.freeEntries;
                    continue;
                case EntryKind::Stamps:
                    // In their places, but of every disk initialised for stamps, whatever its
                    // files: they count for nothing, lest they drown the files' differences.
                    continue;
                case EntryKind::Label:
                case EntryKind::Password:
                    ++score.otherEntries;
                    continue;
                case EntryKind::Bad:
                    ++score.badEntries;
                    continue;
                case EntryKind::File:
                    break;
            }
            const FileEntry entry = fileEntryOf(bytes, layout);
            bool good = true;
            bool hole = false;
            Print print;
            print.add(entry.user);
            for (std::uint8_t c : entry.name) {
                print.add(c);
            }
            print.add(entry.extent);
            print.add(entry.recordCount);
            print.add(entry.byteCount);
            for (std::uint32_t slot = 0; slot < layout.pointersPerEntry && good; ++slot) {
                const std::uint16_t block = entry.pointers[slot];
                if (checkPointer(entry, slot, layout) != PointerCheck::Ok) {
                    good = false;
                } else if (block != 0) {
                    std::uint64_t& word = state.used[block / 64];
                    const std::uint64_t bit = std::uint64_t{1} << (block % 64);
                    good = (word & bit) == 0;
                    word |= bit;
                    const std::uint64_t first = std::uint64_t{block} * layout.recordsPerBlock;
                    print.add(imageOffsetOfRecord(layout, first));
                    print.add(imageOffsetOfRecord(layout, first + layout.recordsPerBlock - 1));
                    if (checkBlocks && good &&
                        blankBlock(state, image, layout, sectors, first, data.data())) {
                        ++score.blankBlocks;
                    }
                } else {
                    print.add(0);
                    if (slot * layout.recordsPerBlock < entryRecords(entry, layout)) {
                        hole = true;
                    }
                }
            }
            if (good) {
                ++score.fileEntries;
                score.holes += hole ? 1 : 0;
                if (prints != nullptr) {
                    prints[(*printCount)++] = print.value;
                }
            } else {
                ++score.badEntries;
            }
        }
        if (score.badEntries >= 4 && score.badEntries * 4 > score.fileEntries) {
            stopped = true;
            break;
        }
    }
    if (!stopped) {
        score.freeEntries += (records - inImage) * EntriesPerRecord;
    }
    score.score = static_cast<std::int32_t>(2 * score.fileEntries + score.otherEntries) -
                  static_cast<std::int32_t>(8 * score.badEntries + 4 * score.blankGaps +
                                            2 * score.holes + 4 * score.blankBlocks);
    score.eligible =
        score.fileEntries >= 1 && score.badEntries * 4 <= score.fileEntries && score.score > 0;
    return score;
}

const DiskFormat* formatOfCandidate(const DetectionState& state, const Candidate& candidate,
                                    FormatList defined) {
    if (candidate.source == CandidateSource::FormatRecord) {
        return &state.recordFormat;
    }
    if (candidate.source == CandidateSource::Defined) {
        return &defined.formats[candidate.index];
    }
    if (candidate.source == CandidateSource::BuiltIn) {
        return &builtInFormats().formats[candidate.index];
    }
    return nullptr;
}

DiskFormat probeFormat(const ProbeGeometry& geometry, std::uint64_t imageSize,
                       std::uint32_t reservedTracks, std::uint32_t blockSize,
                       std::uint32_t directoryEntries) {
    DiskFormat format;
    format.sectorSize = geometry.sectorSize;
    format.sectorsPerTrack = geometry.sectorsPerTrack;
    const std::uint64_t trackBytes = std::uint64_t{geometry.sectorSize} * geometry.sectorsPerTrack;
    format.tracks = geometry.tracks != 0
                        ? geometry.tracks
                        : static_cast<std::uint32_t>((imageSize + trackBytes - 1) / trackBytes);
    format.reservedTracks = reservedTracks;
    format.blockSize = blockSize;
    format.directoryEntries = directoryEntries;
    return format;
}

// The layout of a candidate. A probed geometry is given its name only when `named`: the
// layouts that are only scored need none, and most files that are no image try thousands.
bool layoutOfCandidate(const DetectionState& state, const Candidate& candidate,
                       std::uint64_t imageSize, FormatList defined, DiskLayout& layout,
                       bool named = false) {
    if (candidate.source == CandidateSource::BuiltIn) {
        const DiskLayout* known = builtInLayout(candidate.index);
        if (known != nullptr) {
            layout = *known;
        }
        return known != nullptr;
    }
    if (const DiskFormat* format = formatOfCandidate(state, candidate, defined)) {
        return layoutOf(*format, layout) == LayoutCheck::Ok;
    }
    const DiskFormat format =
        probeFormat(geometryTable[candidate.index], imageSize, candidate.reservedTracks,
                    candidate.blockSize, candidate.directoryEntries);
    if (layoutOf(format, layout) != LayoutCheck::Ok) {
        return false;
    }
    if (named) {
        probeName(layout, layout.format.name);
    }
    return true;
}

// The formats of the table by the place of their directory's first record, which is judged
// once per image with the probe's places: the slot of each, the probe's first and then those of
// the table's own places; whether it is skewed, and how many of its directory's records lie in
// order from there.
constexpr std::size_t MaxTableFormats = 64;  // the rest are tried as the definitions are
constexpr std::size_t PlaceSlots = ProbePlaceCount + MaxTableFormats;
static_assert(PlaceSlots <= MaxPlaceSlots);

struct TableFormatPlace {
    bool valid = false;  // the format has a layout
    bool skewed = false;
    std::uint16_t slot = 0;
    std::uint32_t inOrder = 0;
};

struct TablePlaces {
    std::array<TableFormatPlace, MaxTableFormats> formats{};
    std::array<std::uint64_t, MaxTableFormats> imageBytes{};  // of each, of the whole disk
    std::size_t formatCount = 0;
    std::array<std::uint64_t, PlaceSlots> offsets{};  // of each slot
    std::size_t count = 0;
};

const TablePlaces& tablePlaces() {
    static const TablePlaces made = [] {
        TablePlaces places;
        for (std::size_t s = 0; s < probePlaces.count; ++s) {
            places.offsets[s] = probePlaces.offsets[s];
        }
        places.count = probePlaces.count;
        const BuiltInFormats table = builtInFormats();
        places.formatCount = std::min(table.count, MaxTableFormats);
        for (std::size_t i = 0; i < places.formatCount; ++i) {
            TableFormatPlace& place = places.formats[i];
            const DiskFormat& format = table.formats[i];
            places.imageBytes[i] = format.imageOffset + std::uint64_t{format.tracks} *
                                                            format.sectorsPerTrack *
                                                            format.sectorSize;
            const DiskLayout* layout = builtInLayout(i);
            if (layout == nullptr) {
                continue;
            }
            place.valid = true;
            place.skewed = layout->format.skewed;
            const std::uint32_t records = layout->directoryEntries / EntriesPerRecord;
            place.inOrder = place.skewed ? std::min(records, layout->recordsPerSector) : records;
            const std::uint64_t offset = imageOffsetOfRecord(*layout, 0);
            std::size_t found = 0;
            while (found < places.count && places.offsets[found] != offset) {
                ++found;
            }
            if (found == places.count) {
                places.offsets[places.count++] = offset;
            }
            place.slot = static_cast<std::uint16_t>(found);
        }
        return places;
    }();
    return made;
}

// What the entries at one place say of every directory that begins there.
//
// Plausible: the first entry in use from the place (free ones passed over, within the first
// few records) is an entry, or more of the first PlausibleEntries in use are entries than are
// none. A directory is filled from its start: its first entry in use is an entry, unless it is
// damaged, and then most of those after it are.
//
// breakRecord: the first record at whose end the entries from the place hold four that are no
// entry and not one file entry yet. Whatever its geometry, a directory that begins there and
// runs on through that record in order is scored up to it, stops there with four bad entries
// and no file, and is refused: for a file that is no image this settles most places, skewed
// tables included (their first record is read in order), in one look at a record. Looked for in
// the first BreakRecords records, up to a record that cannot be read.
constexpr std::uint32_t PlausibleEntries = 8;
constexpr std::uint32_t PlausibleSearch = 512;  // entries looked through at most
constexpr std::uint32_t BreakRecords = 16;      // the records of the least probed directory
constexpr std::uint32_t NoBreak = BreakRecords;
constexpr bool leastFirst(const std::array<std::uint32_t, 6>& sizes) {
    for (std::uint32_t entries : sizes) {
        if (entries < sizes[0]) {
            return false;
        }
    }
    return true;
}
static_assert(leastFirst(probeDirectories) &&
              probeDirectories[0] / EntriesPerRecord >= BreakRecords);

struct PlaceFacts {
    bool plausible = false;
    std::uint32_t breakRecord = NoBreak;
};

// As a byte of the state's record of the places looked at.
std::uint8_t packedFacts(PlaceFacts facts) {
    return static_cast<std::uint8_t>((facts.plausible ? 1 : 0) | facts.breakRecord << 1);
}

PlaceFacts unpackedFacts(std::uint8_t packed) {
    return {(packed & 1) != 0, static_cast<std::uint32_t>(packed >> 1)};
}

PlaceFacts judgePlace(const DetectionState& state, HeadCachedInput& cached, std::uint64_t offset) {
    const std::uint64_t size = cached.size();
    if (offset + RecordSize <= state.headCount) {
        // A first record of four bad entries: no directory there, and none runs through it.
        const std::uint8_t* first = state.headBytes + offset;
        bool allBad = true;
        for (std::uint32_t e = 0; e < EntriesPerRecord && allBad; ++e) {
            allBad = entryKind(first + e * EntrySize, e) == EntryKind::Bad;
        }
        if (allBad) {
            return {false, 0};
        }
    }
    std::uint32_t good = 0;
    std::uint32_t bad = 0;
    bool firstGood = false;     // the first entry in use is an entry
    bool plausibleOpen = true;  // the answer still hangs on entries to come
    std::uint32_t breakBad = 0;
    bool breakOpen = true;
    PlaceFacts facts;
    std::array<std::uint8_t, RecordSize> record;
    for (std::uint32_t r = 0;; ++r) {
        plausibleOpen = plausibleOpen && r < PlausibleSearch / EntriesPerRecord;
        breakOpen = breakOpen && r < BreakRecords;
        const std::uint64_t at = offset + std::uint64_t{r} * RecordSize;
        if ((!plausibleOpen && !breakOpen) || at >= size) {
            break;
        }
        const std::uint8_t* bytes =
            at + RecordSize <= state.headCount ? state.headBytes + at : nullptr;
        if (bytes == nullptr) {
            const std::size_t got = cached.readAt(at, record.data(), record.size());
            // A record of the image that cannot be read is passed over by the scoring.
            breakOpen = breakOpen && (got == RecordSize || at + RecordSize > size);
            std::fill(record.begin() + static_cast<std::ptrdiff_t>(got), record.end(), FreeByte);
            bytes = record.data();
        }
        if (bytes[0] == FreeStatus && bytes[EntrySize] == FreeStatus &&
            bytes[2 * EntrySize] == FreeStatus && bytes[3 * EntrySize] == FreeStatus) {
            continue;  // four free entries, which change nothing (as never-written space)
        }
        for (std::uint32_t e = 0; e < EntriesPerRecord; ++e) {
            const EntryKind kind = entryKind(bytes + e * EntrySize, r * EntriesPerRecord + e);
            if (plausibleOpen && kind == EntryKind::Bad) {
                ++bad;
                // (Bad first, or this would be closed.) Past half, good ones can no longer
                // outnumber bad.
                plausibleOpen = bad * 2 < PlausibleEntries;
            } else if (plausibleOpen && kind != EntryKind::Free) {
                firstGood = firstGood || good + bad == 0;
                ++good;
                // Plausible, whatever the entries still to come.
                plausibleOpen = !firstGood && good * 2 <= PlausibleEntries;
            }
            plausibleOpen = plausibleOpen && good + bad < PlausibleEntries;
            if (kind == EntryKind::File) {
                breakOpen = false;  // an entry that some geometry may read as a good one
            }
            breakBad += kind == EntryKind::Bad ? 1 : 0;
            if (!plausibleOpen && !breakOpen) {
                break;  // both settled
            }
        }
        if (breakOpen && breakBad >= 4) {
            facts.breakRecord = r;
            breakOpen = false;
        }
    }
    facts.plausible = firstGood || good > bad;
    return facts;
}

// judgePlace, once per place and image.
PlaceFacts factsAt(DetectionState& state, HeadCachedInput& cached, std::uint64_t offset) {
    for (std::uint32_t i = 0; i < state.offsetCount; ++i) {
        if (state.offsets[i] == offset) {
            return unpackedFacts(state.placeFacts[i]);
        }
    }
    const PlaceFacts facts = judgePlace(state, cached, offset);
    if (state.offsetCount < MaxDirectoryOffsets) {
        state.offsets[state.offsetCount] = offset;
        state.placeFacts[state.offsetCount] = packedFacts(facts);
        ++state.offsetCount;
    }
    return facts;
}

// judgePlace of a slot of the places, once per image.
PlaceFacts slotFacts(DetectionState& state, HeadCachedInput& cached, const TablePlaces& places,
                     std::size_t slot) {
    std::uint8_t& judged = state.slotFacts[slot];
    if (judged == 0) {
        judged = static_cast<std::uint8_t>(
            packedFacts(judgePlace(state, cached, places.offsets[slot])) + 1);
    }
    return unpackedFacts(static_cast<std::uint8_t>(judged - 1));
}

// Whether a scoring of a layout that reads `inOrder` records one after another from the place
// (all of them without skew; those of its first sector with) stops there on four bad entries
// with no file. A container's sector that is missing or unreadable is passed over by the
// scoring: only a raw image's records are read as they stand.
bool scoringStops(const DetectionState& state, PlaceFacts facts, std::uint32_t inOrder) {
    return state.states == nullptr && facts.breakRecord != NoBreak && facts.breakRecord < inOrder;
}

// Whether the facts of the place of a directory's first record rule out every such layout.
bool ruledOut(const DetectionState& state, PlaceFacts facts, bool skewed, std::uint32_t inOrder) {
    return (!skewed && !facts.plausible) || scoringStops(state, facts, inOrder);
}

std::uint64_t keyOf(const DiskLayout& layout, std::uint64_t directoryOffset) {
    std::uint32_t shift = 0;
    while ((MinBlockSize << shift) < layout.format.blockSize) {
        ++shift;
    }
    return (directoryOffset << 20) | (std::uint64_t{shift} << 17) |
           (std::uint64_t{layout.directoryEntries / EntriesPerRecord} << 1) |
           (layout.widePointers ? 1 : 0);
}

// The disk's own description of its format outweighs a reading of equal score.
constexpr std::int32_t FormatRecordPrior = 2;

void addPrior(Candidate& candidate) {
    if (candidate.source == CandidateSource::FormatRecord && candidate.score.eligible) {
        candidate.score.score += FormatRecordPrior;
    }
}

// The format an Amstrad format record in the image's first sector describes, named as the
// format of the definitions or the table that has the same layout, when one has.
bool recordFormatOf(DetectionState& state, FormatList defined) {
    if (!amstradFormatRecord(state.headBytes, state.headCount, state.recordFormat)) {
        return false;
    }
    DiskLayout described;
    if (layoutOf(state.recordFormat, described) != LayoutCheck::Ok) {
        return false;
    }
    const BuiltInFormats table = builtInFormats();
    for (int pass = 0; pass < 2; ++pass) {
        const FormatList list = pass == 0 ? defined : FormatList{table.formats, table.count};
        for (std::size_t i = 0; i < list.count; ++i) {
            DiskLayout layout;
            const DiskFormat& format = list.formats[i];
            if (!format.skewed && format.imageOffset == 0 &&
                layoutOf(format, layout) == LayoutCheck::Ok &&
                layout.format.sectorSize == described.format.sectorSize &&
                layout.format.sectorsPerTrack == described.format.sectorsPerTrack &&
                layout.format.tracks == described.format.tracks &&
                layout.format.reservedTracks == described.format.reservedTracks &&
                layout.format.blockSize == described.format.blockSize &&
                layout.directoryEntries == described.directoryEntries &&
                layout.directoryBlocks == described.directoryBlocks &&
                layout.blockCount == described.blockCount) {
                state.recordFormat = format;
                return true;
            }
        }
    }
    return true;
}

// Scores the candidate's layout when it reads the sectors the container holds, its directory is
// in the image and the layout new, and keeps it when it is eligible.
void scoreCandidate(DetectionState& state, HeadCachedInput& cached, Candidate candidate,
                    const DiskLayout& layout, GeometryHint hint, Detection& detection) {
    if (hint.sectorSize != 0 && (layout.format.sectorSize != hint.sectorSize ||
                                 layout.format.sectorsPerTrack != hint.sectorsPerTrack)) {
        return;  // not the sectors the container holds
    }
    const std::uint64_t directoryOffset = imageOffsetOfRecord(layout, 0);
    if (directoryOffset + RecordSize > cached.size() ||
        cached.size() > layout.format.imageOffset + layout.diskBytes) {
        return;
    }
    candidate.directoryOffset = directoryOffset;
    candidate.blockCount = layout.blockCount;
    if (candidate.source == CandidateSource::Probe) {
        const std::uint64_t key = keyOf(layout, directoryOffset);
        std::uint64_t* const end = state.tried.data() + state.triedCount;
        if (std::find(state.tried.data(), end, key) != end) {
            return;
        }
        if (state.triedCount < MaxCandidates) {
            state.tried[state.triedCount++] = key;
        }
    }
    ++detection.candidatesTried;
    candidate.score = scoreWith(state, cached, layout, nullptr, nullptr, false);
    addPrior(candidate);
    if (candidate.score.eligible && state.candidateCount < MaxCandidates) {
        state.candidates[state.candidateCount++] = candidate;
    }
}

// Scores a candidate of the table, the definitions or the format record when its layout is
// valid and the place of its directory does not rule it out. (A probed geometry's place is
// judged before its layouts are tried.)
void consider(DetectionState& state, HeadCachedInput& cached, Candidate candidate,
              FormatList defined, GeometryHint hint, Detection& detection) {
    // Looked at before the layout is worked out: for a file that is no image the place of the
    // first record rules out most of the table.
    const DiskFormat* format = formatOfCandidate(state, candidate, defined);
    const std::uint64_t offset =
        format->imageOffset + (std::uint64_t{format->reservedTracks} * format->sectorsPerTrack +
                               (format->skewed ? format->skewTable[0] : 0)) *
                                  format->sectorSize;
    if (offset + RecordSize > cached.size()) {
        return;
    }
    const std::uint32_t records = format->directoryEntries / EntriesPerRecord;
    const std::uint32_t inOrder =
        format->skewed ? std::min(records, format->sectorSize / RecordSize) : records;
    if (ruledOut(state, factsAt(state, cached, offset), format->skewed, inOrder)) {
        return;
    }
    if (candidate.source == CandidateSource::BuiltIn) {
        if (const DiskLayout* known = builtInLayout(candidate.index)) {
            scoreCandidate(state, cached, candidate, *known, hint, detection);
        }
        return;
    }
    DiskLayout layout;
    if (layoutOfCandidate(state, candidate, cached.size(), defined, layout)) {
        scoreCandidate(state, cached, candidate, layout, hint, detection);
    }
}

void collectPrints(DetectionState& state, common::RandomAccessInput& cached, const Candidate& c,
                   FormatList defined, std::uint64_t* prints, std::uint32_t& count) {
    DiskLayout layout;
    count = 0;
    if (layoutOfCandidate(state, c, cached.size(), defined, layout)) {
        scoreWith(state, cached, layout, prints, &count, false);
    }
    std::sort(prints, prints + count);
}

struct Tally {
    std::uint32_t good = 0;
    std::uint32_t bad = 0;
};

Tally tallyContent(common::RandomAccessInput& image, ImageStates* states, const DiskLayout& layout,
                   ContentJudge& judge, DiskWalk& walk) {
    Tally tally;
    RawImageSectors sectors(image, layout, states);
    if (!openDisk(walk, layout, sectors)) {
        return tally;
    }
    DiskFile file;
    while (nextFile(walk, file)) {
        if (file.damage != FileDamage::None) {
            continue;
        }
        DiskFileInput bytes(walk, file);
        switch (judge.judge(file, bytes)) {
            case ContentVerdict::Good:
                ++tally.good;
                break;
            case ContentVerdict::Bad:
                ++tally.bad;
                break;
            case ContentVerdict::Unknown:
                break;
        }
    }
    return tally;
}

// A print of every file that `layout` reads, its name, user, size, damage and bytes, sorted
// into `prints`: two readings whose prints are equal give the same files byte for byte. False
// when the files hold more than `budget` bytes (less what they hold is left of it), or more
// files than the prints hold.
bool contentPrints(common::RandomAccessInput& image, ImageStates* states, const DiskLayout& layout,
                   DiskWalk& walk, std::uint64_t* prints, std::uint32_t& count,
                   std::uint64_t& budget) {
    count = 0;
    RawImageSectors sectors(image, layout, states);
    if (!openDisk(walk, layout, sectors)) {
        return false;
    }
    std::array<std::uint8_t, 4096> chunk{};
    DiskFile file;
    while (nextFile(walk, file)) {
        if (file.size > budget || count >= MaxDirectoryEntries) {
            budget = 0;
            return false;
        }
        budget -= file.size;
        Print print;
        print.add(file.user);
        print.add(file.erased ? 1 : 0);
        for (const char c : file.name) {
            print.add(static_cast<std::uint8_t>(c));
        }
        print.add(file.size);
        print.add(static_cast<std::uint64_t>(file.damage));
        DiskFileInput bytes(walk, file);
        std::uint64_t done = 0;
        while (done < file.size) {
            const std::size_t got = bytes.readAt(done, chunk.data(), chunk.size());
            if (got == 0) {
                break;
            }
            for (std::size_t i = 0; i < got; ++i) {
                print.value ^= chunk[i];
                print.value *= 0x100000001B3ULL;
            }
            done += got;
        }
        print.add(done);
        prints[count++] = print.value;
    }
    std::sort(prints, prints + count);
    return true;
}

std::uint8_t confidenceOf(const DirectoryScore& score) {
    int confidence = 100 - 15 * static_cast<int>(score.badEntries);
    confidence -= 5 * static_cast<int>(score.blankGaps + score.blankBlocks);
    if (score.fileEntries < 4) {
        confidence -= 10 * static_cast<int>(4 - score.fileEntries);
    }
    return static_cast<std::uint8_t>(std::clamp(confidence, 10, 100));
}

bool allFree(common::RandomAccessInput& image, ImageStates* states, const DiskLayout& layout) {
    RawImageSectors sectors(image, layout, states);
    std::array<std::uint8_t, RecordSize> record{};
    for (std::uint32_t r = 0; r < layout.directoryEntries / EntriesPerRecord; ++r) {
        if (unknownRecord(readRecord(layout, sectors, r, record.data()), image, layout, r)) {
            return false;  // a directory not read whole is not known to be free
        }
        for (std::uint8_t byte : record) {
            if (byte != FreeByte) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

ProbeGeometries probeGeometries() {
    return {geometryTable.data(), geometryTable.size()};
}

void probeName(const DiskLayout& layout, std::array<char, FormatNameSize>& name) {
    const DiskFormat& format = layout.format;
    std::snprintf(
        name.data(), name.size(), "probe-%ux%ux%u-off%u-%uk-%u",
        static_cast<unsigned>(format.sectorSize), static_cast<unsigned>(format.sectorsPerTrack),
        static_cast<unsigned>(format.tracks), static_cast<unsigned>(format.reservedTracks),
        static_cast<unsigned>(format.blockSize / 1024),
        static_cast<unsigned>(format.directoryEntries));
}

DirectoryScore scoreDirectory(DetectionState& state, common::RandomAccessInput& image,
                              const DiskLayout& layout) {
    state.states = nullptr;
    state.blankCacheLive = false;
    return scoreWith(state, image, layout, nullptr, nullptr, true);
}

bool scoringStopsAtPlace(DetectionState& state, common::RandomAccessInput& image,
                         const DiskLayout& layout) {
    const std::uint64_t size = image.size();
    state.headCount = static_cast<std::size_t>(std::min<std::uint64_t>(size, HeadSize));
    if (image.readAt(0, state.head.data(), state.headCount) != state.headCount) {
        return false;
    }
    state.headBytes = state.head.data();
    state.states = nullptr;
    HeadCachedInput cached(image, state.headBytes, state.headCount);
    const std::uint64_t offset = imageOffsetOfRecord(layout, 0);
    if (offset + RecordSize > size) {
        return false;
    }
    const std::uint32_t records = layout.directoryEntries / EntriesPerRecord;
    const bool skewed = layout.format.skewed;
    return scoringStops(state, judgePlace(state, cached, offset),
                        skewed ? std::min(records, layout.recordsPerSector) : records);
}

Detection detectFormat(DetectionState& state, common::RandomAccessInput& image, FormatList defined,
                       ContentJudge* judge, DiskWalk& walk, GeometryHint hint, ImageHead head) {
    Detection detection;
    const std::uint64_t size = image.size();
    if (size < SmallestImage || size > MaxDiskBytes + HeadSize) {
        return detection;
    }
    state.headCount = static_cast<std::size_t>(std::min<std::uint64_t>(size, HeadSize));
    if (head.bytes != nullptr && head.count >= state.headCount) {
        state.headBytes = head.bytes;  // read already
    } else if (image.readAt(0, state.head.data(), state.headCount) == state.headCount) {
        state.headBytes = state.head.data();
    } else {
        return detection;
    }
    HeadCachedInput cached(image, state.headBytes, state.headCount, state.readWindow.data(),
                           state.readWindow.size());
    state.states = hint.states;
    state.blankCacheLive = false;
    state.candidateCount = 0;
    state.triedCount = 0;
    state.offsetCount = 0;
    if (recordFormatOf(state, defined)) {
        Candidate candidate;
        candidate.source = CandidateSource::FormatRecord;
        consider(state, cached, candidate, defined, hint, detection);
    }
    for (std::size_t i = 0; i < defined.count; ++i) {
        Candidate candidate;
        candidate.source = CandidateSource::Defined;
        candidate.index = static_cast<std::uint16_t>(i);
        consider(state, cached, candidate, defined, hint, detection);
    }
    const BuiltInFormats table = builtInFormats();
    const TablePlaces& places = tablePlaces();
    std::fill_n(state.slotFacts.begin(), places.count, std::uint8_t{0});
    for (std::size_t i = 0; i < table.count; ++i) {
        if (i < places.formatCount) {
            const TableFormatPlace& place = places.formats[i];
            if (!place.valid || places.offsets[place.slot] + RecordSize > size ||
                ruledOut(state, slotFacts(state, cached, places, place.slot), place.skewed,
                         place.inOrder)) {
                continue;
            }
        }
        Candidate candidate;
        candidate.source = CandidateSource::BuiltIn;
        candidate.index = static_cast<std::uint16_t>(i);
        if (i < places.formatCount) {
            scoreCandidate(state, cached, candidate, *builtInLayout(i), hint, detection);
        } else {
            consider(state, cached, candidate, defined, hint, detection);
        }
    }
    // Each place a probed directory may begin at first, nearest first up to the image's end:
    // when every one rules out its layouts, as for most files that are no image, none is tried.
    bool probing = false;
    for (std::size_t k = 0; k < probePlaces.count && !probing; ++k) {
        const std::uint8_t slot = probePlaces.ascending[k];
        if (probePlaces.offsets[slot] + RecordSize > size) {
            break;
        }
        probing = !ruledOut(state, slotFacts(state, cached, places, slot), false, BreakRecords);
    }
    if (probing) {
        // Larger disks first: of two geometries that read one directory alike, the one with more
        // blocks is kept, as an image may stop short of its disk's end. A disk smaller than the
        // image cannot hold it; one of the image's own size ranks with the hard disks, which are
        // as large as the image, in the table's order.
        std::array<std::uint8_t, geometryTable.size()> order{};
        std::size_t orderCount = 0;
        {
            const auto fixedBytes = [](std::uint8_t g) {
                return probeTrackBytes(geometryTable[g]) * geometryTable[g].tracks;
            };
            std::size_t f = 0;
            while (f < probeOrder.fixedCount && fixedBytes(probeOrder.fixed[f]) > size) {
                order[orderCount++] = probeOrder.fixed[f++];
            }
            std::size_t v = 0;
            while (v < probeOrder.sizedCount ||
                   (f < probeOrder.fixedCount && fixedBytes(probeOrder.fixed[f]) == size)) {
                const bool fixedNext =
                    f < probeOrder.fixedCount && fixedBytes(probeOrder.fixed[f]) == size &&
                    (v == probeOrder.sizedCount || probeOrder.fixed[f] < probeOrder.sized[v]);
                order[orderCount++] = fixedNext ? probeOrder.fixed[f++] : probeOrder.sized[v++];
            }
        }
        for (std::size_t o = 0; o < orderCount; ++o) {
            const std::uint8_t g = order[o];
            const std::uint64_t trackBytes = probeTrackBytes(geometryTable[g]);
            for (std::uint32_t reserved = 0; reserved <= MaxProbeReserved; ++reserved) {
                // Every layout of these reserved tracks looks for its directory at one place.
                const std::uint64_t directoryOffset = reserved * trackBytes;
                if (directoryOffset + RecordSize > size) {
                    break;  // past the image's end, as are those of more reserved tracks
                }
                const PlaceFacts facts = slotFacts(
                    state, cached, places, probePlaces.slot[g * (MaxProbeReserved + 1) + reserved]);
                // No probed directory is skewed, nor shorter than BreakRecords records.
                if (ruledOut(state, facts, false, BreakRecords)) {
                    continue;
                }
                for (std::uint32_t blockSize = MinBlockSize; blockSize <= MaxBlockSize;
                     blockSize *= 2) {
                    for (std::uint32_t entries : probeDirectories) {
                        Candidate candidate;
                        candidate.source = CandidateSource::Probe;
                        candidate.index = static_cast<std::uint16_t>(g);
                        candidate.reservedTracks = static_cast<std::uint8_t>(reserved);
                        candidate.blockSize = blockSize;
                        candidate.directoryEntries = entries;
                        DiskLayout layout;
                        if (layoutOfCandidate(state, candidate, size, defined, layout)) {
                            scoreCandidate(state, cached, candidate, layout, hint, detection);
                        }
                    }
                }
            }
        }
    }

    if (state.candidateCount == 0) {
        // An empty disk: a format of the table of exactly the image's size, its directory free.
        const std::uint64_t* const sizes = places.imageBytes.data();
        if (defined.count == 0 && table.count == places.formatCount &&
            std::find(sizes, sizes + places.formatCount, size) == sizes + places.formatCount) {
            return detection;
        }
        for (int pass = 0; pass < 2; ++pass) {
            const FormatList list = pass == 0 ? defined : FormatList{table.formats, table.count};
            for (std::size_t i = 0; i < list.count; ++i) {
                // The size first, which most files that are no image are not.
                const DiskFormat& format = list.formats[i];
                if (size != format.imageOffset + std::uint64_t{format.tracks} *
                                                     format.sectorsPerTrack * format.sectorSize) {
                    continue;
                }
                DiskLayout layout;
                if (layoutOf(list.formats[i], layout) == LayoutCheck::Ok &&
                    size == layout.format.imageOffset + layout.diskBytes &&
                    allFree(cached, hint.states, layout)) {
                    detection.outcome = DetectionOutcome::Empty;
                    detection.layout = layout;
                    detection.confidence = 50;
                    return detection;
                }
            }
        }
        return detection;
    }

    Candidate* const first = state.candidates.data();
    const auto better = [](const Candidate& a, const Candidate& b) {
        if (a.score.eligible != b.score.eligible) {
            return a.score.eligible;
        }
        if (a.score.score != b.score.score) {
            return a.score.score > b.score.score;
        }
        return a.source < b.source;
    };
    std::stable_sort(first, first + state.candidateCount, better);
    // The best few again, with the blocks of their files read.
    const std::uint32_t checked = std::min(state.candidateCount, BlockCheckedCandidates);
    std::fill(state.blankPlaces.begin(), state.blankPlaces.end(), std::uint64_t{0});
    state.blankCacheLive = true;
    for (std::uint32_t i = 0; i < checked; ++i) {
        DiskLayout layout;
        layoutOfCandidate(state, state.candidates[i], size, defined, layout);
        state.candidates[i].score = scoreWith(state, cached, layout, nullptr, nullptr, true);
        addPrior(state.candidates[i]);
    }
    state.blankCacheLive = false;
    std::stable_sort(first, first + checked, better);
    if (!state.candidates[0].score.eligible) {
        return detection;  // the best read free space for their files
    }
    const Candidate& best = state.candidates[0];
    layoutOfCandidate(state, best, size, defined, detection.layout, true);
    detection.outcome = DetectionOutcome::Found;
    detection.score = best.score;
    detection.confidence = confidenceOf(best.score);
    collectPrints(state, cached, best, defined, state.bestPrints.data(), state.bestPrintCount);

    const std::uint32_t tries = std::min(state.candidateCount, CloseRivalTries);
    bool bestContentRead = false;  // the best reading's files printed, when it was needed
    bool bestContentKnown = false;
    std::uint32_t bestFiles = 0;
    std::uint64_t budget = ContentCompareBytes;
    for (std::uint32_t i = 1; i < tries; ++i) {
        const Candidate& other = state.candidates[i];
        if (!other.score.eligible) {
            continue;
        }
        collectPrints(state, cached, other, defined, state.otherPrints.data(),
                      state.otherPrintCount);
        const std::uint64_t* bestBegin = state.bestPrints.data();
        const std::uint64_t* otherBegin = state.otherPrints.data();
        if (std::includes(bestBegin, bestBegin + state.bestPrintCount, otherBegin,
                          otherBegin + state.otherPrintCount)) {
            continue;  // the same files, or some of them
        }
        const std::int32_t margin = std::max<std::int32_t>(2, best.score.score / 4);
        if (other.score.score + margin <= best.score.score) {
            detection.confidence =
                static_cast<std::uint8_t>(std::max(10, detection.confidence - 5));
            break;  // a different reading, but a clearly worse one
        }
        DiskLayout otherLayout;
        layoutOfCandidate(state, other, size, defined, otherLayout, true);
        // Two geometries may place a disk's files at the same bytes though their blocks lie
        // apart (a file within the first sector of its block, the skew of both starting at
        // the same sector): readings whose files are the same byte for byte are one answer.
        if (!bestContentRead) {
            bestContentRead = true;
            bestContentKnown = contentPrints(image, hint.states, detection.layout, walk,
                                             state.bestContent.data(), bestFiles, budget);
        }
        std::uint32_t otherFiles = 0;
        if (bestContentKnown &&
            contentPrints(image, hint.states, otherLayout, walk, state.otherContent.data(),
                          otherFiles, budget) &&
            bestFiles == otherFiles &&
            std::equal(state.bestContent.data(), state.bestContent.data() + bestFiles,
                       state.otherContent.data())) {
            continue;
        }
        detection.rivalPresent = true;
        detection.rival = otherLayout;
        if (judge == nullptr) {
            detection.outcome = DetectionOutcome::Ambiguous;
            detection.confidence = 0;
            break;
        }
        const Tally forBest = tallyContent(image, hint.states, detection.layout, *judge, walk);
        const Tally forOther = tallyContent(image, hint.states, detection.rival, *judge, walk);
        const bool bestWins = forBest.good > forOther.good && forBest.bad <= forOther.bad;
        const bool otherWins = forOther.good > forBest.good && forOther.bad <= forBest.bad;
        if (bestWins || otherWins) {
            if (otherWins) {
                std::swap(detection.layout, detection.rival);
                detection.score = other.score;
            }
            detection.byContent = true;
            detection.confidence =
                static_cast<std::uint8_t>(std::min<int>(confidenceOf(detection.score), 85));
        } else {
            detection.outcome = DetectionOutcome::Ambiguous;
            detection.confidence = 0;
        }
        break;
    }
    return detection;
}

}  // namespace cpmfs
