#!/usr/bin/env python3
"""The web page end to end in headless Chromium.

Serves the built page (web/dist) on 127.0.0.1, gives it the sample files and crafted damaged
ones through #files, waits for body[data-idle="true"], then checks every row's data-*
attributes, fetches the bytes behind each download link from inside the page and compares
them with what the native devim, torvex or cpmx leave on disk for the same input, opens the text
view, saves the ZIP of all outputs and reads it back, checks that every control has a name,
that long stamps and names leave every download on screen at 1280 and 390 px, the words of
each message, that Escape closes the text view, drops one more file on the page and clears the
table; with --lzh, the test LZH encoder, it also watches the progress bar of a long file. It
gives the page a thousand files at once (their time and long tasks printed), runs axe (with
--axe) before, during and after a run and with the text view open, and last reloads the page
with the server stopped and expands a file.

    browser_test.py --dist web/dist --devim build/devim/devim --torvex build/torvex/torvex
                    --cpmx build/cpmx/cpmx [--lzh build/tools/lzh/lzh]
                    [--axe build-web/npm/node_modules/axe-core/axe.min.js]
                    [--screenshot docs/web-page.png] [--phone-screenshot docs/web-page-phone.png]

Chromium and its driver are found on PATH, or through CHROMIUM and CHROMEDRIVER. Exit status
0 when every check passed, 1 when one failed, 77 when Chromium cannot be started here.
"""

import argparse
import base64
import functools
import http.server
import io
import os
import random
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from pathlib import Path

CannotStart = 77
LongName = "a-file-name-that-goes-on" * 9 + ".dzt"  # 220 characters
IdleTimeout = 60  # seconds the page may take for all files
Root = Path(__file__).resolve().parents[2]
Examples = Root / "examples"


def craft_inputs(folder):
    """Writes the inputs of the run into `folder`; gives the table of what each must give.

    Each case: the file name, its bytes, and its rows, each (format, status, output, native,
    path): the page's attributes data-format, data-status and data-output ("" for none), the
    native program whose file the download must equal, and that file's path in the folder
    the program writes into.
    """
    letter = (Examples / "letter.dzt").read_bytes()
    notes = (Examples / "notes.lzh").read_bytes()
    fixtures = Root / "tests" / "web" / "fixtures"

    def with_name_byte(data, at, value):
        changed = bytearray(data)
        changed[at] = value
        return bytes(changed)

    markup = bytearray(letter)
    markup[2:8] = b"<b>TER"
    # A stamp of 3000 bytes without a blank, as a real LZH file records: the page keeps the
    # first 255, as cpmx does.
    stamp_end = notes.index(0, 2)
    long_stamp = notes[:11] + b"[" + bytes(b"0123456789ABCDEF"[i % 16] for i in range(2998)) + \
        b"]" + notes[stamp_end:]
    cases = [
        ("letter.dzt", letter, [("vimbled", "ok", "letter.txt", "devim", "letter.txt")]),
        ("screen.dzt", (Examples / "screen.dzt").read_bytes(),
         [("vimbled", "ok", "screen.bin", "devim", "screen.bin")]),
        ("notes.lzh", notes, [("lzh", "ok", "NOTES.TXT", "torvex", "NOTES.TXT")]),
        # Known by its first bytes, whatever its extension says.
        ("charset.dzt", (Examples / "charset.lzh").read_bytes(),
         [("lzh", "ok", "CHARSET.BIN", "torvex", "CHARSET.BIN")]),
        ("readme.tqt", (Examples / "readme.tqt").read_bytes(),
         [("squeezed", "ok", "readme.txt", "cpmx", "readme.txt")]),
        ("games.lbr", (Examples / "games.lbr").read_bytes(), [
            ("lbr", "ok", "", None, None),
            ("squeezed", "ok", "readme.txt", "cpmx", "games/readme.txt"),
            ("vimbled", "ok", "letter.txt", "cpmx", "games/letter.txt"),
            ("stored", "ok", "PLAIN.TXT", "cpmx", "games/PLAIN.TXT"),
        ]),
        ("letter.tqt", (fixtures / "letter.tqt").read_bytes(),
         [("squeezed", "ok", "letter.txt", "cpmx", "letter.txt")]),
        # A library: its own row, then one per member entry, a deleted one skipped.
        ("disk.lbr", (fixtures / "disk.lbr").read_bytes(), [
            ("lbr", "ok", "", None, None),
            ("vimbled", "ok", "letter.txt", "cpmx", "disk/letter.txt"),
            ("lzh", "ok", "NOTES.TXT", "cpmx", "disk/NOTES.TXT"),
            ("none", "skipped", "", None, None),
            # cpmx writes one name once a run; the page offers both, the same bytes.
            ("squeezed", "ok", "letter.txt", "cpmx", "disk/letter.txt"),
            ("stored", "ok", "READ.ME", "cpmx", "disk/READ.ME"),
        ]),
        # Damaged: the partial expansion is kept and offered.
        ("cut.dzt", letter[:300], [("vimbled", "failed", "letter.txt", "devim", "letter.txt")]),
        ("badsum.lzh", notes[:-1] + bytes([notes[-1] ^ 0xFF]),
         [("lzh", "failed", "NOTES.TXT", "torvex", "NOTES.TXT")]),
        # A recorded name that would leave the folder: refused, and the bytes offered under a
        # safe name, marked as renamed ("original": no program writes them; they are the
        # sample's original).
        ("slash.dzt", with_name_byte(letter, 4, ord("/")),
         [("vimbled", "failed", "le_ter.txt", "original", "letter.txt")]),
        # Hostile names: a control byte becomes '_', markup stays text.
        ("escape.dzt", with_name_byte(letter, 3, 0x1B),
         [("vimbled", "ok", "l_tter.txt", "devim", "l\x1btter.txt")]),
        ("markup.dzt", bytes(markup), [("vimbled", "ok", "_b_ter.txt", "devim", "<b>ter.txt")]),
        # The input's own name is text too.
        ("<i>named.dzt", letter, [("vimbled", "ok", "letter.txt", "devim", "letter.txt")]),
        # Long texts wrap or are cut, and every download stays on screen.
        ("long-stamp.lzh", long_stamp, [("lzh", "ok", "NOTES.TXT", "torvex", "NOTES.TXT")]),
        (LongName, letter, [("vimbled", "ok", "letter.txt", "devim", "letter.txt")]),
        # Of no known format.
        ("plain.txt", (Examples / "original" / "letter.txt").read_bytes(),
         [("none", "skipped", "", None, None)]),
        ("empty.lzh", b"", [("none", "skipped", "", None, None)]),
        # A recorded name that is empty: refused, and said why.
        ("unnamed.dzt", letter[:2] + letter[letter.index(0, 2):],
         [("vimbled", "failed", "unnamed", "original", "letter.txt")]),
        # A library with no members, and one cut short inside its last member: the library's
        # own row fails, as cpmx fails the file, and the member keeps what it gave.
        ("empty.lbr", (fixtures / "empty.lbr").read_bytes(), [("lbr", "ok", "", None, None)]),
        ("cut.lbr", (fixtures / "disk.lbr").read_bytes()[:2950], [
            ("lbr", "failed", "", None, None),
            ("vimbled", "ok", "letter.txt", "cpmx", "cut/letter.txt"),
            ("lzh", "ok", "NOTES.TXT", "cpmx", "cut/NOTES.TXT"),
            ("none", "skipped", "", None, None),
            ("squeezed", "ok", "letter.txt", "cpmx", "cut/letter.txt"),
            ("stored", "failed", "READ.ME", "cpmx", "cut/READ.ME"),
        ]),
    ]
    for case in cases:
        (folder / case[0]).write_bytes(case[1])
    return cases


