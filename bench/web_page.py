#!/usr/bin/env python3
"""The web page's time for many small files at once, in headless Chromium.

    web_page.py DIST RUNS FILE...

Serves the built page (DIST, web/dist) on 127.0.0.1, gives it the FILEs at once through its
file button, RUNS times on a fresh page each, and prints one line: the median seconds from
the change event to the last row in the table, and the longest task of the main thread in
those runs (the Long Tasks API) in milliseconds, apart from the task that carries the change
event, which also holds the browser's own making of the file list; that one is printed third.
Each run checks that every file got a row, in the order given. Uses the browser test's way of
starting Chromium (CHROMIUM and CHROMEDRIVER as there).
"""

import statistics
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "web"))
import browser_test  # noqa: E402


def main():
    dist, runs, files = Path(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    work = Path(tempfile.mkdtemp(prefix="cpmx-web-bench-"))
    for folder in ("downloads", "profile"):
        (work / folder).mkdir()
    server = browser_test.serve(dist)
    driver = browser_test.start_browser(work / "downloads", work / "profile")
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    names = [Path(file).name for file in files]
    seconds, longest, change_tasks = [], 0.0, 0.0
    try:
        for _ in range(runs):
            driver.get(url)
            browser_test.wait_for(lambda: driver.execute_script(
                "return document.body.getAttribute('data-idle') === 'true'"), 60)
            driver.execute_script(browser_test.WatchRun)
            driver.find_element("id", "files").send_keys("\n".join(files))
            if not browser_test.wait_for(lambda: driver.execute_script(
                    "return window.run.idleAt !== null"), 300):
                raise RuntimeError("the page did not finish")
            run = driver.execute_script("return window.run")
            rows = driver.execute_script(
                "return Array.from(document.querySelectorAll('#results tbody tr'),"
                " (row) => row.dataset.input)")
            if rows != names:
                raise RuntimeError("the rows are not the files in the order given")
            seconds.append((run["idleAt"] - run["changeAt"]) / 1000)
            for start, duration in run["longTasks"]:
                if start <= run["changeAt"] <= start + duration:
                    change_tasks = max(change_tasks, duration)
                else:
                    longest = max(longest, duration)
            longest = max(longest, run["handlerMs"])
    finally:
        driver.quit()
        server.shutdown()
    print("%.3f\t%.0f\t%.0f" % (statistics.median(seconds), longest, change_tasks))


if __name__ == "__main__":
    main()
