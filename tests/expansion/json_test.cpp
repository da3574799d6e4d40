// The JSON writer: strings escaped and in UTF-8 whatever the bytes, null members, and the one
// line that cpmx writes for each row.

#include "expansion/json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using expansion::TextKind;

TEST(JsonTest, StringsAreEscapedAndAlwaysUtf8) {
    const struct {
        const char* name;
        const char* text;
        TextKind kind;
        const char* json;  // the member's value as written
    } cases[] = {
        {"Plain", "A.TXT", TextKind::Recorded, "\"A.TXT\""},
        {"QuoteAndBackslash", "a\"b\\c", TextKind::Recorded, "\"a\\\"b\\\\c\""},
        {"ControlBytes", "\x01\n\x1B[2J\x1F", TextKind::Recorded,
         "\"\\u0001\\u000a\\u001b[2J\\u001f\""},
        {"Delete", "x\x7Fy", TextKind::Recorded, "\"x\\u007fy\""},
        // Recorded bytes above 0x7F are the characters of the same number.
        {"HighBytesRecorded", "\x80\xAE\xFF", TextKind::Recorded, "\"\\u0080\xC2\xAE\xC3\xBF\""},
        {"Utf8InARecordedNameIsStillBytes", "\xC3\xA9", TextKind::Recorded, "\"\xC3\x83\xC2\xA9\""},
        // A path keeps its well-formed UTF-8 and takes any other high byte the same way.
        {"Utf8Path", "d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC\xF0\x9F\x98\x80", TextKind::Path,
         "\"d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"StrayByteInPath", "a\xE9z", TextKind::Path, "\"a\xC3\xA9z\""},
        {"CutSequenceInPath", "\xE2\x82", TextKind::Path, "\"\xC3\xA2\\u0082\""},
        {"OverlongInPath", "\xC0\xAF", TextKind::Path, "\"\xC3\x80\xC2\xAF\""},
        {"SurrogateInPath", "\xED\xA0\x80", TextKind::Path, "\"\xC3\xAD\xC2\xA0\\u0080\""},
        {"AboveUnicodeInPath", "\xF4\x90\x80\x80", TextKind::Path,
         "\"\xC3\xB4\\u0090\\u0080\\u0080\""},
        // C1 controls are escaped, so that no tool cuts a line at U+0085.
        {"C1InUtf8Path", "a\xC2\x85z", TextKind::Path, "\"a\\u0085z\""},
        {"C1Recorded", "a\x85\x9Fz", TextKind::Recorded, "\"a\\u0085\\u009fz\""},
        {"Empty", "", TextKind::Path, "\"\""},
        {"Null", nullptr, TextKind::Path, "null"},
    };
    for (const auto& c : cases) {
        std::string line;
        expansion::beginObject(line);
        expansion::addText(line, "k", c.text, c.kind);
        expansion::endObject(line);
        EXPECT_EQ(line, std::string("{\"k\":") + c.json + "}\n") << c.name;
    }
}

TEST(JsonTest, MembersAreSeparatedAndTheLineReused) {
    std::string line = "left over from before";
    expansion::beginObject(line);
    expansion::endObject(line);
    EXPECT_EQ(line, "{}\n");
    expansion::beginObject(line);
    expansion::addNumber(line, "a", 0);
    expansion::addNull(line, "b");
    expansion::addNumber(line, "c", 18446744073709551615u);
    expansion::addText(line, "d", "x", TextKind::Recorded);
    expansion::endObject(line);
    EXPECT_EQ(line, "{\"a\":0,\"b\":null,\"c\":18446744073709551615,\"d\":\"x\"}\n");
}

TEST(JsonTest, RowLineHasExactlyTheMembersInOrder) {
    expansion::Row row;
    row.path = "coll/a.dzt";
    row.format = expansion::Format::Vimbled;
    row.nameRead = true;
    std::snprintf(row.name.data(), row.name.size(), "%s", "FOO\x01.TXT");
    std::snprintf(row.stamp.data(), row.stamp.size(), "%s", "[\xE9t\xE9]");
    row.revisionRead = true;
    row.revision = 0x20;
    row.output = "out/foo_.txt";
    row.compressed = 123;
    row.expandedKnown = true;
    row.expanded = 456;
    row.checksum = common::ChecksumState::Bad;
    row.status = expansion::Status::Failed;
    row.error = "checksum error";
    std::string line;
    expansion::writeRowJson(line, row);
    EXPECT_EQ(line,
              "{\"path\":\"coll/a.dzt\",\"format\":\"vimbled\",\"name\":\"FOO\\u0001.TXT\","
              "\"stamp\":\"[\xC3\xA9t\xC3\xA9]\",\"revision\":32,\"output\":\"out/foo_.txt\","
              "\"compressed\":123,\"expanded\":456,\"checksum\":\"bad\",\"status\":\"failed\","
              "\"error\":\"checksum error\",\"member\":null}\n");

    expansion::Row unknown;
    unknown.path = "x";
    unknown.status = expansion::Status::Skipped;
    expansion::writeRowJson(line, unknown);
    EXPECT_EQ(line,
              "{\"path\":\"x\",\"format\":null,\"name\":null,\"stamp\":null,\"revision\":null,"
              "\"output\":null,\"compressed\":0,\"expanded\":null,\"checksum\":null,"
              "\"status\":\"skipped\",\"error\":null,\"member\":null}\n");

    // A library member names itself.
    expansion::Row member;
    member.path = "games.lbr";
    member.member = "G\x01ME.DAT";
    member.status = expansion::Status::Skipped;
    expansion::writeRowJson(line, member);
    EXPECT_NE(line.find(",\"member\":\"G\\u0001ME.DAT\"}\n"), std::string::npos) << line;

    // A name read without a stamp gives a null stamp; each checksum state has its word.
    expansion::Row listed;
    listed.path = "y";
    listed.format = expansion::Format::Lzh;
    listed.nameRead = true;
    listed.status = expansion::Status::Ok;
    const struct {
        common::ChecksumState state;
        const char* word;
    } states[] = {{common::ChecksumState::Ok, "\"ok\""},
                  {common::ChecksumState::Absent, "\"absent\""},
                  {common::ChecksumState::NotReached, "null"}};
    for (const auto& s : states) {
        listed.checksum = s.state;
        expansion::writeRowJson(line, listed);
        EXPECT_NE(line.find(std::string("\"checksum\":") + s.word + ","), std::string::npos)
            << line;
        EXPECT_NE(line.find("\"format\":\"lzh\",\"name\":\"\",\"stamp\":null,"), std::string::npos)
            << line;
    }
}

}  // namespace