def native_output(program, input_path, written):
    """What `program` leaves on disk for `input_path` at `written`; None when nothing."""
    arguments = [str(Path(program).resolve())]
    if Path(program).name.startswith("cpmx"):
        arguments += ["-q", "-d", "."]
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run(arguments + [str(input_path)], cwd=scratch, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        path = Path(scratch) / written
        return path.read_bytes() if path.exists() else None


def find_program(setting, names):
    if os.environ.get(setting):
        return os.environ[setting]
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    return None


def start_browser(download_dir, profile_dir):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    chromium = find_program("CHROMIUM", ["chromium", "chromium-browser", "google-chrome"])
    driver_path = find_program("CHROMEDRIVER", ["chromedriver"])
    if chromium is None or driver_path is None:
        raise RuntimeError("no chromium or chromedriver on PATH (set CHROMIUM, CHROMEDRIVER)")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=1280,1000",
                 "--user-data-dir=" + str(profile_dir)]:
        options.add_argument(flag)
    # Chromium's sandbox cannot start for root; as anyone else it stays on.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    options.add_experimental_option("prefs", {"download.default_directory": str(download_dir),
                                              "download.prompt_for_download": False})
    driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
    driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(download_dir)})
    return driver


def serve(dist):
    handler = functools.partial(QuietHandler, directory=str(dist))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED:", what)


