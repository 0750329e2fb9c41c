#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "platform/shell/app.hpp"

namespace kelm::shell {
namespace {

struct StoredFile {
    std::string key;
    std::vector<std::uint8_t> stored;
};

// The buffer is sized by BrotliEncoderMaxCompressedSize, the bound for any input of that length,
// then shrunk to the size the encoder writes back through size.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          out.data());
    out.resize(size);
    return out;
}

// A table of small files whose content is their own key.
class Site {
  public:
    explicit Site(std::initializer_list<std::string> keys) {
        for (const std::string& key : keys) files_.push_back({key, compress(key)});
        for (const StoredFile& f : files_) entries_.push_back({f.key, f.stored});
        // find is a plain static function with no state argument, so it reaches this Site's
        // entries through current; constructing another Site redirects every lookup to the new
        // one.
        current = this;
        context_.assets = AssetTable(entries_, find, {});
    }

    SchemeResponse get(std::string uri) const {
        SchemeRequest request;
        request.uri = std::move(uri);
        return serve_app_scheme(context_, request);
    }

  private:
    // Exact, case-sensitive linear scan over the entries; nullptr reports a missing key.
    static const AssetEntry* find(std::string_view key) {
        for (const AssetEntry& e : current->entries_) {
            if (e.key == key) return &e;
        }
        return nullptr;
    }

    static inline const Site* current = nullptr;
    std::vector<StoredFile> files_;
    std::vector<AssetEntry> entries_;
    Context context_;
};

// std::get throws std::bad_variant_access if the body is not held as Bytes, so a response with
// another kind of body fails the test.
std::string body(const SchemeResponse& r) {
    const auto& bytes = std::get<Bytes>(r.body);
    return std::string(bytes.begin(), bytes.end());
}

TEST(AppScheme, TurnsTheAddressIntoAKeyAndFallsBackToTheEntryPage) {
    Site site{"/index.html", "/about.html", "/docs/index.html", "/a b.css", "/icon.svg", "/%zz"};
    struct Case {
        std::string uri, key, type;
    };
    // Per the table: scheme and host are dropped, the path is cut at the first ? or #, backslashes
    // become slashes, repeated slashes and dot segments collapse, valid percent escapes are
    // decoded and malformed ones stay literal, and a path with no extension is found as name.html
    // or name/index.html. Lookups are case-sensitive, and anything not found, another scheme
    // included, gets /index.html with status 200.
    const Case cases[] = {
        {"kelm://localhost", "/index.html", "text/html"},
        {"kelm://localhost/", "/index.html", "text/html"},
        {"kelm://localhost/index.html?x=1#top", "/index.html", "text/html"},
        {"kelm://localhost/icon.svg#top?x", "/icon.svg", "image/svg+xml"},
        {"kelm://localhost/about", "/about.html", "text/html"},
        {"kelm://localhost/about/", "/about.html", "text/html"},
        {"kelm://localhost/docs", "/docs/index.html", "text/html"},
        {"kelm://localhost/docs/", "/docs/index.html", "text/html"},
        {"kelm://localhost/docs\\index.html", "/docs/index.html", "text/html"},
        {"kelm://localhost//docs//./index.html", "/docs/index.html", "text/html"},
        {"kelm://localhost/a%20b.css", "/a b.css", "text/css"},
        {"kelm://localhost/icon%2esvg", "/icon.svg", "image/svg+xml"},
        {"kelm://localhost/%zz", "/%zz", "application/octet-stream"},
        {"kelm://localhost/Icon.svg", "/index.html", "text/html"},
        {"kelm://localhost/docs/about", "/index.html", "text/html"},
        {"http://localhost/icon.svg", "/index.html", "text/html"},
    };
    for (const Case& c : cases) {
        SchemeResponse r = site.get(c.uri);
        EXPECT_EQ(r.status, 200) << c.uri;
        EXPECT_EQ(body(r), c.key) << c.uri;
        EXPECT_EQ(r.headers, (Headers{{"Content-Type", c.type}})) << c.uri;
    }
}

TEST(AppScheme, AnswersFiveHundredWhenEvenTheEntryPageIsMissing) {
    Site site{"/about.html"};
    struct Case {
        std::string uri, text;
    };
    // Without /index.html the fallback itself fails with 500; the text names the key without its
    // leading slash, trailing slash or query, and an invalid escape decodes to the bytes shown.
    const Case cases[] = {
        {"kelm://localhost/", "asset not found: index.html"},
        {"kelm://localhost/settings/?tab=1", "asset not found: settings"},
        {"kelm://localhost/%FFx", "asset not found: \xEF\xBF\xBDx"},
    };
    for (const Case& c : cases) {
        SchemeResponse r = site.get(c.uri);
        EXPECT_EQ(r.status, 500) << c.uri;
        EXPECT_EQ(body(r), c.text) << c.uri;
    }
}

}  // namespace
}  // namespace kelm::shell
