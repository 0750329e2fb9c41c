/*
 * Tests the conversions between UTF-16 units and their byte form. Valid pairs become one four-byte
 * code point, and unpaired surrogates keep a three-byte encoding of their own, so the round trip
 * is exact. Invalid bytes decode to one U+FFFD per maximal invalid subpart, and the lossy UTF-8
 * form replaces each unpaired surrogate.
 */
#include "platform/text/utf16.hpp"

#include <gtest/gtest.h>

namespace kelm::text {
namespace {

const std::string fffd = "\xEF\xBF\xBD";

TEST(Utf16, ByteFormKeepsUnpairedSurrogatesAndRoundTrips) {
    struct Case {
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {u"C:\\Jobs", "C:\\Jobs"},
        {u"caf\u00E9 \u20AC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},  // a pair is one code point
        {std::u16string{u'a', 0xD800, u'b'},
         "a\xED\xA0\x80"
         "b"},                                                         // lone high surrogate
        {std::u16string{0xDFFF}, "\xED\xBF\xBF"},                      // lone low surrogate
        {std::u16string{0xDC00, 0xD800}, "\xED\xB0\x80\xED\xA0\x80"},  // reversed: two lone ones
    };
    for (const auto& c : cases) {
        EXPECT_EQ(wtf8_from_utf16(c.units), c.bytes);
        EXPECT_EQ(utf16_from_wtf8(c.bytes), c.units);
    }
}

TEST(Utf16, InvalidBytesBecomeOneReplacementPerMaximalSubpart) {
    EXPECT_EQ(utf16_from_wtf8("a\xFF"
                              "b"),
              u"a\uFFFDb");
    EXPECT_EQ(utf16_from_wtf8("\xE2\x82"
                              "x"),
              u"\uFFFDx");
    EXPECT_EQ(utf16_from_wtf8("\xC0\xAF"), u"\uFFFD\uFFFD");
    EXPECT_EQ(utf16_from_wtf8("\xED\xA0"), u"\uFFFD\uFFFD");  // a surrogate cut short
    // The cut sequence yields one replacement, while the complete encoded surrogate after it comes
    // back as the unit 0xD800.
    EXPECT_EQ(utf16_from_wtf8("\xE2\x82\xED\xA0\x80"), (std::u16string{0xFFFD, 0xD800}));
}

TEST(Utf16, LossyTextReplacesEachUnpairedSurrogate) {
    // The first 0xD800 is unpaired because another high surrogate follows it, the next two units
    // form a pair, and the last 0xDC00 is left over.
    EXPECT_EQ(utf8_lossy_from_utf16(std::u16string{u'x', 0xD800, 0xD800, 0xDC00, 0xDC00}),
              "x" + fffd + "\xF0\x90\x80\x80" + fffd);
    EXPECT_EQ(utf8_lossy_from_utf16(u"D:\\Jobs\\r\u00E9sum\u00E9.pdf"),
              "D:\\Jobs\\r\xC3\xA9sum\xC3\xA9.pdf");
}

}  // namespace
}  // namespace kelm::text