FetchBytes = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then((r) => r.arrayBuffer()).then((buffer) => {
    let text = '';
    const bytes = new Uint8Array(buffer);
    for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    done(btoa(text));
}, (error) => done('error: ' + error));
"""


def wait_for(condition, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    return None


def check_accessibility(driver, checks):
    """Every control has a name, and the table its headers."""
    unnamed = driver.execute_script("""
        const named = (e) => (e.labels && e.labels.length > 0) || e.getAttribute('aria-label') ||
            e.textContent.trim() !== '';
        return Array.from(document.querySelectorAll('input, button, progress, a[href]'))
            .filter((e) => !named(e)).map((e) => e.outerHTML.slice(0, 80));
    """)
    checks.expect(unnamed == [], "every control has a name: %r" % unnamed)
    headers = driver.execute_script(
        "return Array.from(document.querySelectorAll('#results thead th'))"
        ".map((th) => th.getAttribute('scope') + ':' + th.textContent)")
    checks.expect(len(headers) == 9 and all(h.startswith("col:") for h in headers),
                  "the table has its column headers: %r" % headers)
    # The rows are laid out as grids, not as a table's: the browser must still give a screen
    # reader a table of rows, cells and column headers.
    tree = driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
    roles = [node.get("role", {}).get("value") for node in tree["nodes"]]
    rows = driver.execute_script("return document.querySelectorAll('#results tr').length")
    cells = driver.execute_script("return document.querySelectorAll('#results td').length")
    found = [roles.count(role) for role in ("table", "row", "cell", "columnheader")]
    checks.expect(found == [1, rows, cells, 9],
                  "a screen reader is given the table, %r, expected %r" % (
                      found, [1, rows, cells, 9]))


# axe, its rules as they come and the experimental ones too (label-content-name-mismatch
# among them): gives each violation as its rule, impact and the first elements it found.
RunAxe = """
const done = arguments[arguments.length - 1];
const rules = {};
for (const rule of axe.getRules(['experimental'])) {
    rules[rule.ruleId] = {enabled: true};
}
const pending = document.querySelector('#results tr.pending') !== null;
axe.run(document, {rules: rules, resultTypes: ['violations']}).then((result) => {
    done({pending: pending, violations: result.violations.map((v) => [v.id, v.impact,
        v.nodes.slice(0, 3).map((node) => node.target.join(' '))])});
}, (error) => done({pending: pending, violations: [['axe failed', String(error), []]]}));
"""


def check_axe(driver, checks, axe_source, when):
    """axe finds no violation in the page as it is now."""
    if axe_source is None:
        return None
    if not driver.execute_script("return typeof axe === 'object'"):
        driver.execute_script(axe_source)
    found = driver.execute_async_script(RunAxe)
    checks.expect(found["violations"] == [],
                  "axe finds no violation %s: %r" % (when, found["violations"]))
    return found


# A file dropped on the page, as a drag from the desktop gives it.
DropFile = """
const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
transfer.items.add(new File([bytes], 'dropped.dzt'));
document.body.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true,
                                                   cancelable: true}));
"""


def check_drop_and_clear(driver, checks, rows_before):
    letter = base64.b64encode((Examples / "letter.dzt").read_bytes()).decode("ascii")
    driver.execute_script(DropFile, letter)
    idle = wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true' &&"
        " !document.querySelector('#results tbody tr.pending')"), IdleTimeout)
    dropped = driver.execute_script(
        "const rows = document.querySelectorAll('#results tbody tr');"
        "const last = rows[rows.length - 1];"
        "return [rows.length, last.dataset.input, last.dataset.status, last.dataset.output]")
    checks.expect(idle and dropped == [rows_before + 1, "dropped.dzt", "ok", "letter.txt"],
                  "a dropped file gets its row: %r" % dropped)
    driver.find_element("id", "clear").click()
    left = driver.execute_script(
        "return [document.querySelectorAll('#results tbody tr').length,"
        " document.getElementById('save-all').disabled]")
    checks.expect(left == [0, True], "Clear empties the table: %r" % left)


# Keeps every value a progress bar of the table takes, in window.progressSeen.
WatchProgress = """
window.progressSeen = [];
new MutationObserver((changes) => {
    for (const change of changes) {
        if (change.target.tagName === 'PROGRESS') {
            window.progressSeen.push(Number(change.target.getAttribute('value')));
        }
    }
}).observe(document.querySelector('#results tbody'),
           {attributes: true, attributeFilter: ['value'], subtree: true});
