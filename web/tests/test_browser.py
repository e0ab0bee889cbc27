# SPDX-License-Identifier: MIT
"""zeb-web in a real headless Chromium, on a bus that a real zebd serves."""
import os
import shutil
import tempfile
import time

import pytest

from conftest import MEMORY, MEMORYID, waitfor

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

NEWCOMER = "0C 01 02 03 04 05 06"


def chromium():
    for candidate in (os.environ.get("ZEBWEB_CHROMIUM"), shutil.which("chromium"), shutil.which("chromium-browser")):
        if candidate:
            return candidate
    pytest.fail("no chromium on PATH: install Debian's chromium and chromium-driver (tools/setup), or set ZEBWEB_CHROMIUM")


@pytest.fixture
def browser():
    profile = tempfile.mkdtemp(prefix="zeb-web-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium()
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage", "--user-data-dir=" + profile, "--window-size=1100,900"):
        options.add_argument(flag)
    # The sandbox cannot start as root; anyone else keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    # Debian's driver, named: nothing is fetched to find one.
    browser = webdriver.Chrome(service=Service(executable_path=driver), options=options)
    browser.implicitly_wait(0)
    yield browser
    browser.quit()
    shutil.rmtree(profile, ignore_errors=True)


def rows(browser):
    # Read in one go: the page redraws a port's table at each event.
    return browser.execute_script(
        "const rows = {}; for (const row of document.querySelectorAll('table.buttons tr[data-rom]'))"
        " rows[row.dataset.rom] = row.className; return rows;")


def artefact(browser, name):
    folder = os.environ.get("ZEBWEB_ARTEFACTS") or tempfile.gettempdir()
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    browser.save_screenshot(path)
    return path


def console(browser):
    return [entry for entry in browser.get_log("browser") if entry["level"] in ("SEVERE", "WARNING")]


def test_the_bus_page_follows_arrivals_and_leavings_live(start, bus, browser):
    web = start()
    browser.get(web.url + "/")
    assert waitfor(lambda: len(rows(browser)) == 4, 10), browser.page_source
    assert "Port 1 (378h): adapter, 4 buttons" in browser.find_element(By.ID, "port-1").text
    assert "no adapter" in browser.find_element(By.ID, "port-2").text
    marker = browser.execute_script("window.notreloaded = true; return window.notreloaded;")
    assert marker
    bus.zebsim("add", "1", "0C", "010203040506")
    added = time.monotonic()
    assert waitfor(lambda: any(rom.startswith(NEWCOMER) for rom in rows(browser)), 10, 0.02), "no new row"
    took = time.monotonic() - added
    artefact(browser, "web-bus.png")
    rom = next(rom for rom in rows(browser) if rom.startswith(NEWCOMER))
    bus.zebsim("remove", rom)
    assert waitfor(lambda: rows(browser).get(rom) == "gone", 10), rows(browser)
    assert browser.execute_script("return window.notreloaded === true"), "the page was reloaded"
    assert console(browser) == []
    assert took < 2, "the new row took %.1f s" % took


def test_a_page_written_from_the_page_lands_and_its_traffic_is_drawn(start, bus, browser):
    web = start("--writes")
    browser.get(web.url + "/#/button/" + MEMORYID)
    assert waitfor(lambda: browser.find_elements(By.ID, "write-page-button"), 10), browser.page_source
    browser.find_element(By.ID, "token").send_keys(web.token())
    browser.find_element(By.ID, "write-page").clear()
    browser.find_element(By.ID, "write-page").send_keys("3")
    browser.find_element(By.ID, "write-data").send_keys("written from a browser")
    browser.find_element(By.ID, "token").click()  # the token field takes its value on change
    browser.find_element(By.ID, "write-page-button").click()
    assert waitfor(lambda: "done" in browser.find_element(By.ID, "write-result").text, 10), \
        browser.find_element(By.ID, "write-result").text
    assert waitfor(lambda: bus.page(MEMORY, 3).startswith(b"written from a browser".hex().upper()), 5)
    browser.find_element(By.CSS_SELECTOR, "#write-result a").click()
    assert waitfor(lambda: browser.find_elements(By.ID, "diagram"), 10)
    assert "page 3 write" in browser.find_element(By.ID, "traffic-title").text
    kinds = [g.get_attribute("data-kind") for g in browser.find_elements(By.CSS_SELECTOR, "#diagram g[data-kind]")]
    assert "reset" in kinds and kinds.count("command") >= 4, kinds
    artefact(browser, "web-traffic.png")
    assert console(browser) == []
    assert "page 3 write on " + MEMORY in web.log()


def test_markup_a_button_holds_is_shown_as_text_and_never_run(start, bus, browser):
    bus.zebsim("set", MEMORYID, "page", "0", "<img src=x onerror=alert(1)>")
    web = start()
    browser.get(web.url + "/#/button/" + MEMORYID)
    assert waitfor(lambda: browser.find_elements(By.CSS_SELECTOR, "tr[data-page='0']"), 10), browser.page_source
    text = browser.find_element(By.CSS_SELECTOR, "tr[data-page='0'] td.text").text
    assert text.startswith("<img src=x onerror=alert(1)>"), text
    assert browser.find_elements(By.CSS_SELECTOR, "main img") == []
    # An alert would be open now, and left in the log.
    assert browser.execute_script("return document.querySelectorAll('[onerror]').length") == 0
    assert console(browser) == []


def test_the_page_says_when_zebd_is_gone_and_comes_back_with_it(start, bus, browser):
    web = start()
    browser.get(web.url + "/")
    assert waitfor(lambda: len(rows(browser)) == 4, 10)
    banner = browser.find_element(By.ID, "banner")
    assert not banner.is_displayed()
    bus.stop()
    assert waitfor(lambda: banner.is_displayed() and "not there" in banner.text, 15), web.log()
    bus.start()
    assert waitfor(lambda: not banner.is_displayed() and len(rows(browser)) >= 4, 20), web.log()
    assert console(browser) == []
