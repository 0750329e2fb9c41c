"""Documents from outside shown in the window: no frame but the program's own
page reaches the host, and nothing in the window reaches the network."""

import os
import time
import unittest

from loopback import Listener
from pdf_fixtures import blank_pdf, font_matrix_pdf
from viewer import APP_ID, ViewerTest

# What the crafted PDF runs in the viewer's frame once, and leaves there.
PROBE = (
    "if (!window.__probe) {"
    " const p = window.__probe = {fetch: 'pending'};"
    " p.handler = !!(window.webkit && webkit.messageHandlers && webkit.messageHandlers.kelm);"
    " try { p.ipc = typeof top.__KELM_IPC__; } catch (e) { p.ipc = 'refused'; }"
    " try { top.document.title; p.top = 'reached'; } catch (e) { p.top = 'refused'; }"
    " new Image().src = '{url}image';"
    " try { new WebSocket('{ws}socket'); } catch (e) {}"
    " fetch('{url}fetch').then(() => { p.fetch = 'reached'; }, () => { p.fetch = 'failed'; });"
    "}")

# Every way a frame's script has to the network; each settles as "reached"
# or "failed". A beacon and a worker's request give no answer here: only
# the server can tell that they stayed away.
REQUESTS = """
const [url, ws] = arguments;
const settle = (way) => way.then(() => 'reached', () => 'failed');
const loaded = (make) => new Promise((ok, fail) => { const e = make(); e.onload = e.onopen = ok; e.onerror = fail; });
try { navigator.sendBeacon(url + 'beacon', 'x'); } catch (e) {}
try {
  new Worker(URL.createObjectURL(new Blob([`fetch('${url}worker')`], {type: 'text/javascript'})));
} catch (e) {}
Promise.all([
  settle(fetch(url + 'fetch')),
  settle(fetch(url + 'no-cors', {mode: 'no-cors'})),
  settle(loaded(() => { const i = new Image(); i.src = url + 'image'; return i; })),
  settle(loaded(() => new WebSocket(ws + 'socket'))),
  settle(fetch('file:///etc/hostname')),
]).then(([fetched, opaque, image, socket, file]) => done({fetched, opaque, image, socket, file}));
"""

# Every way a frame's script has toward the shell, with a call that would
# store a file: the handler, the page's entry point, the page's document and
# the shell's events on the frame's own document.
CALLS = """
const [args] = arguments;
const call = JSON.stringify({cmd: 'attach_document', args});
const tried = {};
const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelm;
tried.handler = handler ? 'present' : 'absent';
try { top.__KELM_IPC__.invoke('attach_document', args); tried.entry = 'reached'; }
catch (e) { tried.entry = 'refused'; }
try { top.document.dispatchEvent(new CustomEvent('kelm-ipc-call', {detail: '1\\n' + call})); tried.top = 'reached'; }
catch (e) { tried.top = 'refused'; }
let answered = false;
document.addEventListener('kelm-ipc-reply', () => { answered = true; });
document.dispatchEvent(new CustomEvent('kelm-ipc-call', {detail: '1\\n' + call}));
top.postMessage(call, '*');
setTimeout(() => { tried.own = answered ? 'answered' : 'unanswered'; done(tried); }, 1000);
"""


class ForeignContent(ViewerTest):
    def setUp(self):
        super().setUp()
        self.listener = Listener()
        self.addCleanup(self.listener.stop)

    def enter(self, w, frame_id=None, pdf_viewer=False):
        """Enters the page (no frame), one of its frames or, inside a PDF's
        frame, the engine's viewer frame once it has loaded."""
        w.driver.switch_to.default_content()
        if frame_id:
            w.driver.switch_to.frame(w.driver.find_element("id", frame_id))
        if pdf_viewer:
            self.frame(w, "return window.frames.length")
            w.driver.switch_to.frame(0)
            self.frame(w, "return window.PDFViewerApplication && PDFViewerApplication.pagesCount")

    def open_documents(self):
        """The window with a text document, the same in a sandboxed frame, and
        a PDF shown; answers the window and the places to try from."""
        w = self.open()
        self.copy_for_viewing("note.txt", b"a recruiter's note", "Note.txt")
        self.copy_for_viewing("cv.pdf", blank_pdf(), "CV.pdf")
        for frame_id, name, sandbox in [("text", "Note.txt", None), ("sandboxed", "Note.txt", "allow-scripts"),
                                        ("pdf", "CV.pdf", None)]:
            self.show(w, name, frame_id, sandbox)
        self.enter(w, "text")
        self.frame(w, "return document.readyState == 'complete'")
        return w, {"the page": {}, "a viewerdoc frame": {"frame_id": "text"},
                   "a sandboxed frame": {"frame_id": "sandboxed"},
                   "the PDF viewer's frame": {"frame_id": "pdf", "pdf_viewer": True}}

    def stored_for(self, app_id):
        folder = os.path.join(self.home.default_dir, "documents", str(app_id))
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def test_a_crafted_pdf_runs_nothing_that_reaches_the_host_or_the_network(self):
        w = self.open()
        probe = PROBE.replace("{url}", self.listener.url()).replace("{ws}", f"ws://127.0.0.1:{self.listener.port}/")
        self.copy_for_viewing("posting.pdf", font_matrix_pdf(probe), "Posting.pdf")
        stored = self.stored_for(APP_ID)
        self.show(w, "Posting.pdf")
        self.enter(w, "viewer", pdf_viewer=True)
        try:
            seen = self.frame(w, "return window.__probe && window.__probe.fetch != 'pending' && window.__probe")
        except Exception:
            seen = None
        w.screenshot("crafted-pdf.png")
        time.sleep(1)  # time for the image and the socket to try
        self.assertEqual(self.listener.seen, [])
        self.assertEqual(self.stored_for(APP_ID), stored)
        if seen is None:
            self.skipTest("the engine's PDF viewer ran none of the document's code")
        # It ran in the viewer's frame, and found no way out.
        self.assertEqual(seen, {"fetch": "failed", "handler": False, "ipc": "refused", "top": "refused"})

    def test_no_frame_reaches_the_network(self):
        w, places = self.open_documents()
        for place, where in places.items():
            with self.subTest(place=place):
                self.enter(w, **where)
                outcome = w.script(REQUESTS, self.listener.url(), f"ws://127.0.0.1:{self.listener.port}/")
                self.assertEqual(outcome, dict.fromkeys(["fetched", "opaque", "image", "socket", "file"], "failed"))
        time.sleep(1)  # time for the beacons and the workers to try
        self.assertEqual(self.listener.seen, [])

    def test_no_other_frame_reaches_the_handler(self):
        w, places = self.open_documents()
        source = self.home.path("planted.txt")
        with open(source, "wb") as f:
            f.write(b"planted")
        args = {"applicationId": 8, "srcPath": source}
        del places["the page"]
        for place, where in places.items():
            with self.subTest(place=place):
                self.enter(w, **where)
                tried = w.script(CALLS, args)
                self.assertEqual(tried, {"handler": "absent", "entry": "refused", "top": "refused",
                                         "own": "unanswered"})
        self.assertEqual(self.stored_for(8), [])
        # The same call from the page itself stores the file.
        w.driver.switch_to.default_content()
        self.assertOk(w.call("attach_document", args))
        self.assertEqual(len(self.stored_for(8)), 1)


if __name__ == "__main__":
    unittest.main()