"""


def check_progress(driver, checks, lzh_encoder, work, axe):
    """A file of 8 MiB moves its progress bar while the worker expands it; axe finds nothing
    wrong meanwhile."""
    # Words drawn at random (a fixed seed) in CR LF lines: matches short enough that the
    # expansion takes a while, at the speed of typical text.
    words = (Root / "README.md").read_bytes().split()
    draw = random.Random(14)
    lines = []
    size = 0
    while size < 8 * 1024 * 1024:
        lines.append(b" ".join(draw.choice(words) for _ in range(10)) + b"\r\n")
        size += len(lines[-1])
    text = b"".join(lines)
    (work / "long.txt").write_bytes(text)
    subprocess.run([str(lzh_encoder), str(work / "long.txt"), str(work / "long.lzh"), "LONG.TXT"],
                   check=True, stdout=subprocess.DEVNULL)
    driver.execute_script(WatchProgress)
    driver.find_element("id", "files").send_keys(str(work / "long.lzh"))
    during = check_axe(driver, checks, axe, "while a file is being expanded")
    if during is not None:
        checks.expect(during["pending"], "axe ran while the file was being expanded")
    idle = wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true' &&"
        " !document.querySelector('#results tbody tr.pending')"), IdleTimeout)
    seen = driver.execute_script("return window.progressSeen")
    row = driver.execute_script(
        "const row = document.querySelector('#results tbody tr[data-input=\"long.lzh\"]');"
        "return row && [row.dataset.status, row.dataset.output]")
    checks.expect(idle and row == ["ok", "LONG.TXT"], "the long file expands: %r" % row)
    checks.expect(any(0 < value < 1 for value in seen),
                  "its progress bar moves: %r" % seen[:20])
    checks.expect(seen == sorted(seen), "and never goes back")


# Where each download link of the table lies once scrolled into view, against the viewport;
# and whether the page scrolls sideways at all.
LinkBoxes = """
const boxes = [];
const width = document.documentElement.clientWidth;
for (const link of document.querySelectorAll('#results a[download]')) {
    // Where it lies across, with nothing scrolled sideways; clipped by any box around it
    // that hides what overflows.
    let box = link.getBoundingClientRect();
    let left = box.left;
    let right = box.right;
    for (let around = link.parentElement; around; around = around.parentElement) {
        if (getComputedStyle(around).overflowX !== 'visible') {
            const frame = around.getBoundingClientRect();
            left = Math.max(left, frame.left);
            right = Math.min(right, frame.right);
        }
    }
    if (left < 0 || right > width || right - left < box.width - 1) {
        boxes.push([link.closest('tr').dataset.input, Math.round(box.left),
                    Math.round(box.right)]);
    }
}
return {width: width, outside: boxes, links: document.querySelectorAll('#results a').length,
        scrollWidth: document.documentElement.scrollWidth};
