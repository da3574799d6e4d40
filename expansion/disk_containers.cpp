#include "expansion/disk_containers.h"

#include "formats/dsk/cpc_disk.h"
#include "formats/emulator/simh_floppy.h"
#include "formats/imd/image_disk.h"

namespace expansion {

ContainerKind openContainer(ContainerSpace& space, common::RandomAccessInput& input,
                            const std::uint8_t* start, std::size_t count) {
    space.kind = ContainerKind::None;
    space.decoder = nullptr;
    space.damage.clear();
    const teledisk::TeleDiskKind teleDisk = teledisk::teleDiskKindOf(start, count);
    if (teleDisk != teledisk::TeleDiskKind::None) {
        common::RandomAccessInput* plain = &input;
        std::string expansion;
        if (teleDisk == teledisk::TeleDiskKind::Compressed) {
            const teledisk::AdvancedReport expanded =
                teledisk::expandAdvanced(input, space.advanced, space.expandedImage);
            space.expandedInput =
                common::MemoryInput(space.expandedImage.data(), space.expandedImage.size());
            plain = &space.expandedInput;
            if (expanded.outcome == teledisk::AdvancedOutcome::TooLarge) {
                expansion = "a compressed TeleDisk image that expands past " +
                            std::to_string(teledisk::ExpandedLimit >> 20) +
                            " MiB, read up to there";
            } else if (expanded.outcome == teledisk::AdvancedOutcome::ReadFailed) {
                expansion = "the image could not be read to its end";
            }
        }
        const teledisk::TeleDiskReport report = teledisk::indexTeleDisk(*plain, space.index);
        space.damage = expansion;
        if (report.outcome != teledisk::TeleDiskOutcome::Ok) {
            space.damage +=
                std::string(space.damage.empty() ? "" : "; ") +
                teledisk::teleDiskOutcomeText(report.outcome) +
                (teleDisk == teledisk::TeleDiskKind::Compressed
                     ? " at byte " + std::to_string(report.damageOffset) + " of its expansion"
                     : " at byte " + std::to_string(report.damageOffset));
        }
        if (!report.commentCrcGood || report.trackCrcErrors > 0) {
            space.damage += std::string(space.damage.empty() ? "" : "; ") +
                            "TeleDisk header CRCs that disagree";
        }
        if (report.sectorCrcErrors > 0) {
            space.damage += std::string(space.damage.empty() ? "" : "; ") +
                            std::to_string(report.sectorCrcErrors) +
                            (report.sectorCrcErrors == 1 ? " sector" : " sectors") +
                            " whose data disagree with their TeleDisk CRC";
        }
        space.decoder = &space.teleDiskDecoder;
        space.kind = teleDisk == teledisk::TeleDiskKind::Compressed
                         ? ContainerKind::TeleDiskCompressed
                         : ContainerKind::TeleDisk;
    } else if (imd::isImageDisk(start, count)) {
        const imd::ImageDiskReport report = imd::indexImageDisk(input, space.index);
        if (report.outcome == imd::ImageDiskOutcome::NotImageDisk) {
            return space.kind;
        }
        if (report.outcome != imd::ImageDiskOutcome::Ok) {
            space.damage = imd::imageDiskOutcomeText(report.outcome);
            space.damage += " at byte " + std::to_string(report.damageOffset);
        }
        space.kind = ContainerKind::ImageDisk;
    } else if (dsk::dskKindOf(start, count) != dsk::DskKind::None) {
        const dsk::DskReport report = dsk::indexDsk(input, space.index);
        if (report.outcome == dsk::DskOutcome::NotDsk) {
            return space.kind;
        }
        if (report.outcome != dsk::DskOutcome::Ok) {
            space.damage = dsk::dskOutcomeText(report.outcome);
            if (report.outcome == dsk::DskOutcome::DamagedTracks) {
                space.damage += " (" + std::to_string(report.damagedTracks) + ", the first track " +
                                std::to_string(report.firstDamaged / report.sides) + " side " +
                                std::to_string(report.firstDamaged % report.sides) + ")";
            }
        }
        space.kind =
            report.kind == dsk::DskKind::Extended ? ContainerKind::ExtendedDsk : ContainerKind::Dsk;
    } else if (apple::isTwoImg(start, count)) {
        space.twoImg = apple::readTwoImg(input);
        if (!space.twoImg.valid) {
            space.damage = "a 2IMG header whose data lies outside the file";
        }
        space.kind = ContainerKind::TwoImg;
    }
    return space.kind;
}

bool openSimhFloppy(ContainerSpace& space, common::RandomAccessInput& input) {
    space.kind = ContainerKind::None;
    space.decoder = nullptr;
    space.damage.clear();
    if (!emulator::mayBeSimhFloppy(input.size())) {
        return false;
    }
    emulator::indexSimhFloppy(input, space.index);
    space.kind = ContainerKind::SimhFloppy;
    return true;
}

common::RandomAccessInput& containerInput(ContainerSpace& space, common::RandomAccessInput& input) {
    return space.kind == ContainerKind::TeleDiskCompressed ? space.expandedInput : input;
}

void releaseContainer(ContainerSpace& space) {
    std::vector<std::uint8_t>().swap(space.expandedImage);
    space.expandedInput = common::MemoryInput(nullptr, 0);
}

bool indexedContainer(ContainerKind kind) {
    return kind == ContainerKind::ImageDisk || kind == ContainerKind::Dsk ||
           kind == ContainerKind::ExtendedDsk || kind == ContainerKind::SimhFloppy ||
           kind == ContainerKind::TeleDisk || kind == ContainerKind::TeleDiskCompressed;
}

const char* containerName(ContainerKind kind) {
    switch (kind) {
        case ContainerKind::None:
            return nullptr;
        case ContainerKind::ImageDisk:
            return "imd";
        case ContainerKind::Dsk:
            return "dsk";
        case ContainerKind::ExtendedDsk:
            return "edsk";
        case ContainerKind::TwoImg:
            return "2mg";
        case ContainerKind::SimhFloppy:
            return "simh";
        case ContainerKind::TeleDisk:
        case ContainerKind::TeleDiskCompressed:
            return "td0";
    }
    return nullptr;
}

std::string containerHolding(const ContainerSpace& space) {
    std::string text;
    switch (space.kind) {
        case ContainerKind::None:
            return text;
        case ContainerKind::ImageDisk:
            text = "an ImageDisk image";
            break;
        case ContainerKind::Dsk:
            text = "a DSK image";
            break;
        case ContainerKind::ExtendedDsk:
            text = "an Extended DSK image";
            break;
        case ContainerKind::SimhFloppy:
            text = "an Altair simulator floppy image";
            break;
        case ContainerKind::TeleDisk:
            text = "a TeleDisk image";
            break;
        case ContainerKind::TeleDiskCompressed:
            text = "a compressed TeleDisk image";
            break;
        case ContainerKind::TwoImg:
            text = "a 2IMG image";
            if (space.twoImg.order == apple::NibbleData) {
                return text + " of nibble data, not sectors";
            }
            return text + (space.twoImg.order == apple::ProdosOrder ? " in ProDOS order"
                                                                    : " in DOS 3.3 order");
    }
    const sectorimage::HeldGeometry& g = space.index.geometry;
    if (g.sectors == 0) {
        return text + " of no sectors";
    }
    text += " of " + std::to_string(g.cylinders) + " x " + std::to_string(g.heads) + " tracks of " +
            std::to_string(g.sectorsPerTrack) + " sectors of " + std::to_string(g.sectorSize) +
            " bytes, numbered from " + std::to_string(g.firstSectorId[0]);
    if (g.mixedSizes) {
        text += ", some tracks of other sizes";
    }
    if (g.badSectors > 0) {
        text += ", " + std::to_string(g.badSectors) + " unreadable";
    }
    return text;
}

}  // namespace expansion
