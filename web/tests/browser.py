"""Headless Chromium under Selenium, and the site served from 127.0.0.1, for
the page's test and benchmark."""

import functools
import http.server
import os
import shutil
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".js": "text/javascript", ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


def serve(folder):
    """Serves `folder` on a free port of 127.0.0.1 from a thread; (server, base URL)."""
    handler = functools.partial(_Handler, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


class Browser:
    """Chromium from PATH with a profile of its own, quiet: no first-run
    pages, no updates, sync or background requests."""

    WIDTH, HEIGHT = 1280, 1000

    def __init__(self, downloads=None):
        chromium = shutil.which("chromium") or shutil.which("chromium-browser")
        driver = shutil.which("chromedriver")
        if chromium is None or driver is None:
            raise RuntimeError("chromium and chromedriver must be on PATH (Debian: chromium, chromium-driver)")
        self.profile = tempfile.mkdtemp(prefix="tarnpcx-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", f"--user-data-dir={self.profile}",
                     f"--window-size={self.WIDTH},{self.HEIGHT}"):
            options.add_argument(flag)
        # Its sandbox cannot start as root; everyone else keeps it.
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if downloads is not None:
            options.add_experimental_option("prefs", {
                "download.default_directory": str(downloads),
                "download.prompt_for_download": False,
            })
        self.driver = webdriver.Chrome(service=Service(driver), options=options)
        if downloads is not None:
            self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                        {"behavior": "allow", "downloadPath": str(downloads)})

    def zoom(self, factor):
        """Shows the page as at `factor` times zoom: the same window, fewer CSS pixels."""
        if factor == 1:
            self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
            return
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": int(self.WIDTH / factor), "height": int(self.HEIGHT / factor),
            "deviceScaleFactor": factor, "mobile": False})

    def quit(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)