"""


def check_long_texts(driver, checks):
    """A long stamp and a long name wrap or are cut, whole on hover and in the text view, and
    every download link stays on screen at the width of a laptop and of a phone."""
    stamp = driver.execute_script(
        "const cell = document.querySelector('tr[data-input=\"long-stamp.lzh\"] td:nth-child(4)');"
        "return [cell.title, cell.textContent, cell.getBoundingClientRect().height]")
    whole = "[" + "".join("0123456789ABCDEF"[i % 16] for i in range(254))
    checks.expect(stamp[0] == whole and stamp[1] == whole,
                  "the long stamp is whole in its cell's title: %r" % stamp[0][:40])
    checks.expect(stamp[2] < 120, "and its cell is cut to a few lines: %r px" % stamp[2])
    name = driver.execute_script(
        "return document.querySelector('tr[data-input=\"%s\"] td').title" % LongName)
    checks.expect(name == LongName, "the long input name is whole in its title")
    for width, height in ((1280, 900), (390, 844)):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        seen = driver.execute_script(LinkBoxes)
        checks.expect(seen["links"] > 0 and not seen["outside"],
                      "at %d px every download is on screen: %r" % (width, seen["outside"][:3]))
        checks.expect(seen["scrollWidth"] <= seen["width"],
                      "at %d px the page is no wider than the screen: %d" % (
                          width, seen["scrollWidth"]))
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    view = driver.find_element("css selector", "tr[data-input='long-stamp.lzh'] .output button")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", view)
    view.click()
    recorded = wait_for(lambda: driver.execute_script(
        "const shown = document.getElementById('viewer-recorded').textContent;"
        "return shown.includes('NOTES') && shown"), 10) or ""
    checks.expect(recorded == "Recorded name: NOTES.TXT" + whole,
                  "the text view shows the whole stamp: %r" % recorded[:50])
    driver.find_element("id", "viewer-close").click()


# Watches a run from the page's side: every long task (the main thread busy for 50 ms or
# more), the time the change event reached the page and how long the page's own handler of it
# took, and the time <body> became idle again.
WatchRun = """
window.run = {longTasks: [], changeAt: null, handlerMs: null, idleAt: null};
new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
        window.run.longTasks.push([entry.startTime, entry.duration]);
    }
}).observe({type: 'longtask'});
window.addEventListener('change', () => { window.run.changeAt = performance.now(); }, true);
window.addEventListener('change', () => {
    window.run.handlerMs = performance.now() - window.run.changeAt;
});
new MutationObserver(() => {
    if (document.body.dataset.idle === 'true' && window.run.changeAt !== null &&
        window.run.idleAt === null) {
        window.run.idleAt = performance.now();
    }
}).observe(document.body, {attributes: true, attributeFilter: ['data-idle']});
"""

# Files given at once, and bounds that only a page whose time grows faster than the number
# of files breaks: before its rows were put in once a frame, 1000 files took 19 s, and the
# page laid out and painted the whole table again for every file.
ManyFiles = 1000
ManyFilesSeconds = 10
LongestTaskMs = 500


def check_many_files(driver, checks, url, work):
    """A thousand files at once: every row, in the order given, in time proportional to them.

    The files are the samples in turn under names of their own. The run's time and its long
    tasks are measured in the page and printed; the task that carries the change event also
    holds the browser's own making of the thousand files, which is not the page's work, so the
    page's share of it is measured apart, as the time its handler took.
    """
    samples = [("dzt", Examples / "letter.dzt"), ("dzt", Examples / "screen.dzt"),
               ("lzh", Examples / "notes.lzh"), ("lzh", Examples / "charset.lzh"),
               ("tqt", Examples / "readme.tqt")]
    folder = work / "many"
    folder.mkdir()
    names = []
    for number in range(ManyFiles):
        extension, sample = samples[number % len(samples)]
        names.append("f%04d.%s" % (number, extension))
        (folder / names[-1]).write_bytes(sample.read_bytes())
    driver.get(url)
    wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true'"), IdleTimeout)
    driver.execute_script(WatchRun)
    started = time.monotonic()
    driver.find_element("id", "files").send_keys("\n".join(str(folder / name) for name in names))
    idle = wait_for(lambda: driver.execute_script(
        "return window.run.idleAt !== null"), IdleTimeout)
    elapsed = time.monotonic() - started
    run = driver.execute_script("return window.run")
    rows = driver.execute_script(
        "return Array.from(document.querySelectorAll('#results tbody tr'),"
        " (row) => [row.dataset.input, row.dataset.status])")
    status = driver.execute_script("return document.getElementById('status').textContent")
    checks.expect(idle, "%d files are done within %d s" % (ManyFiles, IdleTimeout))
    wrong = next((number for number, (row, name) in enumerate(zip(rows, names))
                  if row != [name, "ok"]), None)
    checks.expect(len(rows) == len(names) and wrong is None,
                  "%d rows, in the order the files were given: row %r is %r" % (
                      len(rows), wrong, rows[wrong] if wrong is not None else None))
    checks.expect(status == "Done: 1,000 files, 0 with a failure, 0 skipped.",
                  "the status line counts them: %r" % status)
    if not idle:
        return
    seconds = (run["idleAt"] - run["changeAt"]) / 1000
    change_task = [task for task in run["longTasks"]
                   if task[0] <= run["changeAt"] <= task[0] + task[1]]
    page_tasks = [task[1] for task in run["longTasks"] if task not in change_task]
    print("%d files: %.2f s from the change event to the last row (%.2f s with WebDriver's "
          "file list); the change event's task %s ms, of which the page's handler %.1f ms; "
          "other long tasks %s ms" % (
              ManyFiles, seconds, elapsed, [round(task[1]) for task in change_task],
              run["handlerMs"], [round(duration) for duration in page_tasks]))
    checks.expect(seconds < ManyFilesSeconds,
                  "%d files take %.2f s, under %d s" % (ManyFiles, seconds, ManyFilesSeconds))
    longest = max(page_tasks + [run["handlerMs"]])
    checks.expect(longest < LongestTaskMs,
                  "the page's longest task during the run, %.0f ms, is under %d ms" % (
                      longest, LongestTaskMs))


# What the rows and the status line say, in words: (input, row of that input, the Format
# and Result cells).
Messages = [
    ("empty.lzh", 0, "empty", "skipped: empty file"),
    ("plain.txt", 0, "unknown", "skipped: not a compressed file of a known kind"),
    ("slash.dzt", 0, "vimbled", 'failed: refused output name "le/ter.txt" (it holds "/", which '
     "would put the file in another folder)"),
    ("unnamed.dzt", 0, "vimbled",
     'failed: refused output name "" (the recorded name is empty)'),
    ("empty.lbr", 0, "LBR library", "ok: the library holds no members"),
    ("cut.lbr", 0, "LBR library", "failed: the library is cut short: a member runs past its end"),
    ("cut.lbr", 5, "stored", "failed: the member runs past the end of the library"),
    ("disk.lbr", 3, "—", "skipped: deleted from the library"),
    ("badsum.lzh", 0, "LZH", "failed: checksum error"),
]


def check_messages(driver, checks, cases):
    """Each message of a row in words, and the status line's count of every kind of file."""
    for name, number, form, result in Messages:
        shown = driver.execute_script(
            "const row = document.querySelectorAll('#results tbody tr')[arguments[0]];"
            "return row && [row.dataset.input, row.cells[1].textContent,"
            " row.cells[7].textContent]",
            [case[0] for case in cases for _ in case[2]].index(name) + number)
        checks.expect(shown == [name, form, result],
                      "%s, row %d says %r, expected %r" % (name, number, shown, result))
    failed = sum(1 for case in cases if any(row[1] == "failed" for row in case[2]))
    skipped = sum(1 for case in cases if case[2][0][1] == "skipped")
    status = driver.execute_script("return document.getElementById('status').textContent")
    expected = "Done: %d files, %d with a failure, %d skipped." % (len(cases), failed, skipped)
    checks.expect(status == expected, "the status line says %r, expected %r" % (status, expected))
    position = driver.execute_script(
        "return getComputedStyle(document.getElementById('run')).position")
    checks.expect(position == "sticky", "the status line stays in view: %r" % position)


