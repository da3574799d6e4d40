// The one table of every outcome's words: each outcome of each decoder, before and after its
// output was opened, gives the words a front end shows, with the number or name it names.

#include "expansion/outcome_words.h"

#include <gtest/gtest.h>

#include <cstring>

#include "expansion/workspace.h"

namespace expansion {
namespace {

using common::Outcome;

Workspace workspace;

TEST(OutcomeWordsTest, EveryOutcomeOfEveryDecoder) {
    arc::MemberHeader header;
    header.method = 7;
    const struct {
        const char* name;
        Outcome outcome;
        Decoder decoder;
        bool opened;
        const char* words;  // nullptr: none, or told by the output step
    } cases[] = {
        {"VimbledNameField", Outcome::NotRecognised, Decoder::Vimbled, false,
         "the name field is too long or cut short"},
        {"SqueezedNameField", Outcome::NotRecognised, Decoder::Squeezed, false,
         "not a squeezed file"},
        {"LzhHeader", Outcome::NotRecognised, Decoder::Lzh, false,
         "the input ends inside the header"},
        {"EndInTheHeader", Outcome::UnexpectedEof, Decoder::Squeezed, false,
         "the input ends inside the header"},
        {"EndInThePayload", Outcome::UnexpectedEof, Decoder::Vimbled, true,
         "unexpected end of input"},
        {"EndOfAMember", Outcome::UnexpectedEof, Decoder::Archive, true, "unexpected end of input"},
        {"InvalidCode", Outcome::InvalidCodeStream, Decoder::Archive, true, "invalid code stream"},
        {"NodeCount", Outcome::InvalidNodeCount, Decoder::Squeezed, false, "invalid node count"},
        {"NodeTable", Outcome::InvalidNodeTable, Decoder::Squeezed, false, "invalid node table"},
        {"Revision", Outcome::UnsupportedRevision, Decoder::Lzh, false,
         "unsupported payload revision 0x2A"},
        {"Method", Outcome::UnsupportedMethod, Decoder::Archive, false, "unsupported method 7"},
        {"CodeWidth", Outcome::UnsupportedCodeWidth, Decoder::Archive, false,
         "unsupported code width 13"},
        {"OutputName", Outcome::UnusableName, Decoder::Squeezed, false,
         "refused output name \"..\""},
        {"Created", Outcome::CannotCreate, Decoder::Vimbled, false, nullptr},
        {"Written", Outcome::WriteError, Decoder::Lzh, true, nullptr},
        {"Expanded", Outcome::Expanded, Decoder::Vimbled, true, nullptr},
    };
    for (const auto& c : cases) {
        common::FileResult result;
        result.outcome = c.outcome;
        result.significantRevision = 0x2A;
        result.codeWidth = 13;
        Row row;
        row.archived = &header;
        std::strcpy(row.outputName.data(), "..");
        const char* words = outcomeWords(workspace, c.decoder, result, row, c.opened);
        if (c.words == nullptr) {
            EXPECT_EQ(words, nullptr) << c.name;
        } else {
            EXPECT_STREQ(words, c.words) << c.name;
        }
    }
}

TEST(OutcomeWordsTest, AChecksumThatDoesNotMatch) {
    const struct {
        Decoder decoder;
        common::ChecksumState checksum;
        const char* words;
    } cases[] = {
        {Decoder::Vimbled, common::ChecksumState::Bad, "checksum error"},
        {Decoder::Squeezed, common::ChecksumState::Bad, "checksum error"},
        {Decoder::Archive, common::ChecksumState::Bad, "member CRC error"},
        {Decoder::Lzh, common::ChecksumState::Ok, nullptr},
        {Decoder::Vimbled, common::ChecksumState::Absent, nullptr},
    };
    for (const auto& c : cases) {
        common::FileResult result;
        result.outcome = Outcome::Expanded;
        result.checksum = c.checksum;
        const char* words = outcomeWords(workspace, c.decoder, result, Row{}, true);
        if (c.words == nullptr) {
            EXPECT_EQ(words, nullptr) << static_cast<int>(c.decoder);
        } else {
            EXPECT_STREQ(words, c.words) << static_cast<int>(c.decoder);
        }
    }
}

// An outcome a decoder may give before its output is opened refuses the file in words, for
// every decoder: none is left without them.
TEST(OutcomeWordsTest, EveryRefusalHasWords) {
    for (auto value = static_cast<int>(Outcome::NotRecognised);
         value <= static_cast<int>(Outcome::UnsupportedCodeWidth); ++value) {
        const auto outcome = static_cast<Outcome>(value);
        if (outcome == Outcome::CannotCreate || outcome == Outcome::WriteError) {
            continue;  // the output step's
        }
        for (const Decoder decoder :
             {Decoder::Vimbled, Decoder::Lzh, Decoder::Squeezed, Decoder::Archive}) {
            common::FileResult result;
            result.outcome = outcome;
            EXPECT_NE(outcomeWords(workspace, decoder, result, Row{}, false), nullptr)
                << value << " of decoder " << static_cast<int>(decoder);
        }
    }
}

TEST(OutcomeWordsTest, ArchiveDamage) {
    EXPECT_EQ(archiveDamage(workspace, 0, false, false), nullptr);
    EXPECT_STREQ(archiveDamage(workspace, 1, false, false),
                 "1 byte of damage passed over to reach the next member");
    EXPECT_STREQ(archiveDamage(workspace, 12, true, false),
                 "12 bytes of damage passed over to reach the next member; the archive ends "
                 "inside a member's header");
    EXPECT_STREQ(archiveDamage(workspace, 0, false, true),
                 "the archive ends inside a member's data");
}

}  // namespace
}  // namespace expansion
