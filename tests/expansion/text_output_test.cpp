// --text: which expansions are text, and what a text is written as. The judge and the sink
// are fed in blocks of every size from one byte up, and compared with the rule read byte by
// byte over the whole expansion, which stays here as the reference.

#include "expansion/text_output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/byte_stream.h"

namespace {

// The rule, over the whole expansion at once: text when every byte before the first ^Z is
// printable ASCII, tab, CR, LF or FF and every byte from it on is ^Z, and not empty.
bool isTextReference(const std::string& bytes) {
    const std::size_t fill = bytes.find('\x1A');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const bool ok = i >= fill ? b == 0x1A
                                  : (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\r' ||
                                        b == '\n' || b == '\f';
        if (!ok) {
            return false;
        }
    }
    return !bytes.empty();
}

// CR LF as LF, the fill dropped.
std::string convertedReference(const std::string& bytes) {
    std::string text = bytes.substr(0, bytes.find('\x1A'));
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

const struct {
    const char* name;
    std::string bytes;
    bool text;
    std::string written;  // what a text is written as
} cases[] = {
    {"LinesEndedByCrLf", "one\r\ntwo\r\n", true, "one\ntwo\n"},
    {"FillDropped", std::string("end\r\n") + std::string(123, '\x1A'), true, "end\n"},
    {"LoneCrKept", "a\rb\r\r\nc\r", true, "a\rb\r\nc\r"},
    {"CrBeforeTheFill", "a\r\x1A\x1A", true, "a\r"},
    {"LfAloneKept", "a\nb\n\n", true, "a\nb\n\n"},
    {"TabAndFormFeed", "\tpage\f\r\n", true, "\tpage\f\n"},
    {"FillAlone", "\x1A\x1A", true, ""},
    {"TextAfterTheEndMark",
     "a\x1A"
     "b",
     false, ""},
    {"NulFill", std::string("a\r\n\x1A\0", 5), false, ""},
    {"ByteAbove7F", "caf\xE9\r\n", false, ""},
    {"ControlByte",
     "a\x07"
     "b",
     false, ""},
    {"Empty", "", false, ""},
};

TEST(TextOutputTest, TheJudgeFollowsTheRule) {
    for (const auto& c : cases) {
        ASSERT_EQ(isTextReference(c.bytes), c.text) << c.name;  // the table agrees with the rule
        for (std::size_t block = 1; block <= 7; ++block) {
            expansion::TextJudge judge;
            judge.start(1000);
            for (std::size_t at = 0; at < c.bytes.size(); at += block) {
                const std::size_t count = std::min(block, c.bytes.size() - at);
                if (!judge.write(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + at,
                                 count)) {
                    break;  // the decoder stops at the first refusal
                }
            }
            EXPECT_EQ(judge.isText(), c.text) << c.name << " in blocks of " << block;
        }
    }
    // No more than the input may still give: beyond it, no text.
    expansion::TextJudge judge;
    judge.start(3);
    EXPECT_TRUE(judge.write(reinterpret_cast<const std::uint8_t*>("abc"), 3));
    EXPECT_FALSE(judge.write(reinterpret_cast<const std::uint8_t*>("d"), 1));
    EXPECT_FALSE(judge.isText());
}

TEST(TextOutputTest, ATextIsWrittenConverted) {
    for (const auto& c : cases) {
        if (!c.text) {
            continue;
        }
        ASSERT_EQ(convertedReference(c.bytes), c.written) << c.name;
        for (std::size_t block = 1; block <= 7; ++block) {
            common::MemorySink under;
            expansion::TextSink sink;
            sink.start(&under);
            for (std::size_t at = 0; at < c.bytes.size(); at += block) {
                const std::size_t count = std::min(block, c.bytes.size() - at);
                ASSERT_TRUE(
                    sink.write(reinterpret_cast<const std::uint8_t*>(c.bytes.data()) + at, count));
            }
            ASSERT_TRUE(sink.end());
            EXPECT_EQ(std::string(under.bytes.begin(), under.bytes.end()), c.written)
                << c.name << " in blocks of " << block;
        }
    }
}

// A text longer than the sink's block, with a CR LF across each edge of it.
TEST(TextOutputTest, LongTextAcrossTheBlocks) {
    std::string bytes;
    for (int line = 0; line < 3000; ++line) {
        bytes += std::string(static_cast<std::size_t>(line % 97), 'x') + "\r\n";
    }
    bytes += std::string(100, '\x1A');
    ASSERT_TRUE(isTextReference(bytes));
    common::MemorySink under;
    expansion::TextSink sink;
    sink.start(&under);
    ASSERT_TRUE(sink.write(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(sink.end());
    const std::string written(under.bytes.begin(), under.bytes.end());
    const std::string expected = convertedReference(bytes);
    const auto differ =
        std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(differ.first == written.end())
        << "first difference at byte " << (differ.first - written.begin());
}

}  // namespace