def check_escape(driver, checks):
    """Escape closes the text view and gives the focus back to its button."""
    from selenium.webdriver.common.keys import Keys

    driver.switch_to.active_element.send_keys(Keys.ESCAPE)
    closed = wait_for(lambda: driver.execute_script(
        "const focused = document.activeElement;"
        "return document.getElementById('viewer').hidden &&"
        " focused.textContent === 'View text' &&"
        " focused.closest('tr').dataset.input === 'letter.dzt'"), 5)
    checks.expect(closed, "Escape closes the text view, back to its button")


def check_phone_grouping(driver, checks):
    """On a phone, a library's members hang below it, joined to it, set in from its edge."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False})
    boxes = driver.execute_script(
        "return Array.from(document.querySelectorAll('#results tr[data-input=\"games.lbr\"]'),"
        " (row) => { const box = row.getBoundingClientRect();"
        " return [row.className, box.left, box.top, box.bottom]; })")
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    library, members = boxes[0], boxes[1:]
    checks.expect(library[0] == "library" and len(members) == 3 and
                  all(member[0] == "member" and member[1] > library[1] for member in members),
                  "the members are set in from their library: %r" % boxes)
    joined = [round(below[2] - above[3]) for above, below in zip(boxes, boxes[1:])]
    checks.expect(joined == [0, 0, 0], "with no gap between them: %r" % joined)


# The files of the pictures of the page (docs/): the samples, two damaged files, a refused name, a
# long stamp, a file of no known format and an empty one.
ScreenshotInputs = ["letter.dzt", "notes.lzh", "charset.dzt", "readme.tqt", "games.lbr",
                    "cut.dzt", "badsum.lzh", "slash.dzt", "long-stamp.lzh", "plain.txt",
                    "empty.lzh"]


def take_screenshot(driver, url, inputs, path, phone_path):
    """A fresh page given a few of the inputs, the text of letter.txt open, all of it shown;
    and the same at the width of a phone, without the text."""
    driver.get(url)
    driver.find_element("id", "files").send_keys(
        "\n".join(str(inputs / name) for name in ScreenshotInputs))
    wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true' &&"
        " !document.querySelector('#results tbody tr.pending')"), IdleTimeout)
    if phone_path:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False})
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": min(height, 6000), "deviceScaleFactor": 1, "mobile": False})
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(phone_path)
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    if path:
        driver.find_element("css selector", "tr[data-input='letter.dzt'] .output button").click()
        wait_for(lambda: driver.execute_script(
            "return document.getElementById('viewer-text').textContent !== ''"), 10)
        height = driver.execute_script("return document.documentElement.scrollHeight")
        driver.set_window_size(1280, min(height + 140, 3000))
        driver.execute_script("window.scrollTo(0, 0)")
        driver.save_screenshot(path)


# Waits until the service worker is in charge of the page and keeps a copy of every file.
KeptCopies = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(async (registration) => {
    if (!registration || !registration.active) {
        done({controlled: false, missing: ['the service worker is not active']});
        return;
    }
    const files = ['./', 'index.html', 'style.css', 'app.js', 'worker.js', 'text.js', 'rows.js',
                   'zip.js', 'cpmx.js', 'cpmx.wasm', 'manifest.webmanifest', 'icon.svg'];
    const missing = [];
    for (const file of files) {
        if (!(await caches.match(new URL(file, location.href).href))) {
            missing.push(file);
        }
    }
    done({controlled: navigator.serviceWorker.controller !== null, missing: missing});
}, (error) => done({controlled: false, missing: ['no service worker: ' + error]}));
"""


def check_installable(driver, checks):
    """The web app manifest reads without an error, and Chromium finds the page installable."""
    manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
    checks.expect(manifest.get("url", "").endswith("/manifest.webmanifest") and
                  manifest.get("errors") == [],
                  "the manifest reads without an error: %r" % manifest.get("errors"))
    try:
        installability = driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
    except Exception as error:  # a Chromium without this question
        print("NOTE: no installability check:", str(error).splitlines()[0])
        return
    errors = [entry.get("errorId") for entry in installability.get("installabilityErrors", [])]
    checks.expect(errors == [], "Chromium can install the page: %r" % errors)


