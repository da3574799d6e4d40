#include "expansion/outcome_words.h"

#include <array>
#include <string>

#include "expansion/names.h"
#include "expansion/workspace.h"

namespace expansion {

namespace {

constexpr const char* BadNameField = "the name field is too long or cut short";
constexpr const char* NotSqueezed = "not a squeezed file";
constexpr const char* HeaderCut = "the input ends inside the header";
constexpr const char* UnexpectedEnd = "unexpected end of input";
constexpr const char* InvalidCodeStream = "invalid code stream";
constexpr const char* ChecksumError = "checksum error";
constexpr const char* InvalidNodeCount = "invalid node count";
constexpr const char* InvalidNodeTable = "invalid node table";

// What follows a row's words: a number or a name the FileResult or the Row holds.
enum class Detail : std::uint8_t {
    None,
    Revision,    // the payload revision, as 0x and two hex digits
    Method,      // the archive member's method, in decimal
    CodeWidth,   // the LZW member's code width, in decimal
    OutputName,  // the output name, shown, between double quotes
};

struct OutcomeWords {
    common::Outcome outcome;
    Decoder decoder;      // the decoder this row is for; Any: every decoder
    const char* refusal;  // before an output was opened: the file is refused
    const char* damage;   // once one was: what was written is damaged (or, for Expanded, the
                          // words of a checksum that does not match)
    Detail detail;
};

// Read in order: the first row of the outcome whose decoder is the file's, or Any, gives the
// words. nullptr words: nothing to tell, or told by the output step.
// clang-format off
constexpr std::array<OutcomeWords, 15> outcomeTable = {{
    {common::Outcome::Expanded,             Decoder::Archive,  nullptr,            MemberCrcError,    Detail::None},
    {common::Outcome::Expanded,             Decoder::Any,      nullptr,            ChecksumError,     Detail::None},
    // Detection has seen the signature: what the decoder does not recognise is the rest of
    // the header.
    {common::Outcome::NotRecognised,        Decoder::Vimbled,  BadNameField,       nullptr,           Detail::None},
    {common::Outcome::NotRecognised,        Decoder::Squeezed, NotSqueezed,        nullptr,           Detail::None},
    {common::Outcome::NotRecognised,        Decoder::Any,      HeaderCut,          nullptr,           Detail::None},
    {common::Outcome::UnexpectedEof,        Decoder::Any,      HeaderCut,          UnexpectedEnd,     Detail::None},
    {common::Outcome::InvalidCodeStream,    Decoder::Any,      InvalidCodeStream,  InvalidCodeStream, Detail::None},
    {common::Outcome::InvalidNodeCount,     Decoder::Any,      InvalidNodeCount,   nullptr,           Detail::None},
    {common::Outcome::InvalidNodeTable,     Decoder::Any,      InvalidNodeTable,   nullptr,           Detail::None},
    {common::Outcome::UnsupportedRevision,  Decoder::Any,      "unsupported payload revision 0x", nullptr, Detail::Revision},
    {common::Outcome::UnsupportedMethod,    Decoder::Any,      "unsupported method ",     nullptr,    Detail::Method},
    {common::Outcome::UnsupportedCodeWidth, Decoder::Any,      "unsupported code width ", nullptr,    Detail::CodeWidth},
    {common::Outcome::UnusableName,         Decoder::Any,      "refused output name \"",  nullptr,    Detail::OutputName},
    // The output step has said why.
    {common::Outcome::CannotCreate,         Decoder::Any,      nullptr,            nullptr,           Detail::None},
    {common::Outcome::WriteError,           Decoder::Any,      nullptr,            nullptr,           Detail::None},
}};
// clang-format on

const char* withDetail(Workspace& w, const char* words, Detail detail,
                       const common::FileResult& result, const Row& row) {
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    if (detail == Detail::None) {
        return words;
    }
    w.message = words;
    switch (detail) {
        case Detail::Revision:
            w.message += HexDigits[result.significantRevision >> 4];
            w.message += HexDigits[result.significantRevision & 0x0F];
            break;
        case Detail::Method:
            w.message += std::to_string(row.archived != nullptr ? row.archived->method : 0);
            break;
        case Detail::CodeWidth:
            w.message += std::to_string(result.codeWidth);
            break;
        case Detail::OutputName:
            appendShown(w.message, row.outputName.data());
            w.message += '"';
            break;
        case Detail::None:
            break;
    }
    return w.message.c_str();
}

}  // namespace

const char* outcomeWords(Workspace& w, Decoder decoder, const common::FileResult& result,
                         const Row& row, bool opened) {
    for (const OutcomeWords& words : outcomeTable) {
        if (words.outcome != result.outcome ||
            (words.decoder != Decoder::Any && words.decoder != decoder)) {
            continue;
        }
        if (result.outcome == common::Outcome::Expanded) {
            return result.checksum == common::ChecksumState::Bad ? words.damage : nullptr;
        }
        const char* text = opened ? words.damage : words.refusal;
        return text == nullptr ? nullptr : withDetail(w, text, words.detail, result, row);
    }
    return nullptr;
}

const char* refusalWords(Workspace& w, common::Outcome outcome, const Row& row) {
    common::FileResult result;
    result.outcome = outcome;
    return outcomeWords(w, Decoder::Any, result, row, false);
}

const char* archiveDamage(Workspace& w, std::uint64_t passedOver, bool headerCut, bool dataCut) {
    std::string& message = w.archiveMessage;
    message.clear();
    if (passedOver > 0) {
        message = std::to_string(passedOver) + (passedOver == 1 ? " byte" : " bytes") +
                  " of damage passed over to reach the next member";
    }
    if (headerCut || dataCut) {
        message += message.empty() ? "" : "; ";
        message += headerCut ? ArchiveHeaderCut : ArchiveDataCut;
    }
    return message.empty() ? nullptr : message.c_str();
}

}  // namespace expansion
