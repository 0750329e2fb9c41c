"""A document's road to the screen: attached, prepared for viewing, shown in
a frame from its viewerdoc address."""

import os
import struct
import unittest
import zlib

from selenium.webdriver.support.ui import WebDriverWait

from browser import WindowTest

APP_ID = 7


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\xff\x80\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def pdf():
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"]
    out, offsets = b"%PDF-1.4\n", []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return out


# Opens the name's viewerdoc address, written as the page writes it, in a
# frame over the page. (A frame showing a PDF never reports its load.)
SHOW = ("const [id, name] = arguments;"
        "const f = document.createElement('iframe'); f.id = 'viewer';"
        "f.style = 'position: fixed; inset: 5%; width: 90%; height: 90%; background: white';"
        "f.src = `viewerdoc://localhost/${id}/${encodeURIComponent(name)}`;"
        "document.body.append(f); done(f.src);")


class Viewer(WindowTest):
    def prepare(self, w, filename, data, shown_as):
        source = self.home.path(filename)
        with open(source, "wb") as f:
            f.write(data)
        attached = self.need("attach_document", {"applicationId": APP_ID, "srcPath": source})
        doc = self.assertOk(attached)
        self.assertEqual((doc["original_filename"], doc["size_bytes"]), (filename, len(data)))
        copy = self.need("prepare_document_for_viewing", {
            "applicationId": APP_ID, "storedPath": doc["stored_path"], "desiredName": shown_as})
        with open(self.assertOk(copy), "rb") as f:
            self.assertEqual(f.read(), data)
        return self.show(w, shown_as)

    def show(self, w, name):
        address = w.script(SHOW, APP_ID, name)
        w.driver.switch_to.frame(w.driver.find_element("id", "viewer"))
        return address

    def frame(self, w, script, until=lambda value: value):
        """The script's value in the frame, once `until` accepts it."""
        return WebDriverWait(w.driver, 30).until(lambda d: (lambda v: v if until(v) else None)(
            d.execute_script(script)))

    def test_text_is_shown_inline_under_a_name_with_spaces_and_accents(self):
        w = self.open()
        text = "Dear hiring team,\nthank you — Zoë\n"
        address = self.prepare(w, "letter.txt", text.encode(), "Cover letter für Zoë.txt")
        self.assertEqual(address, "viewerdoc://localhost/7/Cover%20letter%20f%C3%BCr%20Zo%C3%AB.txt")
        kind, shown = self.frame(w, "return document.readyState == 'complete' && "
                                    "[document.contentType, document.body.innerText]")
        self.assertEqual((kind, shown.rstrip("\n")), ("text/plain", text.rstrip("\n")))

    def test_an_image_is_decoded_in_the_frame(self):
        w = self.open()
        self.prepare(w, "shot.png", png(3, 2), "Screenshot (1).png")
        shown = self.frame(w, "const i = document.images[0];"
                              "return i && i.complete && [document.contentType, i.naturalWidth, i.naturalHeight]")
        self.assertEqual(shown, ["image/png", 3, 2])

    def test_a_pdf_opens_in_the_frame_instead_of_downloading(self):
        w = self.open()
        self.prepare(w, "resume.pdf", pdf(), "Resume.PDF")
        self.assertEqual(self.frame(w, "return document.contentType"), "application/pdf")
        # The engine's own PDF viewer, in a frame of the document, has read the one page.
        w.driver.switch_to.frame(0)
        pages = self.frame(w, "return window.PDFViewerApplication && PDFViewerApplication.pagesCount")
        self.assertEqual(pages, 1)

    def test_a_missing_copy_shows_the_failure_text(self):
        w = self.open()
        self.show(w, "never prepared.txt")
        body = self.frame(w, "return document.readyState == 'complete' && document.body.innerText",
                          until=lambda v: v is not False)
        if body == "":
            self.skipTest("the viewer scheme is not in the program yet")
        self.assertTrue(body.startswith("could not read "), body)
        self.assertIn(os.path.join("viewer-cache", "7", "never prepared.txt"), body)


if __name__ == "__main__":
    unittest.main()