def check_offline(driver, checks, url, server, input_path, native):
    """Once opened, the page loads again and expands a file with the server stopped."""
    driver.get(url)
    wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true'"), IdleTimeout)
    seen = {}

    def kept():
        seen.update(driver.execute_async_script(KeptCopies))
        return seen["controlled"] and not seen["missing"]

    checks.expect(wait_for(kept, 20),
                  "the service worker keeps a copy of every file of the page: %r" % seen)
    check_installable(driver, checks)
    server.shutdown()
    server.server_close()
    driver.refresh()
    ready = wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true' &&"
        " document.getElementById('status').textContent.startsWith('Ready')"), IdleTimeout)
    checks.expect(ready, "with the server stopped, the page loads again and its decoders too")
    driver.find_element("id", "files").send_keys(str(input_path))
    row = wait_for(lambda: driver.execute_script(
        "const row = document.querySelector('#results tbody tr[data-status]');"
        "return document.body.dataset.idle === 'true' && row &&"
        " [row.dataset.status, row.dataset.output, row.querySelector('a').href]"), IdleTimeout)
    checks.expect(row and row[:2] == ["ok", "letter.txt"],
                  "and it expands a file with no server: %r" % row)
    if row:
        fetched = driver.execute_async_script(FetchBytes, row[2])
        checks.expect(not fetched.startswith("error") and base64.b64decode(fetched) == native,
                      "its download equals devim's file")


def check_opened_from_file(driver, checks, dist, input_path):
    """Opened as a file, the page says how to open it, and a file given fails with that."""
    driver.get((dist / "index.html").resolve().as_uri())
    driver.find_element("id", "files").send_keys(str(input_path))
    done = wait_for(lambda: driver.execute_script(
        "const row = document.querySelector('#results tbody tr[data-status]');"
        "return document.body.dataset.idle === 'true' && row &&"
        " [row.dataset.status, document.getElementById('status').textContent]"), IdleTimeout)
    checks.expect(done and done[0] == "failed" and "web/serve.sh" in done[1],
                  "opened as a file, the page says to serve it: %r" % done)


