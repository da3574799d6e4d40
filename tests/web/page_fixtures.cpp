/*
 * Gathers sample files and short literal texts into library members, then wraps them as fixtures.
 * The letter is squeezed once, and those bytes serve twice: as a file of their own and as a member
 * of the library.
 */
#include "tests/web/page_fixtures.h"

#include "tools/lbr/lbr_builder.h"
#include "tools/squeeze/squeeze_encoder.h"

namespace webfixtures {

std::vector<Fixture> makeFixtures(const std::filesystem::path& examples) {
    const testsupport::Bytes letter = testsupport::readFile(examples / "original/letter.txt");
    squeezer::SqueezeOptions squeezed;
    squeezed.name = "LETTER.TXT";
    const testsupport::Bytes letterSqueezed = squeezer::squeezedFile(letter, squeezed);

    // One member of each kind, a deleted entry among them, each with a change date.
    std::vector<lbrbuild::Member> members(5);
    members[0].name = "LETTER";
    members[0].extension = "DZT";
    members[0].data = testsupport::readFile(examples / "letter.dzt");
    members[1].name = "NOTES";
    members[1].extension = "LZH";
    members[1].data = testsupport::readFile(examples / "notes.lzh");
    members[2].name = "OLD";
    members[2].extension = "TXT";
    // Only the entry's status changes: the data is still laid out and takes a sector.
    members[2].status = 0xFE;  // deleted
    members[2].data = testsupport::toBytes("gone\r\n");
    members[3].name = "LETTER";
    members[3].extension = "TQT";
    members[3].data = letterSqueezed;
    members[4].name = "READ";
    members[4].extension = "ME";
    members[4].data = testsupport::toBytes("Four files of the sample disk.\r\n\x1a");
    for (lbrbuild::Member& member : members) {
        // 2922 days reach the end of 1985, and the other 360 reach 26 December.
        member.changedDate = 3282;  // 26 December 1986
    }
    // Five members and the directory's own entry make 192 bytes, so disk.lbr opens with two
    // directory sectors, two of their eight entries unused.
    return {{.name = "letter.tqt", .bytes = letterSqueezed},
            {.name = "disk.lbr", .bytes = lbrbuild::libraryFile(members)},
            // A library whose directory holds its own entry and nothing else.
            {.name = "empty.lbr", .bytes = lbrbuild::libraryFile({})}};
}

}  // namespace webfixtures
