"""The panel's page in a headless Chromium, against `tiktal panel` and the stand-ins as separate
processes (environment as tests/command). Exits 77 (skipped) without Chromium, its driver or Selenium."""
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.error
import urllib.request

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from stand_ins import Machine, Simulator  # noqa: E402

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.wait import WebDriverWait
except ImportError:
    webdriver = None


class Panel:
    """`tiktal panel RESOURCE`, its address from the one line it prints."""

    def __init__(self, resource, env=None):
        self.process = subprocess.Popen([os.environ["TIKTAL_COMMAND"], "panel", resource], env=env,
                                        stdout=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.process.stdout], [], [], 60)
        line = self.process.stdout.readline() if ready else ""
        match = re.fullmatch(r"panel at (http://127\.0\.0\.1:\d+/)\?token=([0-9a-f]{32})\n", line)
        assert match, f"the panel did not start: {line!r}"
        self.base, self.token = match.groups()
        self.url = f"{self.base}?token={self.token}"

    def stop(self):
        """SIGTERM; the exit status."""
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=60)


@pytest.fixture(scope="module")
def browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--no-proxy-server",
                     "--window-size=1200,800"):
        options.add_argument(argument)
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    yield driver
    driver.quit()


def status(panel, path, headers):
    """The HTTP status of GET `path`."""
    try:
        return urllib.request.build_opener(urllib.request.ProxyHandler({})).open(
            urllib.request.Request(panel.base + path, headers=headers), timeout=60).status
    except urllib.error.HTTPError as error:
        return error.code


def wait(browser, condition, message):
    return WebDriverWait(browser, 30, poll_frequency=0.2).until(lambda _: condition(), message)


def text(browser, selector):
    return browser.find_element(By.CSS_SELECTOR, selector).text


def edit(browser, selector, value):
    """Click, type, Enter, as a user changes a cell."""
    browser.find_element(By.CSS_SELECTOR, selector).click()
    browser.find_element(By.CSS_SELECTOR, selector + " input").send_keys(value, Keys.ENTER)
    wait(browser, lambda: text(browser, selector) == value, f"{selector} does not show {value}")


def test_sync_view_table_editing_and_plot(browser):
    sim = Simulator()
    panel = Panel(sim.resource)
    try:
        browser.get(panel.url)
        cell = 'tr[data-name="{}"] td[data-attribute="{}"]'
        wait(browser, lambda: browser.find_elements(By.CSS_SELECTOR, cell.format("TAB1", "8021AS_PRIORITY1")), "no table")
        # What the simulator holds, as the page shows it: port states and accuracies by name.
        for name, attribute, shown in [
            ("PTP1", "TIME_REFERENCE_TYPE", "IEEE 1588-2008"), ("PTP1", "1588_PORT_STATE", "SLAVE"),
            ("PTP1", "1588_CLOCK_ID", "00:80:2F:FF:FE:12:34:56"), ("PTP1", "1588_CLOCK_ACCURACY", "WITHIN_1US"),
            ("BC1", "1588_PRIORITY2", "248"), ("AS1", "8021AS_PRIORITY1", "246"), ("TAB1", "TIME_REFERENCE_ENABLED", "false"),
        ]:
            assert text(browser, cell.format(name, attribute)) == shown, (name, attribute)
        assert (text(browser, "#selected"), text(browser, "#offset")) == ("PTP1", "1500000000")

        edit(browser, cell.format("PTP1", "1588_PRIORITY1"), "100")
        assert sim.reference("PTP1")["priority1"] == 100
        # A read-only cell has no editor; a write through the interface is refused and shown.
        browser.find_element(By.CSS_SELECTOR, cell.format("PTP1", "1588_PORT_STATE")).click()
        assert not browser.find_elements(By.CSS_SELECTOR, cell.format("PTP1", "1588_PORT_STATE") + " *")
        browser.execute_script("window.tiktalPanel.set('1588_PORT_STATE', 'PTP1', 'MASTER')")
        wait(browser, lambda: re.match(r"HTTP 400: .*read-only", text(browser, "#error")), "no refusal shown")

        # The plot keeps a point a second and follows the simulator's offset.
        def series():
            return browser.execute_script("return window.tiktalPanel.plotSeries()")
        wait(browser, lambda: len(series()["offset"]) >= 2, "no points")
        assert series()["PTP1 mean path delay"][-1] == 1234.5
        sim.control("state", {"selectedTrOffsetNanos": "-250"})
        wait(browser, lambda: series()["offset"][-1] == -250, "the plot does not follow the offset")
        browser.save_screenshot(os.path.join(os.environ["PANEL_SCREENSHOTS"], "sync.png"))
    finally:
        assert panel.stop() == 0
        sim.stop()