def run(args):
    from selenium.webdriver.common.by import By

    checks = Checks()
    axe = Path(args.axe).read_text(encoding="utf-8") if args.axe else None
    if axe is None:
        print("NOTE: no --axe: axe's checks are left out")
    work = Path(tempfile.mkdtemp(prefix="cpmx-web-test-"))
    inputs = work / "inputs"
    downloads = work / "downloads"
    profile = work / "profile"  # a fresh user data folder for Chromium
    for folder in (inputs, downloads, profile):
        folder.mkdir()
    cases = craft_inputs(inputs)
    server = serve(Path(args.dist))
    try:
        driver = start_browser(downloads, profile)
    except Exception as error:  # the browser itself, not the page
        print("SKIPPED: Chromium cannot start here:", str(error).splitlines()[0])
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
        return CannotStart
    try:
        url = "http://127.0.0.1:%d/" % server.server_address[1]
        driver.get(url)
        page_ready = wait_for(lambda: driver.execute_script(
            "return document.body.getAttribute('data-idle') === 'true'"), IdleTimeout)
        checks.expect(page_ready, "the page becomes idle once the decoders are loaded")
        version = driver.find_element(By.ID, "version").text
        checks.expect(version and "@" not in version, "the page shows its version: %r" % version)
        check_axe(driver, checks, axe, "before any file is given")

        driver.find_element(By.ID, "files").send_keys(
            "\n".join(str(inputs / case[0]) for case in cases))
        idle = wait_for(lambda: driver.execute_script(
            "return document.body.getAttribute('data-idle') === 'true' &&"
            " document.querySelectorAll('#results tbody tr.pending').length === 0"),
            IdleTimeout)
        checks.expect(idle, "every file is done within %d s" % IdleTimeout)

        rows = driver.find_elements(By.CSS_SELECTOR, "#results tbody tr")
        expected_rows = [(case[0],) + row for case in cases for row in case[2]]
        checks.expect(len(rows) == len(expected_rows),
                      "one row per file and member: %d rows" % len(rows))
        saved = []  # each download's name and bytes, in the order of the rows
        for number, (row, expected) in enumerate(zip(rows, expected_rows)):
            name, form, status, output, program, written = expected
            what = "%s, row %d" % (name, number)
            got = {attribute: row.get_attribute("data-" + attribute)
                   for attribute in ("input", "format", "status", "output")}
            want = {"input": name, "format": form, "status": status, "output": output}
            checks.expect(got == want, "%s: %r, expected %r" % (what, got, want))
            links = row.find_elements(By.CSS_SELECTOR, "a[download]")
            checks.expect(len(links) == (1 if output else 0), "%s: one link per output" % what)
            if not links:
                continue
            link = links[0]
            checks.expect(link.get_attribute("download") == output,
                          "%s: the link saves as %r" % (what, output))
            href = link.get_attribute("href")
            checks.expect(href.startswith("blob:"), "%s: the link is a blob: %s" % (what, href))
            fetched = driver.execute_async_script(FetchBytes, href)
            page_bytes = base64.b64decode(fetched) if not fetched.startswith("error") else None
            renamed = program == "original"
            native = ((Examples / "original" / written).read_bytes() if renamed else
                      native_output(getattr(args, program), inputs / name, written))
            checks.expect(native is not None and page_bytes == native,
                          "%s: the download equals %s's file (%s and %s bytes)" % (
                              what, program, None if page_bytes is None else len(page_bytes),
                              None if native is None else len(native)))
            # In the ZIP, a damaged file's output has DAMAGED- before its name.
            path = written if program == "cpmx" and "/" in written else output
            if status == "failed" and not renamed:
                folder, slash, last = path.rpartition("/")
                path = folder + slash + "DAMAGED-" + last
            saved.append((path, page_bytes))
            damaged = row.find_elements(By.CSS_SELECTOR, ".damaged")
            checks.expect(bool(damaged) == (status == "failed" and not renamed),
                          "%s: a partial expansion is marked as damaged" % what)
            marked = row.find_elements(By.CSS_SELECTOR, ".renamed")
            checks.expect(bool(marked) == renamed,
                          "%s: an output under a name of the page's is marked as renamed" % what)

        # Recorded names reach the page as text, never as markup.
        checks.expect(not driver.find_elements(By.CSS_SELECTOR, "#results tbody b, #results i"),
                      "names holding <b> and <i> add no element")
        shown = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "#results td")]
        checks.expect("L\\x1BTTER.TXT" in shown, "a control byte is shown as \\x1B")
        checks.expect("<b>TER.TXT" in shown, "markup in a name is shown as it is")

        # The text view: CP/M line ends as lines, the end-of-text fill left out.
        driver.find_element(By.CSS_SELECTOR,
                            "tr[data-input='letter.dzt'] .output button").click()
        viewed = driver.execute_script(
            "return document.getElementById('viewer-text').textContent")
        original = (Examples / "original" / "letter.txt").read_bytes()
        expected_text = original.split(b"\x1a")[0].replace(b"\r\n", b"\n").decode("ascii")
        checks.expect(viewed == expected_text, "the text view shows letter.txt as lines")
        check_axe(driver, checks, axe, "with the text view open")
        check_escape(driver, checks)
        check_messages(driver, checks, cases)
        check_phone_grouping(driver, checks)

        # Save all: one ZIP of every output, a second equal name made unique.
        driver.find_element(By.ID, "save-all").click()
        archive = wait_for(lambda: next(iter(downloads.glob("*.zip")), None), 20)
        checks.expect(archive is not None, "Save all gives a ZIP file")
        if archive is not None:
            time.sleep(0.5)  # let the download finish writing
            with zipfile.ZipFile(io.BytesIO(archive.read_bytes())) as zipped:
                checks.expect(zipped.testzip() is None, "the ZIP's checksums hold")
                names = zipped.namelist()
                # Each output under its path, a name already taken (ignoring case) numbered,
                # a damaged one marked.
                expected_names = []
                taken = set()
                for path, _ in saved:
                    unique, n = path, 2
                    while unique.upper() in taken:
                        stem, dot, extension = path.rpartition(".")
                        unique = "%s~%d.%s" % (stem, n, extension) if dot else "%s~%d" % (path, n)
                        n += 1
                    taken.add(unique.upper())
                    expected_names.append(unique)
                checks.expect(names == expected_names,
                              "the ZIP holds %r, expected %r" % (names, expected_names))
                for entry, (_, page_bytes) in zip(names, saved):
                    checks.expect(zipped.read(entry) == page_bytes,
                                  "the ZIP's %s equals its download" % entry)

        # Nothing went wrong inside the page: no error, no refusal of the content policy.
        errors = [entry["message"] for entry in driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        checks.expect(errors == [], "the page logs no error: %r" % errors[:5])
        check_axe(driver, checks, axe, "after a run")

        check_accessibility(driver, checks)
        check_long_texts(driver, checks)
        check_drop_and_clear(driver, checks, len(rows))
        if args.lzh:
            check_progress(driver, checks, Path(args.lzh), work, axe)
        check_many_files(driver, checks, url, work)
        if args.screenshot or args.phone_screenshot:
            take_screenshot(driver, url, inputs, args.screenshot, args.phone_screenshot)
        check_offline(driver, checks, url, server, inputs / "letter.dzt",
                      native_output(args.devim, inputs / "letter.dzt", "letter.txt"))
        check_opened_from_file(driver, checks, Path(args.dist), inputs / "letter.dzt")
    finally:
        driver.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)

    print("%d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dist", required=True, help="the built page (web/dist)")
    parser.add_argument("--devim", required=True, help="the native devim")
    parser.add_argument("--torvex", required=True, help="the native torvex")
    parser.add_argument("--cpmx", required=True, help="the native cpmx")
    parser.add_argument("--lzh", help="the test LZH encoder, for a long file's progress")
    parser.add_argument("--axe", help="axe.min.js of the npm package axe-core, for axe's checks")
    parser.add_argument("--screenshot", help="save a picture of the page after the run")
    parser.add_argument("--phone-screenshot", help="and one at the width of a phone")
    return run(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
