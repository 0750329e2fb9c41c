/*
 * Checks how a served document is described and answered: the content type from the name's ending,
 * which header bytes are allowed, and the Content-Disposition text. The fixture writes files into
 * the viewer cache under a test home, sends one GET through serve_viewer_document, and captures
 * the single response. Every failure must come back as a 404 with no headers and the error text as
 * its body.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "src/documents/viewer_response.hpp"
#include "test_home.hpp"

namespace kelm::documents {

namespace stdfs = std::filesystem;
namespace {

using test::DocumentsHome;

TEST(ContentType, ComesFromTheEndingInAnyLetterCase) {
    struct Case {
        std::string_view name, type;
    };
    // Only the last ending counts, in any letter case, and ".pdf" alone is enough. A name without
    // a dot, or with an ending that isn't plain ASCII, falls back to octet-stream.
    const Case cases[] = {
        {"a.pdf", "application/pdf"},
        {"CV.PDF", "application/pdf"},
        {".pdf", "application/pdf"},
        {"a.png", "image/png"},
        {"a.JpG", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.gif", "image/gif"},
        {"a.txt", "text/plain; charset=utf-8"},
        {"notes.MD", "text/plain; charset=utf-8"},
        {"a.docx", "application/octet-stream"},
        {"pdf", "application/octet-stream"},
        {"a.pdf.zip", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"a.p\xc3\xa9"
         "f",
         "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for(c.name), c.type) << c.name;
}

TEST(HeaderValue, AllowsVisibleAsciiSpaceTabAndHighBytesOnly) {
    EXPECT_TRUE(is_valid_header_value("inline; filename=\"a b\t\xc3\xa9~!.pdf\""));
    EXPECT_TRUE(is_valid_header_value(""));
    // The byte is printed as a number because the raw character would be invisible in the report.
    for (char bad : {'\x7f', '\r', '\n', '\0', '\x1f'}) {
        EXPECT_FALSE(is_valid_header_value(std::string("a") + bad + "b")) << int(bad);
    }
    // Double quotes inside the name are dropped, not escaped.
    EXPECT_EQ(content_disposition("say \"hi\".pdf"), "inline; filename=\"say hi.pdf\"");
}

class ViewerServe : public DocumentsHome {
  protected:
    // The responder must be called exactly once before serve_viewer_document returns. With no
    // answer, a status-0 response comes back, so the caller's checks fail instead of crashing.
    shell::SchemeResponse get(std::string uri) {
        std::optional<shell::SchemeResponse> answer;
        int answers = 0;
        serve_viewer_document(app(), shell::SchemeRequest{"GET", std::move(uri), {}, {}},
                              shell::SchemeResponder([&](shell::SchemeResponse r) {
                                  ++answers;
                                  answer = std::move(r);
                              }));
        EXPECT_EQ(answers, 1);
        return std::move(answer).value_or(shell::SchemeResponse{0, {}, {}});
    }
    // On a read failure the error text is returned with a prefix, so the comparison shows why.
    static std::string body(shell::SchemeResponse r) {
        auto bytes = shell::read_body(std::move(r.body));
        if (!bytes) return "body failed: " + bytes.error().text();
        return {bytes->begin(), bytes->end()};
    }
    // `relative` starts with the application id folder, e.g. "2/a.txt".
    void cached(std::string_view relative, std::string_view content) {
        file(fs::join(root(), "data/kelm-app/viewer-cache/" + std::string(relative)), content);
    }
};

TEST_F(ViewerServe, ServesTheCopyWithTypeDispositionAndNoCache) {
#ifdef _WIN32
    // Windows file names hold no double quotes.
    cached("-4/Lebenslauf Müller 2024.PDF", "%PDF bytes");
    auto r = get("viewerdoc://localhost/-4/Lebenslauf%20M%C3%BCller%202024.PDF?x=1");
#else
    cached("-4/Lebenslauf \"Müller\" 2024.PDF", "%PDF bytes");
    // The quotes are escaped as %22 in the address and dropped from the disposition header. The
    // "?x=1" query plays no part.
    auto r = get("viewerdoc://localhost/-4/Lebenslauf%20%22M%C3%BCller%22%202024.PDF?x=1");
#endif
    EXPECT_EQ(r.status, 200);
    // The headers are compared as one list, so their order is checked too.
    EXPECT_EQ(
        r.headers,
        (shell::Headers{{"Content-Type", "application/pdf"},
                        {"Content-Disposition", "inline; filename=\"Lebenslauf Müller 2024.PDF\""},
                        {"Cache-Control", "no-cache"}}));
    EXPECT_EQ(body(std::move(r)), "%PDF bytes");
}

TEST_F(ViewerServe, AnEmptyFileHasAnEmptyBody) {
    cached("1/empty.txt", "");
    auto r = get("viewerdoc://localhost/1/empty.txt");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(body(std::move(r)), "");
}

TEST_F(ViewerServe, EveryFailureIsA404WithItsText) {
    // This file exists, so its read succeeds and the refusal comes from the DEL byte in the header
    // value.
    cached("1/del\x7f.pdf", "x");
    cached("1/%41.pdf", "percent");
    // A folder with a document's name must fail as a read error, not be listed.
    stdfs::create_directories(viewer_cache() / "1" / "folder.pdf");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((viewer_cache() / "1" / "fifo.pdf").c_str(), 0600), 0);
#endif
    // The folder path with its trailing separator, as it appears inside the error texts.
    std::string one = (viewer_cache() / "1").string() + test::separator;
    struct Case {
        std::string uri, text;
    };
    // "%FF" decodes to U+FFFD and names a file that isn't there. "%00" decodes to a NUL, which the
    // path check refuses.
    const Case cases[] = {
        {"viewerdoc://localhost", "missing filename"},
        {"viewerdoc://localhost/1", "missing filename"},
        {"viewerdoc://localhost/1/", "invalid filename"},
        {"viewerdoc://localhost/1/a%2F..%2Fb", "invalid filename"},
        {"viewerdoc://localhost/1.5/a.pdf", "missing application id"},
        {"viewerdoc://localhost/1/gone.pdf",
         "could not read " + one + "gone.pdf: " + test::not_found_text()},
        {"viewerdoc://localhost/1/folder.pdf",
         "could not read " + one + "folder.pdf: " + test::is_a_directory_text()},
        {"viewerdoc://localhost/1/%FF.pdf",
         "could not read " + one + "\xef\xbf\xbd.pdf: " + test::not_found_text()},
        {"viewerdoc://localhost/1/a%00.pdf",
         "could not read " + one + "a" + std::string(1, '\0') + ".pdf: path holds a NUL character"},
        {"viewerdoc://localhost/1/del%7F.pdf", "failed to parse header value"},
#ifndef _WIN32
        // Opened without waiting for a writer, and refused as no regular file.
        {"viewerdoc://localhost/1/fifo.pdf",
         "could not read " + one + "fifo.pdf: Invalid argument (os error 22)"},
#endif
    };
    for (const Case& c : cases) {
        auto r = get(c.uri);
        EXPECT_EQ(r.status, 404) << c.uri;
        EXPECT_TRUE(r.headers.empty()) << c.uri;
        EXPECT_EQ(body(std::move(r)), c.text) << c.uri;
    }
    // An escaped "%" before hex digits is decoded once: the file is "%41.pdf".
    EXPECT_EQ(body(get("viewerdoc://localhost/1/%2541.pdf")), "percent");
}

TEST_F(ViewerServe, AFileReplacedUnderTheSameNameIsServedFresh) {
    cached("2/a.txt", "old");
    EXPECT_EQ(body(get("viewerdoc://localhost/2/a.txt")), "old");
    cached("2/a.txt", "new and longer");
    EXPECT_EQ(body(get("viewerdoc://localhost/2/a.txt")), "new and longer");
}

TEST_F(ViewerServe, ACopyRenamedOverWhileItsAnswerIsReadStillGivesTheOldBytesWhole) {
    cached("2/a.txt", "old");
    // The answer is taken before the rename, and its body is read only after it.
    auto answered = get("viewerdoc://localhost/2/a.txt");
    // A new preparation writes a whole new copy beside the old and renames it
    // over the name.
    cached("2/a.txt.new", "new and longer");
    std::error_code refused;
    // The error_code overload keeps a refused rename from throwing.
    stdfs::rename(viewer_cache() / "2" / "a.txt.new", viewer_cache() / "2" / "a.txt", refused);
    // The answer must still give the old bytes whole, even though the name now leads to the new
    // copy.
    EXPECT_EQ(body(std::move(answered)), "old");
    // Wine, like older Windows, keeps a file open for reading from being
    // replaced: the preparation fails then, and the answer is whole all the same.
    if (refused) GTEST_SKIP() << "this system refuses to replace a file being read";
    EXPECT_EQ(body(get("viewerdoc://localhost/2/a.txt")), "new and longer");
}

TEST_F(ViewerServe, AnUnnamedDefaultFolderIsAPathError) {
    // With the default folder unnamed, the answer is the path error text, not a read error.
    test::unname_user_dirs();
    auto r = get("viewerdoc://localhost/1/a.pdf");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(body(std::move(r)), "path error: unknown path");
}

}  // namespace
}  // namespace kelm::documents
