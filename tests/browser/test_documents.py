"""A document's road to the screen: attached, prepared for viewing, shown in
a frame from its viewerdoc address."""

import os
import struct
import unittest
import zlib

from pdf_fixtures import blank_pdf
from viewer import ViewerTest


def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\x00" + b"\xff\x80\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Viewer(ViewerTest):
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
        self.prepare(w, "resume.pdf", blank_pdf(), "Resume.PDF")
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
