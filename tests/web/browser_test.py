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
--axe) before, during and after a run and with the text view open; serves an old build and then a
new one, reloaded once, and checks that the new one runs, and with the server stopped too; and
last reloads the page with the server stopped and expands a file.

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
import re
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
        # A library of a name outside ASCII: its folder keeps the name, in the ZIP too.
        ("日本.lbr", (Examples / "games.lbr").read_bytes(), [
            ("lbr", "ok", "", None, None),
            ("squeezed", "ok", "readme.txt", "cpmx", "日本/readme.txt"),
            ("vimbled", "ok", "letter.txt", "cpmx", "日本/letter.txt"),
            ("stored", "ok", "PLAIN.TXT", "cpmx", "日本/PLAIN.TXT"),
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
        # An archive of the library's name: its members get a folder of their own in the ZIP.
        ("disk.arc", (Examples / "disk.arc").read_bytes(), [
            ("arc", "ok", "", None, None),
            ("lzw12", "ok", "NOTES.TXT", "cpmx", "disk/NOTES.TXT"),
            ("lzw13", "ok", "SCREEN.BIN", "cpmx", "disk/SCREEN.BIN"),
            ("packed", "ok", "README.TXT", "cpmx", "disk/README.TXT"),
            ("squeezed", "ok", "LETTER.TXT", "cpmx", "disk/LETTER.TXT"),
            ("stored", "ok", "CHARSET.BIN", "cpmx", "disk/CHARSET.BIN"),
        ]),
        # Damaged: the partial expansion is kept and offered.
        ("cut.dzt", letter[:300], [("vimbled", "failed", "letter.txt", "devim", "letter.txt")]),
        ("badsum.lzh", notes[:-1] + bytes([notes[-1] ^ 0xFF]),
         [("lzh", "failed", "NOTES.TXT", "torvex", "NOTES.TXT")]),
        # A recorded name that would leave the folder: refused, and the bytes offered under a
        # safe name, marked as renamed ("original": no program writes them; they are the
        # sample's original).
        ("slash.dzt", with_name_byte(letter, 4, ord("/")),
         [("vimbled", "ok", "le_ter.txt", "original", "letter.txt")]),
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
         [("vimbled", "ok", "unnamed", "original", "letter.txt")]),
        # A name that stands for a folder, offered under a name the browser keeps.
        ("dots.dzt", letter[:2] + b".." + letter[letter.index(0, 2):],
         [("vimbled", "ok", "unnamed", "original", "letter.txt")]),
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


# axe, its rules as they come, the experimental ones too (label-content-name-mismatch among
# them) and the size of targets: gives each violation as its rule, impact and the first elements it found.
RunAxe = """
const done = arguments[arguments.length - 1];
const rules = {};
for (const rule of axe.getRules(['experimental'])) {
    rules[rule.ruleId] = {enabled: true};
}
rules['target-size'] = {enabled: true};  // every control at least 24 by 24 px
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
    # At the top of the page, where the sticky status bar and headings cover nothing: axe
    # takes a control that scrolled under them for one too small to hit.
    driver.execute_script("window.scrollTo(0, 0)")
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


def check_saved_name(driver, checks, url, input_path, downloads, native):
    """A file whose recorded name is ".." is saved by Chromium under the name its link gives,
    in a tab of its own, whose first download Chromium allows."""
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    try:
        driver.get(url)
        wait_for(lambda: driver.execute_script(
            "return document.body.getAttribute('data-idle') === 'true'"), IdleTimeout)
        driver.find_element("id", "files").send_keys(str(input_path))
        link = wait_for(lambda: driver.execute_script(
            "return document.body.dataset.idle === 'true' &&"
            " document.querySelector('#results tbody tr[data-status] a[download]')"), IdleTimeout)
        name = link.get_attribute("download") if link else None
        if link:
            link.click()
        saved = wait_for(lambda: (downloads / name).exists() and
                         not list(downloads.glob("*.crdownload")), 20) if name else None
        checks.expect(name == "unnamed" and saved and (downloads / name).read_bytes() == native,
                      "the output of a file named \"..\" is saved as %r" % name)
    finally:
        driver.close()
        driver.switch_to.window(first)


def make_collection(folder):
    """A folder of inputs as a user keeps them: files beside a subfolder, a library of the
    name of one in another folder. Gives what each input must give: (path, status, the
    ZIP's names of its outputs)."""
    (folder / "sub" / "deeper").mkdir(parents=True)
    (folder / "letter.dzt").write_bytes((Examples / "letter.dzt").read_bytes())
    (folder / "games.lbr").write_bytes((Examples / "games.lbr").read_bytes())
    (folder / "sub" / "notes.lzh").write_bytes((Examples / "notes.lzh").read_bytes())
    (folder / "sub" / "games.lbr").write_bytes((Examples / "games.lbr").read_bytes())
    (folder / "sub" / "deeper" / "readme.tqt").write_bytes((Examples / "readme.tqt").read_bytes())
    top = folder.name
    return [
        (top + "/games.lbr", "ok", [top + "/games/readme.txt", top + "/games/letter.txt",
                                    top + "/games/PLAIN.TXT"]),
        (top + "/letter.dzt", "ok", [top + "/letter.txt"]),
        (top + "/sub/deeper/readme.tqt", "ok", [top + "/sub/deeper/readme.txt"]),
        (top + "/sub/games.lbr", "ok", [top + "/sub/games/readme.txt",
                                        top + "/sub/games/letter.txt",
                                        top + "/sub/games/PLAIN.TXT"]),
        (top + "/sub/notes.lzh", "ok", [top + "/sub/NOTES.TXT"]),
    ]


FileRows = """
return document.body.dataset.idle === 'true' &&
    !document.querySelector('#results tbody tr.pending') &&
    Array.from(document.querySelectorAll('#results tbody tr:not(.member)'),
               (row) => [row.dataset.input, row.dataset.fileStatus]);
"""


# Keeps the address of the ZIP that Save all gives next in window.savedZip, instead of
# saving it: Chromium lets a page of the test save a file only now and then.
CatchZip = """
window.savedZip = null;
const click = HTMLAnchorElement.prototype.click;
HTMLAnchorElement.prototype.click = function () {
    if (this.download.endsWith('.zip')) {
        window.savedZip = this.href;
        return;
    }
    click.call(this);
};
"""


def saved_zip(driver):
    """The names in the ZIP that a click of Save all gives."""
    driver.execute_script(CatchZip)
    driver.find_element("id", "save-all").click()
    href = wait_for(lambda: driver.execute_script("return window.savedZip"), 20)
    if href is None:
        return None
    fetched = driver.execute_async_script(FetchBytes, href)
    if fetched.startswith("error"):
        return None
    with zipfile.ZipFile(io.BytesIO(base64.b64decode(fetched))) as zipped:
        return zipped.namelist()


def check_folders(driver, checks, url, work):
    """A folder dropped on the page, and one given to "Choose a folder…", are walked: every
    file below them gets its rows under its path, and the ZIP keeps the paths."""
    for way in ("drop", "chooser"):
        folder = work / ("dropped" if way == "drop" else "chosen") / "coll"
        expected = make_collection(folder)
        driver.get(url)
        wait_for(lambda: driver.execute_script(
            "return document.body.getAttribute('data-idle') === 'true'"), IdleTimeout)
        if way == "drop":
            # As a drag from the desktop gives it: the browser's own drag events, with the
            # folder among their files.
            data = {"items": [], "files": [str(folder)], "dragOperationsMask": 1}
            for kind in ("dragEnter", "dragOver", "drop"):
                driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                       {"type": kind, "x": 100, "y": 100, "data": data})
        else:
            driver.find_element("id", "folder").send_keys(str(folder))
        rows = wait_for(lambda: (lambda got: got and len(got) >= len(expected) and got)(
            driver.execute_script(FileRows)), IdleTimeout)
        checks.expect(rows == [[path, status] for path, status, _ in expected],
                      "a folder given by %s gives each file's rows under its path: %r" % (
                          way, rows))
        names = saved_zip(driver)
        want = [name for _, _, outputs in expected for name in outputs]
        checks.expect(names == want, "the ZIP of a folder given by %s keeps the paths: %r" % (
            way, names))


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


BlobBytes = re.compile(r"^Length: ([0-9,]+)$", re.MULTILINE)


def blob_bytes(driver):
    """The bytes of every Blob the browser holds, as chrome://blob-internals lists them, after
    the page's garbage is collected."""
    driver.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    try:
        driver.get("chrome://blob-internals")
        text = driver.execute_script("return document.body.innerText")
    finally:
        driver.close()
        driver.switch_to.window(first)
    return sum(int(found.replace(",", "")) for found in BlobBytes.findall(text))


# Six rounds of the page's eight workers: enough long files that Stop lands while some are still
# to come, however fast the machine runs the first ones.
StopCopies = 48


def check_stop_and_clear(driver, checks, url, work):
    """Many long files: Stop ends the run once a few are done, those keep their rows and
    links, the others are skipped as stopped; Clear lets go of every output, measured by the
    bytes of the Blobs the browser holds, ends every link, and leaves the focus on the first
    control."""
    copies = []
    for number in range(StopCopies):
        copies.append(work / ("long%02d.lzh" % number))
        shutil.copyfile(work / "long.lzh", copies[-1])
    expanded = len((work / "long.txt").read_bytes())
    driver.get(url)
    wait_for(lambda: driver.execute_script(
        "return document.body.getAttribute('data-idle') === 'true'"), IdleTimeout)
    before = blob_bytes(driver)
    driver.find_element("id", "files").send_keys("\n".join(str(path) for path in copies))
    wait_for(lambda: driver.execute_script(
        "return document.querySelectorAll('#results tbody tr[data-status]').length >= 2"),
        IdleTimeout)
    driver.find_element("id", "stop").click()
    idle = wait_for(lambda: driver.execute_script(
        "return document.body.dataset.idle === 'true'"), IdleTimeout)
    rows = driver.execute_script(
        "return Array.from(document.querySelectorAll('#results tbody tr'), (row) =>"
        " [row.dataset.input, row.dataset.status, row.cells[7].textContent,"
        " row.querySelector('a') && row.querySelector('a').href])")
    done = [row for row in rows if row[1] == "ok"]
    stopped = [row for row in rows if row[1] == "skipped" and row[2].startswith("skipped: stopped")]
    checks.expect(idle and len(rows) == StopCopies and done and stopped and
                  len(done) + len(stopped) == StopCopies,
                  "Stop ends the run: %d done, %d stopped, of %d rows" % (
                      len(done), len(stopped), len(rows)))
    links = [row[3] for row in done]
    lengths = [len(base64.b64decode(fetched)) if not fetched.startswith("error") else None
               for fetched in (driver.execute_async_script(FetchBytes, link) for link in links)]
    whole = (expanded + 127) // 128 * 128  # filled to whole records
    checks.expect(lengths and all(length == whole for length in lengths),
                  "the files done before Stop keep their downloads: %r" % lengths)
    held = blob_bytes(driver)
    checks.expect(held - before >= len(done) * expanded,
                  "their outputs are held: %d bytes for %d outputs" % (held - before, len(done)))
    driver.find_element("id", "clear").click()
    focused = driver.execute_script("return document.activeElement.id")
    checks.expect(focused == "files", "after Clear the focus is on the file button: %r" % focused)
    ended = [driver.execute_async_script(FetchBytes, link).startswith("error") for link in links]
    checks.expect(all(ended), "after Clear no link of the run holds: %r" % ended)
    after = []
    freed = wait_for(lambda: after.append(blob_bytes(driver) - before) or
                     after[-1] < 1024 * 1024, 20)
    checks.expect(freed, "Clear gives the outputs' memory back: %d bytes held before, %d after" %
                  (held - before, after[-1]))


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


# What reads wrong in the table at the width it has now, found by the boxes of its elements:
# a heading wider than its box or over the next one, a number on more than one line, a word
# of the headings, formats, checksums, results, marks and buttons split across lines, a
# cell whose text runs out of it. Names (inputs, recorded names, stamps, the names of the
# downloads and in the ZIP), which a file may make one long word, may break anywhere; so may a word of a
# result longer than LongWord characters (a quoted name). Gives the layout too.
LongWord = 16
TableReads = """
const longWord = arguments[0];
const problems = [];
const where = (element) => {
    const row = element.closest('tr');
    return (row && row.dataset.input ? row.dataset.input + ': ' : '') +
        element.textContent.slice(0, 40);
};
// The lines a piece of text stands on: the distinct tops of its boxes.
const lines = (range) => new Set(Array.from(range.getClientRects(),
                                            (box) => Math.round(box.top))).size;
const wordsSplit = (element) => {
    const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (node.parentElement.closest('td.name, a[download], .zip-name')) {
            continue;
        }
        const pattern = /[^\s-]+/g;  // a line may end after a hyphen
        for (let match = pattern.exec(node.data); match; match = pattern.exec(node.data)) {
            if (match[0].length > longWord) {
                continue;
            }
            const range = document.createRange();
            range.setStart(node, match.index);
            range.setEnd(node, match.index + match[0].length);
            if (lines(range) > 1) {
                problems.push(['word split', where(element), match[0]]);
            }
        }
    }
};
const visible = (element) => element.getClientRects().length > 0;
const head = document.querySelector('#results thead');
const columns = head.getBoundingClientRect().height > 1;
if (columns) {
    const headings = Array.from(head.querySelectorAll('th'));
    headings.forEach((th, i) => {
        if (th.scrollWidth > th.clientWidth) {
            problems.push(['heading wider than its box', th.textContent]);
        }
        const range = document.createRange();
        range.selectNodeContents(th);
        const text = range.getBoundingClientRect();
        const box = th.getBoundingClientRect();
        if (text.left < box.left - 0.5 || text.right > box.right + 0.5) {
            problems.push(['heading outside its box', th.textContent]);
        }
        if (i > 0 && box.left < headings[i - 1].getBoundingClientRect().right - 0.5) {
            problems.push(['heading over the one before', th.textContent]);
        }
        wordsSplit(th);
    });
}
for (const td of document.querySelectorAll('#results tbody td')) {
    if (!visible(td)) {
        continue;
    }
    if (td.scrollWidth > td.clientWidth + 1) {
        problems.push(['cell overflows', where(td), td.scrollWidth, td.clientWidth]);
    }
    if (td.classList.contains('number') && td.textContent !== '') {
        const range = document.createRange();
        range.selectNodeContents(td);
        if (lines(range) > 1) {
            problems.push(['number broken', where(td)]);
        }
    } else if (!td.classList.contains('name')) {
        wordsSplit(td);
    }
}
return {columns: columns, problems: problems.slice(0, 8), count: problems.length,
        scrollWidth: document.documentElement.scrollWidth,
        width: document.documentElement.clientWidth};
"""

# Where the status bar, the table's headings and a row lie once the row is scrolled to the
# top of the window: nothing of the row under them.
ScrolledRow = """
const row = document.querySelectorAll('#results tbody tr')[arguments[0]];
row.scrollIntoView({block: 'start'});
const status = document.getElementById('run').getBoundingClientRect();
const head = document.querySelector('#results thead');
const headings = head.getBoundingClientRect();
const columns = headings.height > 1;
return {row: row.getBoundingClientRect().top, status: status.bottom,
        headings: columns ? headings.bottom : null, headingsTop: columns ? headings.top : null};
"""

Widths = [320, 390, 640, 700, 768, 900, 1024, 1100, 1280, 1440, 1920]


def check_widths(driver, checks, axe):
    """At every width from a small phone to a wide screen the table reads: no heading over
    another, no number or word broken, nothing wider than the screen; where it has columns,
    its headings stay in view below the status bar, and a row scrolled to the top is under
    neither; axe finds nothing wrong at any of them."""
    rows = driver.execute_script("return document.querySelectorAll('#results tbody tr').length")
    # The largest sizes a file of the page may have, ten digits, in the first row's cells.
    driver.execute_script(
        "for (const td of document.querySelectorAll('#results tbody tr:first-child .number')) {"
        " td.textContent = '2,147,483,648'; }")
    for width in Widths:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": 800, "deviceScaleFactor": 1, "mobile": False})
        driver.execute_script("window.scrollTo(0, 0)")
        seen = driver.execute_script(TableReads, LongWord)
        checks.expect(seen["count"] == 0,
                      "at %d px the table reads (%s): %d problems, %r" % (
                          width, "columns" if seen["columns"] else "blocks", seen["count"],
                          seen["problems"]))
        checks.expect(seen["scrollWidth"] <= seen["width"],
                      "at %d px the page is no wider than the screen: %d" % (
                          width, seen["scrollWidth"]))
        for number in (0, rows // 2):
            placed = driver.execute_script(ScrolledRow, number)
            under = placed["status"] if placed["headings"] is None else placed["headings"]
            checks.expect(placed["row"] >= under - 1,
                          "at %d px row %d scrolled to the top is under nothing: %r" % (
                              width, number, placed))
            if number > 0 and placed["headings"] is not None:
                checks.expect(abs(placed["headingsTop"] - placed["status"]) <= 1,
                              "at %d px the headings stay in view below the status bar: %r" % (
                                  width, placed))
        check_axe(driver, checks, axe, "at %d px" % width)
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
    driver.execute_script("window.scrollTo(0, 0)")


def check_phone_viewer(driver, checks):
    """On a phone, the text view opened from a row far down the table shows its heading below
    the status bar."""
    for width in (320, 390):
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": 700, "deviceScaleFactor": 1, "mobile": False})
        buttons = driver.find_elements("css selector", "#results .output button")
        button = buttons[-1]
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()
        placed = wait_for(lambda: driver.execute_script(
            "const heading = document.getElementById('viewer-heading');"
            "return !document.getElementById('viewer').hidden &&"
            " [heading.getBoundingClientRect().top, heading.getBoundingClientRect().bottom,"
            " document.getElementById('run').getBoundingClientRect().bottom,"
            " window.innerHeight]"), 10)
        checks.expect(placed and placed[0] >= placed[2] - 1 and placed[1] <= placed[3],
                      "at %d px the text view's heading is in view below the status bar: %r" % (
                          width, placed))
        driver.find_element("id", "viewer-close").click()
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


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
// Each count the status line shows while files are expanded, beside the files whose rows are
// in the table then; and each value of the run's progress bar.
window.run.counts = [];
window.run.progress = [];
const status = document.getElementById('status');
new MutationObserver(() => {
    const shown = /^Expanding: ([0-9,]+) files? of/.exec(status.textContent);
    if (shown) {
        window.run.counts.push([Number(shown[1].replace(/,/g, '')),
                                document.querySelectorAll('#results tbody tr[data-status]').length]);
    }
}).observe(status, {childList: true, characterData: true, subtree: true});
new MutationObserver(() => {
    const bar = document.getElementById('run-progress');
    window.run.progress.push([bar.value, bar.max]);
}).observe(document.getElementById('run-progress'), {attributes: true, attributeFilter: ['value']});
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
    behind = [count for count in run["counts"] if count[0] != count[1]]
    during = sorted({count[0] for count in run["counts"] if 0 < count[0] < ManyFiles})
    checks.expect(not behind and len(during) >= 3,
                  "the status line keeps up with the table: %d counts between, %r behind" % (
                      len(during), behind[:5]))
    moving = [value for value, most in run["progress"] if 0 < value < most]
    checks.expect(len(moving) >= 3, "the run's progress bar moves: %r" % run["progress"][:10])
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
# and Result cells, the line under a failure of what it means, the Expanded and Checksum
# cells).
Messages = [
    ("empty.lzh", 0, "empty", "skipped: empty file", "", "", ""),
    ("plain.txt", 0, "unknown", "skipped: not a compressed file of a known kind", "", "", ""),
    # A renamed output is a success that says why it was renamed, with its size and checksum.
    ("slash.dzt", 0, "vimbled", 'ok: renamed to "le_ter.txt": the recorded name "le/ter.txt" is '
     'refused (it holds "/", which would put the file in another folder)', "", "877", "ok"),
    ("unnamed.dzt", 0, "vimbled",
     'ok: renamed to "unnamed": the recorded name "" is refused (the recorded name is empty)',
     "", "877", "ok"),
    ("dots.dzt", 0, "vimbled", 'ok: renamed to "unnamed": the recorded name ".." is refused '
     '(the name ".." stands for a folder, not a file)', "", "877", "ok"),
    ("empty.lbr", 0, "LBR library", "ok: the library holds no members", "", "", "ok"),
    ("cut.lbr", 0, "LBR library", "failed: the library is cut short: a member runs past its end",
     "Some members end beyond the end of the file: try another copy of it.", "", "ok"),
    ("cut.lbr", 5, "stored", "failed: the member runs past the end of the library",
     "The file is cut short: this member ends beyond it. Try another copy of it.", "6", ""),
    ("disk.lbr", 3, "—", "skipped: deleted from the library", "", "", ""),
    ("badsum.lzh", 0, "LZH", "failed: checksum error",
     "The expansion does not match the checksum the file records: the file was changed or "
     "damaged. Try another copy of it.", "1,774", "bad"),
    ("cut.dzt", 0, "vimbled", "failed: unexpected end of input",
     "The file is cut short, as after a download or a copy that stopped: try another copy of it.",
     None, None),
]


# What a row says beyond its result: (input, row of that input, the Stamp cell, the line
# under the result, the name in the ZIP told under the download).
RowNotes = [
    # The second output of a name in one library, and an archive whose folder the library
    # of its name took first: both say ok, and the row tells the name the ZIP gives.
    ("disk.lbr", 4, "1986-12-26 00:00:00", "", "in the ZIP: disk/letter~2.txt"),
    ("disk.arc", 1, "1986-12-25 12:00:00", "", "in the ZIP: disk~2/NOTES.TXT"),
    ("disk.arc", 0, "", "an archive records a checksum for each member, shown on the member's "
     "row, and none for itself", ""),
    ("disk.lbr", 0, "", "its list of members is whole: the checksum it records holds; each "
     "member has its row below", ""),
    ("notes.lzh", 0, "[torvex sample 1]", "filled with end-of-text bytes to whole 128-byte "
     "records, as CP/M keeps files", ""),
    ("letter.dzt", 0, "[from Peter]", "", ""),
]


def check_row_notes(driver, checks, cases):
    """The dates containers record for their members, what a library's ok means, why an LZH
    output is longer than its expansion, and which outputs the ZIP renames."""
    for name, number, stamp, note, in_zip in RowNotes:
        shown = driver.execute_script(
            "const row = document.querySelectorAll('#results tbody tr')[arguments[0]];"
            "const text = (selector) => { const found = row.querySelector(selector);"
            " return found ? found.textContent : ''; };"
            "return [row.dataset.input, row.cells[3].textContent, text('.fill'),"
            " text('.zip-name')]",
            [case[0] for case in cases for _ in case[2]].index(name) + number)
        expected = [name, stamp, note, in_zip]
        checks.expect(shown == expected,
                      "%s, row %d says %r, expected %r" % (name, number, shown, expected))
    filtered = driver.execute_script(
        "const box = document.getElementById('only-failed'); box.click();"
        "const shown = Array.from(document.querySelectorAll('#results tbody tr'))"
        ".filter((row) => row.getClientRects().length > 0).map((row) => row.dataset.fileStatus);"
        "box.click(); return shown")
    failed = sum(len(case[2]) for case in cases if any(row[1] == "failed" for row in case[2]))
    checks.expect(filtered == ["failed"] * failed,
                  "Show only the files with a failure shows their %d rows: %r" % (failed, filtered))


def check_messages(driver, checks, cases):
    """Each message of a row in words, and the status line's count of every kind of file."""
    for name, number, form, result, hint, expanded, checksum in Messages:
        shown = driver.execute_script(
            "const row = document.querySelectorAll('#results tbody tr')[arguments[0]];"
            "const hint = row && row.cells[7].querySelector('.hint');"
            "return row && [row.dataset.input, row.cells[1].textContent,"
            " row.cells[7].firstChild ? row.cells[7].firstChild.textContent : '',"
            " hint ? hint.textContent : '', row.cells[5].textContent, row.cells[6].textContent]",
            [case[0] for case in cases for _ in case[2]].index(name) + number)
        expected = [name, form, result, hint, expanded, checksum]
        if expanded is None:
            shown, expected = shown[:4], expected[:4]
        checks.expect(shown == expected,
                      "%s, row %d says %r, expected %r" % (name, number, shown, expected))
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


# Waits until the service worker is in charge of the page and keeps a copy of every file of
# the page's build in the cache of that build; gives the names of all caches too.
KeptCopies = """
const done = arguments[arguments.length - 1];
navigator.serviceWorker.getRegistration().then(async (registration) => {
    const names = await caches.keys();
    if (!registration || !registration.active) {
        done({controlled: false, missing: ['the service worker is not active'], caches: names});
        return;
    }
    const stamp = document.querySelector('meta[name="cpmx-build"]').content;
    const stamped = ['style.css', 'app.js', 'worker.js', 'text.js', 'rows.js', 'zip.js',
                     'folders.js', 'cpmx.js', 'cpmx.wasm', 'manifest.webmanifest', 'icon.svg'];
    const files = ['./', 'index.html', 'manifest.webmanifest', 'icon.svg'].concat(
        stamped.map((file) => file + '?build=' + stamp));
    const mine = names.find((name) => name.endsWith('-' + stamp));
    const missing = mine ? [] : ['no cache of build ' + stamp];
    for (const file of mine ? files : []) {
        if (!(await caches.match(new URL(file, location.href).href, {cacheName: mine}))) {
            missing.push(file);
        }
    }
    done({controlled: navigator.serviceWorker.controller !== null &&
              navigator.serviceWorker.controller.scriptURL === registration.active.scriptURL,
          missing: missing, caches: names});
}, (error) => done({controlled: false, missing: ['no service worker: ' + error], caches: []}));
"""


def page_version(dist):
    """The version the footer of the built page shows."""
    text = (Path(dist) / "index.html").read_text(encoding="utf-8")
    return text.split('id="version">', 1)[1].split("<", 1)[0]


def make_build(dist, folder, mark, version):
    """A build of the page like `dist` whose app.js marks the page with `mark`, stamped anew as
    the build stamps it; gives its stamp."""
    shutil.copytree(dist, folder)
    with open(folder / "app.js", "a", encoding="utf-8") as script:
        script.write("\ndocument.documentElement.dataset.testBuild = '%s';\n" % mark)
    subprocess.run(["cmake", "-DSOURCE_DIR=" + str(Root / "web"), "-DDIST_DIR=" + str(folder),
                    "-DPROJECT_VERSION=" + version, "-P", str(Root / "web" / "stamp.cmake")],
                   check=True, stdout=subprocess.DEVNULL)
    text = (folder / "index.html").read_text(encoding="utf-8")
    return text.split('name="cpmx-build" content="', 1)[1].split('"', 1)[0]


ShownBuild = """
const row = document.querySelector('#results tbody tr[data-status]');
return {ready: document.body.dataset.idle === 'true' &&
            document.getElementById('status').textContent.startsWith('Ready'),
        stamp: document.querySelector('meta[name="cpmx-build"]').content,
        script: document.documentElement.dataset.testBuild || null};
"""


def check_update(driver, checks, dist, work, input_path, native):
    """A new build arrives: the page is opened from an old build, whose files the server gives
    as a static host does (Last-Modified a month ago, no Cache-Control), so that the browser
    takes what it fetched as still fresh; then the server gives a new build and the page is
    reloaded once. It runs the new build, every file of it, and with the server stopped it
    loads the new build again and expands a file."""
    version = page_version(dist)
    old, new = work / "build-old", work / "build-new"
    stamps = {"old": make_build(dist, old, "old", version),
              "new": make_build(dist, new, "new", version)}
    month_ago = time.time() - 30 * 24 * 3600
    for path in old.rglob("*"):
        os.utime(path, (month_ago, month_ago))
    state = {"folder": old}

    def handler(*arguments, **settings):
        return QuietHandler(*arguments, directory=str(state["folder"]), **settings)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    try:
        driver.get(url)
        seen = {}

        def kept():
            seen.update(driver.execute_async_script(KeptCopies))
            return seen["controlled"] and not seen["missing"]

        checks.expect(wait_for(kept, 20), "the old build is kept by its worker: %r" % seen)
        shown = driver.execute_script(ShownBuild)
        checks.expect(shown == {"ready": True, "stamp": stamps["old"], "script": "old"},
                      "the old build runs: %r" % shown)

        state["folder"] = new
        driver.refresh()
        shown = wait_for(lambda: (lambda got: got["ready"] and got)(
            driver.execute_script(ShownBuild)), IdleTimeout)
        checks.expect(shown == {"ready": True, "stamp": stamps["new"], "script": "new"},
                      "reloaded once, the new build runs, its index.html and its app.js: %r" %
                      shown)
        seen.clear()

        def kept_new():
            seen.update(driver.execute_async_script(KeptCopies))
            return (seen["controlled"] and not seen["missing"] and
                    not any(name.endswith(stamps["old"]) for name in seen["caches"]))

        checks.expect(wait_for(kept_new, 20),
                      "the new build's worker keeps the new build, and the old copies are "
                      "gone: %r" % seen)
    finally:
        server.shutdown()
        server.server_close()
    driver.refresh()
    shown = wait_for(lambda: (lambda got: got["ready"] and got)(
        driver.execute_script(ShownBuild)), IdleTimeout)
    checks.expect(shown == {"ready": True, "stamp": stamps["new"], "script": "new"},
                  "with the server stopped, the new build loads again: %r" % shown)
    driver.find_element("id", "files").send_keys(str(input_path))
    row = wait_for(lambda: driver.execute_script(
        "const row = document.querySelector('#results tbody tr[data-status]');"
        "return document.body.dataset.idle === 'true' && row &&"
        " [row.dataset.status, row.dataset.output, row.querySelector('a').href]"), IdleTimeout)
    checks.expect(row and row[:2] == ["ok", "letter.txt"],
                  "and its decoders expand a file: %r" % row)
    if row:
        fetched = driver.execute_async_script(FetchBytes, row[2])
        checks.expect(not fetched.startswith("error") and base64.b64decode(fetched) == native,
                      "whose download equals devim's file")


def check_installable(driver, checks):
    """The web app manifest reads without an error, and Chromium finds the page installable."""
    manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
    checks.expect(manifest.get("url", "").split("?")[0].endswith("/manifest.webmanifest") and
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
            saved.append((name, path, page_bytes))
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
        check_row_notes(driver, checks, cases)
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
                # a damaged one marked; each container's members in a folder of its own, the
                # folder's name numbered when another container took it.
                expected_names = []
                taken = set()
                folders = {}
                for name, path, _ in saved:
                    folder, slash, last = path.rpartition("/")
                    if slash and name not in folders:
                        unique, n = folder, 2
                        while unique.upper() in taken:
                            unique, n = "%s~%d" % (folder, n), n + 1
                        taken.add(unique.upper())
                        folders[name] = unique
                    if slash:
                        path = folders[name] + "/" + last
                    unique, n = path, 2
                    while unique.upper() in taken:
                        stem, dot, extension = path.rpartition(".")
                        unique = "%s~%d.%s" % (stem, n, extension) if dot else "%s~%d" % (path, n)
                        n += 1
                    taken.add(unique.upper())
                    expected_names.append(unique)
                checks.expect(names == expected_names,
                              "the ZIP holds %r, expected %r" % (names, expected_names))
                checks.expect("disk~2/NOTES.TXT" in names and "日本/readme.txt" in names,
                              "the archive's folder is disk~2, the library's 日本")
                for entry, (_, _, page_bytes) in zip(names, saved):
                    checks.expect(zipped.read(entry) == page_bytes,
                                  "the ZIP's %s equals its download" % entry)

        # Nothing went wrong inside the page: no error, no refusal of the content policy.
        errors = [entry["message"] for entry in driver.get_log("browser")
                  if entry["level"] == "SEVERE"]
        checks.expect(errors == [], "the page logs no error: %r" % errors[:5])
        check_axe(driver, checks, axe, "after a run")

        check_accessibility(driver, checks)
        check_long_texts(driver, checks)
        check_widths(driver, checks, axe)
        check_phone_viewer(driver, checks)
        check_drop_and_clear(driver, checks, len(rows))
        check_folders(driver, checks, url, work)
        check_saved_name(driver, checks, url, inputs / "dots.dzt", downloads,
                         (Examples / "original" / "letter.txt").read_bytes())
        if args.lzh:
            check_progress(driver, checks, Path(args.lzh), work, axe)
            check_stop_and_clear(driver, checks, url, work)
        check_many_files(driver, checks, url, work)
        if args.screenshot or args.phone_screenshot:
            take_screenshot(driver, url, inputs, args.screenshot, args.phone_screenshot)
        letter_native = native_output(args.devim, inputs / "letter.dzt", "letter.txt")
        check_update(driver, checks, Path(args.dist), work, inputs / "letter.dzt",
                     letter_native)
        check_offline(driver, checks, url, server, inputs / "letter.dzt", letter_native)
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
