#!/usr/bin/env python3
"""The page in headless Chromium, driven by Selenium and served from 127.0.0.1.

Each sample given to the file input is drawn with the tool's PPM's pixels; a
DCX shows its pages; damaged files show their problems in the tool's words;
a saved PNG holds the picture's pixels; a screenshot shows its colours; the
page is keyboard reachable and does not scroll sideways at 200% zoom.

  page_test.py --site SITE --tool TARNPCX --samples DIR --work DIR [--screenshot FILE]
"""

import argparse
import base64
import json
import subprocess
import sys
import time
import unittest
from pathlib import Path

from PIL import Image
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, str(Path(__file__).resolve().parent))
from browser import Browser, serve  # noqa: E402

ARGS = None
WAIT_SECONDS = 60


def run_tool(*args):
    return subprocess.run([ARGS.tool, *args], capture_output=True, text=True)


def tool_ppm(source, page=0):
    out = ARGS.work / "expected.ppm"
    args = ["convert", "--force"] + (["--page", str(page)] if page else []) + [str(source), str(out)]
    run = run_tool(*args)
    if run.returncode != 0:
        raise AssertionError(run.stderr)
    with Image.open(out) as picture:
        return picture.convert("RGB")


def rgba_matches(rgba, width, height, expected):
    """None when the RGBA bytes are the expected picture's, else where they differ."""
    if (width, height) != expected.size:
        return f"size {width} x {height}, expected {expected.size}"
    rgb = expected.tobytes()
    for i in range(width * height):
        got = rgba[4 * i:4 * i + 4]
        want = rgb[3 * i:3 * i + 3]
        if got[:3] != want or got[3] != 255:
            return f"pixel ({i % width}, {i // width}): {list(got)} for {list(want)}"
    return None


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server, cls.url = serve(ARGS.site)
        cls.downloads = ARGS.work / "downloads"
        cls.downloads.mkdir(parents=True, exist_ok=True)
        cls.browser = Browser(downloads=cls.downloads)
        cls.driver = cls.browser.driver
        cls.samples = sorted(ARGS.samples.glob("*.pcx"))
        cls.dcx = ARGS.work / "pages.dcx"
        packing = run_tool("pack", "--force", str(cls.dcx), *map(str, cls.samples[:3]))
        if packing.returncode != 0:
            raise AssertionError(packing.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.shutdown()

    def setUp(self):
        self.driver.get(self.url + "index.html")
        self.wait_for("return document.getElementById('files') !== null")

    def wait_for(self, script, *args):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            value = self.driver.execute_script(script, *args)
            if value:
                return value
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for: {script}")

    def choose(self, *files):
        """Gives the files to the file input; the sections of the page they made, once read."""
        before = self.driver.execute_script("return document.querySelectorAll('section.file').length")
        self.driver.find_element(By.ID, "files").send_keys("\n".join(str(f) for f in files))
        self.wait_for(
            "const s = document.querySelectorAll('section.file');"
            "return s.length === arguments[0] && [...s].every(x => x.dataset.state === 'done'"
            " && [...x.querySelectorAll('article')].every(a => a.dataset.checked === 'yes'));",
            before + len(files))
        return self.driver.find_elements(By.CSS_SELECTOR, "section.file")[before:]

    def canvas_rgba(self, canvas):
        data = self.driver.execute_script(
            "const c = arguments[0];"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let s = ''; for (let i = 0; i < d.length; i += 8192)"
            " s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
            "return [c.width, c.height, btoa(s)];", canvas)
        return data[0], data[1], base64.b64decode(data[2])

    def assert_canvas_is(self, canvas, expected, what):
        width, height, rgba = self.canvas_rgba(canvas)
        self.assertIsNone(rgba_matches(rgba, width, height, expected), what)

    def test_each_sample_is_drawn_with_the_tools_pixels_and_words(self):
        sections = self.choose(*self.samples)
        for sample, section in zip(self.samples, sections):
            with self.subTest(sample=sample.name):
                article = section.find_element(By.CSS_SELECTOR, "article")
                self.assertEqual(article.get_attribute("data-state"), "drawn")
                self.assert_canvas_is(article.find_element(By.TAG_NAME, "canvas"), tool_ppm(sample), sample.name)
                info = json.loads(run_tool("info", "--json", str(sample)).stdout)
                shown = article.find_element(By.CSS_SELECTOR, "dl.info").text
                self.assertIn(info["layout"], shown)
                verdict = article.find_element(By.CSS_SELECTOR, ".verdict").text
                self.assertIn("check: clean", verdict)
                palette = info.get("colours") is not None
                self.assertEqual(len(article.find_elements(By.CSS_SELECTOR, ".swatches li")) > 0, palette)

    def test_a_dcx_shows_its_pages_in_a_strip(self):
        (section,) = self.choose(self.dcx)
        self.assertIn("DCX container, 3 pages", section.text)
        self.assertEqual(len(section.find_elements(By.CSS_SELECTOR, ".strip .thumb")), 3)
        articles = section.find_elements(By.CSS_SELECTOR, "article")
        self.assertEqual(len(articles), 3)
        for page, article in enumerate(articles, start=1):
            self.assert_canvas_is(article.find_element(By.TAG_NAME, "canvas"), tool_ppm(self.dcx, page),
                                  f"page {page}")

    def test_damaged_files_show_their_problems_in_the_tools_words(self):
        whole = self.samples[0].read_bytes()
        cut = ARGS.work / "cut.pcx"
        cut.write_bytes(whole[:len(whole) * 2 // 3])
        indexed = next(s for s in self.samples if s.name == "indexed8.pcx")
        no_trailer = ARGS.work / "no-trailer.pcx"
        no_trailer.write_bytes(indexed.read_bytes()[:-769])
        huge = ARGS.work / "huge.pcx"
        header = bytearray(128)
        header[0:4] = b"\x0a\x05\x01\x08"
        header[8:12] = (65534).to_bytes(2, "little") * 2
        header[65] = 1
        header[66:68] = (65535).to_bytes(2, "little")
        huge.write_bytes(bytes(header) + b"\xc1\x00" + b"\x0c" + bytes(768))
        sections = self.choose(cut, no_trailer, huge)
        for path, section in zip((cut, no_trailer, huge), sections):
            with self.subTest(file=path.name):
                check = json.loads(run_tool("check", "--json", str(path)).stdout)
                self.assertTrue(check["problems"])
                verdict = section.find_element(By.CSS_SELECTOR, ".verdict").text
                for problem in check["problems"]:
                    self.assertIn(problem, verdict)
        info = json.loads(run_tool("info", "--json", str(no_trailer)).stdout)
        self.assertEqual(sections[1].find_element(By.CSS_SELECTOR, "figcaption").text, info["error"])
        self.assertIn("too large to show here: 65535 x 65535 pixels",
                      sections[2].find_element(By.CSS_SELECTOR, "figcaption").text)

    def test_a_saved_png_has_the_pictures_pixels(self):
        sample = next(s for s in self.samples if s.name == "planar4.pcx")
        (section,) = self.choose(sample)
        for old in self.downloads.glob("*"):
            old.unlink()
        section.find_element(By.CSS_SELECTOR, "button.save").click()
        saved = self.downloads / "planar4.png"
        deadline = time.monotonic() + WAIT_SECONDS
        while not saved.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)  # the download is renamed into place once written
        with Image.open(saved) as png:
            self.assertEqual(png.convert("RGB").tobytes(), tool_ppm(sample).tobytes())

    def test_a_screenshot_shows_the_pictures_colours(self):
        sample = next(s for s in self.samples if s.name == "planar4.pcx")
        self.choose(sample)
        shot = ARGS.screenshot or ARGS.work / "screenshot.png"
        self.driver.save_screenshot(str(shot))
        with Image.open(shot) as screen:
            seen = set(screen.convert("RGB").getdata())
        colours = set(tool_ppm(sample).getdata())
        self.assertGreaterEqual(len(colours), 16)
        self.assertEqual(colours - seen, set())

    def test_the_page_is_keyboard_reachable_and_wraps_at_200_percent(self):
        self.choose(self.dcx)
        reached = set()
        for _ in range(12):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            active = self.driver.switch_to.active_element
            reached.add(active.get_attribute("id") or active.get_attribute("class") or active.tag_name)
        self.assertIn("files", reached)
        self.assertIn("thumb", reached)
        self.assertIn("save", reached)
        # 200%: a 1280-pixel window shows what a 640-pixel one at 100% does.
        self.browser.zoom(2)
        try:
            overflow = self.driver.execute_script(
                "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
            self.assertLessEqual(overflow, 0)
        finally:
            self.browser.zoom(1)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", type=Path, required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--samples", type=Path, required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--screenshot", type=Path)
    ARGS, rest = parser.parse_known_args()
    ARGS.work = ARGS.work.resolve()
    ARGS.samples = ARGS.samples.resolve()
    ARGS.work.mkdir(parents=True, exist_ok=True)
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
