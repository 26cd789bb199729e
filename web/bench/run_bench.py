#!/usr/bin/env python3
"""Decoding speed of the WebAssembly program against the native module.

Writes SIDE x SIDE synthetic pictures of each kind, then times decoding each
one: natively (tarnpcx_large_decode, every row into one buffer through the
loaded module), and through the JavaScript API in Node and in headless
Chromium (rows alone, and the whole picture as RGBA); last, the page's time
from a 4096 x 4096 photo chosen to its picture drawn. Prints a Markdown table.

  run_bench.py --native BUILD --site LABEL=SITE [--site LABEL=SITE ...] --work DIR
               [--side 4096] [--repeat 5]

The first site is the one the page is timed with; others (builds with other
kernels, TARNPCX_WEB_KERNELS) add columns for their rows.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
from browser import Browser, serve  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

HERE = Path(__file__).resolve().parent
KINDS = ["photo8", "screenshot8", "photo24", "dithered1", "planar4", "packed4", "packed2"]
BENCH_FILES = ["bench.html", "bench-page.js", "DecodeTiming.js"]


def write_pictures(native, work, side):
    files = {}
    for kind in KINDS:
        path = work / f"{kind}-{side}.pcx"
        if not path.exists():
            subprocess.run([native / "bench" / "tarnpcx_large_decode", "write", path, str(side), kind], check=True)
        files[kind] = path
    return files


def native_ms(native, path, repeat):
    times = []
    for _ in range(repeat):
        out = subprocess.run([native / "bench" / "tarnpcx_large_decode", "read", path],
                             capture_output=True, text=True, check=True).stdout
        times.append(float(re.search(r"in ([0-9.]+) s", out).group(1)) * 1000)
    return statistics.median(times)


def node_ms(site, files, repeat):
    out = subprocess.run(["node", HERE / "bench-node.mjs", site, str(repeat), *map(str, files)],
                         capture_output=True, text=True, check=True).stdout
    return {r["name"]: r for r in json.loads(out)}


def serving_folder(site, work, label, files):
    """The site, the benchmark's page and the pictures, linked into one folder."""
    folder = work / f"serve-{label}"
    folder.mkdir(parents=True, exist_ok=True)
    links = {p.name: p for p in Path(site).iterdir()}
    links.update({name: HERE / name for name in BENCH_FILES})
    links.update({p.name: p for p in files})
    for name, target in links.items():
        link = folder / name
        if link.is_symlink() or link.exists():
            link.unlink()
        link.symlink_to(Path(target).resolve())
    return folder


def wait_for(driver, script, seconds=600):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = driver.execute_script(script)
        if value:
            return value
        time.sleep(0.05)
    raise RuntimeError(f"timed out: {script}")


def chromium_ms(browser, url, files, repeat):
    names = ",".join(p.name for p in files)
    browser.driver.get(f"{url}bench.html?repeat={repeat}&files={names}")
    result = wait_for(browser.driver, "return window.benchResult")
    if isinstance(result, dict):
        raise RuntimeError(result["error"])
    return {r["name"]: r for r in result}


def page_draw_ms(browser, url, photo, repeat):
    times = []
    for _ in range(repeat):
        browser.driver.get(url + "index.html")
        wait_for(browser.driver, "return document.getElementById('files') !== null")
        browser.driver.find_element(By.ID, "files").send_keys(str(photo))
        times.append(wait_for(browser.driver, "return window.tarnpcxTimings.length > 0 && "
                                              "window.tarnpcxTimings[0].chosenToDrawnMs"))
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--native", type=Path, required=True)
    parser.add_argument("--site", action="append", required=True)
    parser.add_argument("--work", type=Path, required=True)
    parser.add_argument("--side", type=int, default=4096)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    args.work = args.work.resolve()
    args.work.mkdir(parents=True, exist_ok=True)
    sites = [tuple(s.split("=", 1)) for s in args.site]

    files = write_pictures(args.native, args.work, args.side)
    paths = list(files.values())
    native = {kind: native_ms(args.native, path, args.repeat) for kind, path in files.items()}
    browser = Browser()
    measured = {}
    try:
        for label, site in sites:
            server, url = serve(serving_folder(site, args.work, label, paths))
            try:
                measured[label] = (node_ms(site, paths, args.repeat), chromium_ms(browser, url, paths, args.repeat))
                if label == sites[0][0]:
                    draw = page_draw_ms(browser, url, files["photo8"], 3)
            finally:
                server.shutdown()
    finally:
        browser.quit()

    first = sites[0][0]
    head = ["kind", "native rows ms"]
    for label, _ in sites:
        head += [f"Node rows ({label})", f"Chromium rows ({label})"]
    head += [f"Node RGBA ({first})", f"Chromium RGBA ({first})"]
    print(f"{args.side} x {args.side}, median of {args.repeat}; ms, and in brackets times native")
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for kind, path in files.items():
        base = native[kind]
        cells = [kind, f"{base:.1f}"]
        for label, _ in sites:
            node, chromium = measured[label]
            for result in (node, chromium):
                ms = result[path.name]["rowsMs"]
                cells.append(f"{ms:.1f} ({ms / base:.2f}x)")
        node, chromium = measured[first]
        cells += [f"{node[path.name]['rgbaMs']:.1f}", f"{chromium[path.name]['rgbaMs']:.1f}"]
        print("| " + " | ".join(cells) + " |")
    print()
    print(f"page, photo8 {args.side} x {args.side} chosen to drawn: {draw:.0f} ms (median of 3)")
    print(f"machine: {os.cpu_count()} logical CPUs; one thread everywhere")


if __name__ == "__main__":
    main()