def test_module_view_values_and_routes(browser, monkeypatch):
    folder = tempfile.TemporaryDirectory()
    log = os.path.join(folder.name, "routing.log")
    monkeypatch.setenv("TIKTAL_SYSROOT", folder.name)
    machine = Machine(folder.name)
    panel = Panel("PXI1Slot2", dict(os.environ, ZRROCOAPI_SIM_LOG=log))
    try:
        browser.get(panel.url)
        value = '#values td[data-attribute="{}"]'
        wait(browser, lambda: text(browser, value.format("SERIAL_NUMBER")) == "0x00C0FFEE", "no serial number")
        assert text(browser, value.format("DEVICE_ID")) == "0x7405"
        edit(browser, value.format("TERMINAL_58_VALUE"), "2.5")
        assert machine.terminal_values("tiktal0")[58] == 2500

        form = browser.find_element(By.ID, "route-form")
        form.find_element(By.NAME, "src").send_keys("PFI0")
        form.find_element(By.NAME, "dest").send_keys("PXI_Trig3")
        form.find_element(By.NAME, "invert").click()
        form.submit()
        wait(browser, lambda: "PFI0 PXI_Trig3 yes" in text(browser, "#routes tbody"), "no route shown")
        browser.save_screenshot(os.path.join(os.environ["PANEL_SCREENSHOTS"], "module.png"))
    finally:
        assert panel.stop() == 0
        machine.stop()
    # The route reached the routing stand-in; closing the panel ended its session, and the route with it.
    with open(log, encoding="utf-8") as lines:
        calls = [call for call in map(json.loads, lines) if call["call"] in ("calculateRoute", "destroySession")]
    assert [(call["call"], call["code"]) for call in calls] == [("calculateRoute", 0), ("destroySession", 0)]
    assert (calls[0]["args"]["source"], calls[0]["args"]["destination"]) == ("/PXI1Slot2/PFI0", "/PXI1Slot2/PXI_Trig3")
    folder.cleanup()


def test_trace_view_and_the_token(browser):
    panel = Panel("SyncTestInternal___")
    try:
        for path, headers, expected in [("", {}, 403), ("?token=" + "0" * 32, {}, 403), ("assets/panel.js", {}, 403),
                                        ("api/state", {"X-Tiktal-Token": panel.token.upper()}, 403),
                                        ("api/state", {"X-Tiktal-Token": panel.token}, 200)]:
            assert status(panel, path, headers) == expected, path

        browser.get(panel.url)
        form = wait(browser, lambda: browser.find_element(By.ID, "attribute-form"), "no form")
        for name, typed in [("attribute", "1588_PRIORITY1"), ("item", "PTP1"), ("value", "-7")]:
            form.find_element(By.NAME, name).send_keys(typed)
        form.find_element(By.NAME, "set").click()
        wait(browser, lambda: "tiktal_SetAttributeViInt32" in text(browser, "#calls"), "no call shown")
        assert "value: -7" in text(browser, "#calls")
        browser.save_screenshot(os.path.join(os.environ["PANEL_SCREENSHOTS"], "trace.png"))
    finally:
        assert panel.stop() == 0


if __name__ == "__main__":
    missing = [name for name in ("chromium", "chromedriver") if not shutil.which(name)] + ([] if webdriver else ["selenium"])
    if missing:
        sys.exit(print("skipped: not installed: " + ", ".join(missing)) or 77)
    sys.exit(pytest.main(["-p", "no:cacheprovider", "-q", __file__]))
