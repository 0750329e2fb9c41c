"""Documents on their road to the screen: attached, prepared for viewing and
shown in a frame of the page from their viewerdoc address, as the viewer
does it."""

from selenium.webdriver.support.ui import WebDriverWait

from browser import WindowTest

APP_ID = 7

# Opens the name's viewerdoc address, written as the page writes it, in a
# frame over the page; `sandbox`, when not null, is the frame's sandbox
# attribute. (A frame showing a PDF never reports its load.)
SHOW = ("const [id, name, frameId, sandbox] = arguments;"
        "const f = document.createElement('iframe'); f.id = frameId;"
        "if (sandbox !== null) f.setAttribute('sandbox', sandbox);"
        "f.style = 'position: fixed; inset: 5%; width: 90%; height: 90%; background: white';"
        "f.src = `viewerdoc://localhost/${id}/${encodeURIComponent(name)}`;"
        "document.body.append(f); done(f.src);")


class ViewerTest(WindowTest):
    def copy_for_viewing(self, filename, data, shown_as):
        """Attaches the file to APP_ID and prepares its viewer copy."""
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

    def prepare(self, w, filename, data, shown_as):
        """Copies the file for viewing and enters the frame that shows it."""
        self.copy_for_viewing(filename, data, shown_as)
        return self.show(w, shown_as)

    def show(self, w, name, frame_id="viewer", sandbox=None):
        """Shows the copy in a new frame of the page and enters it; its address."""
        w.driver.switch_to.default_content()
        address = w.script(SHOW, APP_ID, name, frame_id, sandbox)
        w.driver.switch_to.frame(w.driver.find_element("id", frame_id))
        return address

    def frame(self, w, script, until=lambda value: value, timeout=30):
        """The script's value in the frame, once `until` accepts it."""
        return WebDriverWait(w.driver, timeout).until(lambda d: (lambda v: v if until(v) else None)(
            d.execute_script(script)))
