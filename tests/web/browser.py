"""The page in headless Chromium: a local server for build/web, the browser with a fresh profile,
and the steps the tests take on the page."""

import functools
import http.server
import json
import os
import shutil
import sys
import tempfile
import threading
import time
from pathlib import Path

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By


class _Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class _QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A page left while it loads drops its requests.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


class Server:
    """build/web served on 127.0.0.1 at a free port."""

    def __init__(self, folder):
        handler = functools.partial(_Handler, directory=str(folder))
        self.httpd = _QuietServer(("127.0.0.1", 0), handler)
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Headless Chromium on the page, in a profile of its own that goes at the end."""

    def __init__(self, origin, language="en-US"):
        self.origin = origin
        self.folder = Path(tempfile.mkdtemp(prefix="elta-web-"))
        self.downloads = self.folder / "downloads"
        self.downloads.mkdir()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--window-size=1280,1000", f"--lang={language}",
                     f"--user-data-dir={self.folder / 'profile'}"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_experimental_option("prefs", {"intl.accept_languages": language})
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        try:
            self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        except Exception:
            shutil.rmtree(self.folder, ignore_errors=True)
            raise
        self.driver.execute_cdp_cmd("Page.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})
        self.driver.get(origin + "/index.html")

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def open_files(self, paths):
        """Hands the files to the page's file input; gives their sections."""
        before = len(self.driver.find_elements(By.CSS_SELECTOR, "section.file"))
        field = self.driver.find_element(By.ID, "files")
        field.send_keys("\n".join(str(p) for p in paths))
        sections = self.driver.find_elements(By.CSS_SELECTOR, "section.file")
        return sections[before:]

    def wait_done(self, section, timeout=300):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if section.get_attribute("data-state"):
                return section.get_attribute("data-state")
            time.sleep(0.05)
        raise TimeoutError("the page did not finish the file")

    @staticmethod
    def text(section, selector):
        element = section.find_element(By.CSS_SELECTOR, selector)
        return element.get_attribute("textContent") if element.get_attribute("hidden") is None else None

    def download(self, section, label, timeout=120):
        """Clicks the download titled label; gives the bytes of the file it saved."""
        known = set(self.downloads.iterdir())
        button = section.find_element(By.XPATH, f".//div[@class='downloads']//*[normalize-space(text())='{label}']")
        button.click()
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            new = [p for p in self.downloads.iterdir() if p not in known and not p.name.endswith(".crdownload")]
            if new:
                time.sleep(0.1)
                data = new[0].read_bytes()
                new[0].unlink()
                return new[0].name, data
            time.sleep(0.05)
        raise TimeoutError(f"no download from {label}")

    def requested_urls(self):
        """Every URL the browser asked for since the last call, from its performance log."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls

    def screenshot(self, path):
        self.driver.save_screenshot(str(path))
