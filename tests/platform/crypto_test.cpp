/*
 * Checks the crypto helpers against fixed results: SHA-256 and SHA-384 digests of known inputs
 * compared as lowercase hex, and padded Base64 with no line breaks. It also checks the text form
 * of random version 4 UUIDs. The local hex and base64 helpers only turn digests and text into
 * comparable strings.
 */
#include "platform/crypto/crypto.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kelm::crypto {
namespace {

template <std::size_t N>
std::string hex(const std::array<std::uint8_t, N>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // The high four bits come first, so the byte 0xAB gives "ab".
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0xF]);
    }
    return out;
}

std::string base64(std::string_view text) {
    return base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Crypto, DigestsOfKnownInputs) {
    EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex(sha384("abc")),
              "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
              "8086072ba1e7cc2358baeca134c825a7");
    // A million bytes spans many 64-byte SHA-256 blocks, so the digest depends on state carried
    // across blocks.
    EXPECT_EQ(hex(sha256(std::string(1'000'000, 'a'))),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Crypto, Base64WithPaddingAndNoLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xFF\xFE", 3), "AP/+"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(base64(in), out);
    std::string long_text(3000, 'x');
    std::string encoded = base64(long_text);
    // Every 3 input bytes become 4 characters: 3000 bytes make 1000 groups, so 4000 characters
    // with no padding.
    EXPECT_EQ(encoded.size(), 4000u);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
}

TEST(Crypto, UuidsAreRandomVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string id = uuid_v4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                ASSERT_EQ(id[k], '-') << id;
            } else {
                ASSERT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
            }
        }
        // Position 14 holds the version digit, and position 19 holds the variant digit, which must
        // be one of 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    // All 200 draws must differ; a single repeat fails the test.
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace kelm::crypto
