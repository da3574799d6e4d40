#pragma once

// The words of every outcome this layer reports: what each decoder's FileResult comes to, in
// one table, and what the layer and the containers' walks find themselves. Every Row's error
// text is one of these, or built from one with the number or name it names.

#include <cstdint>

#include "common/file_steps.h"
#include "expansion/expansion.h"

namespace expansion {

struct Workspace;

// The decoder a file's bytes went through: the outcomes of each read the same, but for a few
// whose words say what that decoder's refusal means.
enum class Decoder : std::uint8_t {
    Any,  // in the table: a row for every decoder
    Vimbled,
    Lzh,
    Squeezed,
    Archive,  // an archive member's method
    Stored,   // a copy of the bytes as they stand
};

// The layer's own findings.
constexpr const char* UnknownFormat =
    "not a vimbled, LZH or squeezed file, an LBR library, an ARC archive or a CP/M disk image";
constexpr const char* CannotRead = "cannot read the input";
constexpr const char* WriteError = "error writing the output";
constexpr const char* CopyBlockError = "cannot read the member";
constexpr const char* MemberBoundReached =
    "the containers inside the input hold more than 16384 members: the rest is not walked";
constexpr const char* NoMemberMatches = "no member matches --member";
constexpr const char* OutputBoundReached =
    "the input's output reaches its bound: the rest is not expanded";
// A library's and an archive's own findings.
constexpr const char* DirectoryCut = "the directory runs past the end of the file";
constexpr const char* DirectoryCrcError = "directory CRC error";
constexpr const char* MemberOutside = "the member runs past the end of the library";
constexpr const char* MemberCrcError = "member CRC error";
constexpr const char* ArchiveMemberOutside = "the member runs past the end of the archive";
constexpr const char* ArchiveHeaderCut = "the archive ends inside a member's header";
constexpr const char* ArchiveDataCut = "the archive ends inside a member's data";
constexpr const char* InformationItem = "an information item of the archive, not a file";

// The words of `result`, from `decoder`, for `row`: those of a refusal when no output had
// been opened, those of damage to what was written when one had; nullptr when the decoder
// found nothing wrong, or when the words are another's (a refused or failed output is told
// by the output step). A text built with a number or a name lives in the workspace.
const char* outcomeWords(Workspace& workspace, Decoder decoder, const common::FileResult& result,
                         const Row& row, bool opened);

// The words of a refusal the layer finds before any decoder runs (an archive member's
// method, an output name it may not use), as the table gives them: from the member header
// and the output name of `row`.
const char* refusalWords(Workspace& workspace, common::Outcome outcome, const Row& row);

// What the walk of an archive passed over and where it ended early, in words; nullptr when
// the archive is whole.
const char* archiveDamage(Workspace& workspace, std::uint64_t passedOver, bool headerCut,
                          bool dataCut);

}  // namespace expansion
