#!/usr/bin/env python3
"""Writing PCX, timed as a user sees it: tarnpcx against its peers.

From PPM: tarnpcx against netpbm's ppmtopcx, and against the floor, `cat`
copying the same PPM into a file. From PNG: tarnpcx against Pillow
(python3-pil) and ImageMagick (convert), and against the floor, libspng
alone decoding the same PNG row by row (tarnpcx_png_decode_floor).
Each converter runs as its own process, in turn, each round in a new
order; the table gives the median wall time, the PCX's layout (bits x
planes) and size, and whether its pixels are the input's (read back with
Pillow where Pillow reads the layout, else with tarnpcx itself).

Inputs are made at bench time, never copied in: the benchmark's synthetic
kinds at SIDE x SIDE (tarnpcx_large_decode writes them as PCX, tarnpcx
turns them into PNG and PPM), and ImageMagick's built-in pictures (rose,
logo, wizard, netscape, granite) written as PNG by ImageMagick itself.

  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNPCX_BUILD_BENCH=ON && cmake --build build-bench
  python3 bench/pcx_write_bench.py --build build-bench [--runs 3] [--side 4096] [--kinds photo8,...]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_bench import ensure_pillow  # noqa: E402

KINDS = ["photo8", "screenshot8", "photo24", "dithered1", "planar4", "packed4", "packed2"]
BUILTINS = ["rose", "logo", "wizard", "netscape", "granite"]
PILLOW_SAVE = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"
PILLOW_RGB = ("import sys\nfrom PIL import Image\n"
              "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGB').tobytes())\n")


def run_once(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    return time.perf_counter() - start, done.returncode, done.stderr.decode(errors="replace").strip()


def layout_of(path):
    with open(path, "rb") as f:
        head = f.read(128)
    if len(head) < 128 or head[0] != 0x0A:
        return "?"
    return "%dx%d" % (head[3], head[65])


def rgb_of(python, tool, path, scratch):
    """The picture's RGB bytes, through Pillow, or through tarnpcx where Pillow
    does not read the layout."""
    done = subprocess.run([python, "-c", PILLOW_RGB, path], capture_output=True)
    if done.returncode == 0:
        return done.stdout
    out = os.path.join(scratch, "back.ppm")
    subprocess.run([tool, "convert", "-f", "-q", "--format", "ppm", path, out], capture_output=True)
    with open(out, "rb") as f:
        data = f.read()
    # P6, width, height, maxval, one whitespace.
    fields, at = 0, 0
    while fields < 4:
        while data[at:at + 1].isspace():
            at += 1
        while not data[at:at + 1].isspace():
            at += 1
        fields += 1
    return data[at + 1:]


def main():
    ensure_pillow("pcx_write_bench")
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build-bench")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--side", type=int, default=4096)
    parser.add_argument("--kinds", default=",".join(KINDS))
    args = parser.parse_args()
    tool = os.path.join(args.build, "tools", "tarnpcx", "tarnpcx")
    writer = os.path.join(args.build, "bench", "tarnpcx_large_decode")
    floor = os.path.join(args.build, "bench", "tarnpcx_png_decode_floor")
    python = sys.executable
    notes = []
    magick = shutil.which("convert")
    if not (magick and b"ImageMagick" in subprocess.run([magick, "-version"], capture_output=True).stdout):
        magick = None
        notes.append("ImageMagick (convert) not found: skipped, and its built-in pictures with it")
    if not shutil.which("ppmtopcx"):
        notes.append("ppmtopcx (netpbm) not found: skipped")
    if not os.path.exists(floor):
        notes.append("tarnpcx_png_decode_floor not built (libspng-dev): no floor")
    scratch = tempfile.mkdtemp(prefix="pcx-write-bench-")
    inputs = []  # (label, path, source format)
    try:
        for kind in args.kinds.split(","):
            pcx = os.path.join(scratch, kind + ".pcx")
            subprocess.run([writer, "write", pcx, str(args.side), kind], check=True, capture_output=True)
            for ext in ("png", "ppm"):
                path = os.path.join(scratch, kind + "." + ext)
                subprocess.run([tool, "convert", "-f", "-q", "--format", ext, pcx, path], check=True)
                inputs.append((kind, path, ext))
            os.remove(pcx)
        if magick:
            for name in BUILTINS:
                path = os.path.join(scratch, name + ".png")
                if subprocess.run([magick, name + ":", path], capture_output=True).returncode == 0:
                    inputs.append((name, path, "png"))
        rows = []
        for label, path, ext in inputs:
            out = os.path.join(scratch, "out")
            converters = [("tarnpcx", lambda i, o: [tool, "convert", "-f", "-q", i, o], True),
                          ("tarnpcx -j 1", lambda i, o: [tool, "convert", "-f", "-q", "-j", "1", i, o], True)]
            if ext == "ppm":
                if shutil.which("ppmtopcx"):
                    converters.append(("ppmtopcx", lambda i, o: ["sh", "-c", 'ppmtopcx "$1" > "$2" 2>/dev/null',
                                                                 "sh", i, o], False))
            else:
                converters.append(("Pillow", lambda i, o: [python, "-c", PILLOW_SAVE, i, o], False))
                if magick:
                    converters.append(("ImageMagick", lambda i, o: [magick, i, o], False))
            times = {name: [] for name, _, _ in converters}
            outputs = {}
            failed = {}
            for _ in range(args.runs):
                order = list(converters)
                random.shuffle(order)
                for name, argv, _ in order:
                    target = "%s-%s.pcx" % (out, name.replace(" ", ""))
                    if os.path.exists(target):
                        os.remove(target)
                    subprocess.run(["sync"])
                    took, status, err = run_once(argv(path, target))
                    if status != 0:
                        failed[name] = err.splitlines()[-1] if err else "exit %d" % status
                        continue
                    times[name].append(took)
                    outputs[name] = target
            expected = rgb_of(python, tool, path, scratch)
            floor_ms = None
            if ext == "png" and os.path.exists(floor):
                floor_ms = float(subprocess.run([floor, path, str(args.runs)], capture_output=True,
                                                text=True).stdout.strip() or "nan")
            if ext == "ppm":
                copy = out + "-cat.ppm"
                floor_ms = 1000 * statistics.median(
                    run_once(["sh", "-c", 'cat "$1" > "$2"', "sh", path, copy])[0] for _ in range(args.runs))
                os.remove(copy)
            peer_best = min((statistics.median(t) for n, t in times.items()
                             if t and not n.startswith("tarnpcx")), default=None)
            for name, _, ours in converters:
                if name in failed and not times[name]:
                    rows.append((label, ext, name, None, None, None, None, "failed: " + failed[name], floor_ms))
                    continue
                median = statistics.median(times[name])
                target = outputs[name]
                same = rgb_of(python, tool, target, scratch) == expected
                rows.append((label, ext, name, median, os.path.getsize(target), layout_of(target),
                             peer_best / median if ours and peer_best else None,
                             "same pixels" if same else "PIXELS DIFFER", floor_ms))
                if ours:
                    subprocess.run([tool, "check", "-q", target], capture_output=True, check=False)
            for name in outputs.values():
                os.remove(name)
        print("%-12s %-4s %-13s %9s %11s %7s %9s %9s  %s" % ("picture", "from", "converter", "median s", "bytes",
                                                              "layout", "x fastest", "x floor", "pixels"))
        for label, ext, name, median, size, layout, speedup, verdict, floor_ms in rows:
            if median is None:
                print("%-12s %-4s %-13s %9s %11s %7s %9s %9s  %s" % (label, ext, name, "-", "-", "-", "-", "-", verdict))
                continue
            over_floor = "%.2f" % (median * 1000 / floor_ms) if floor_ms and name.startswith("tarnpcx") else ""
            print("%-12s %-4s %-13s %9.3f %11d %7s %9s %9s  %s" % (
                label, ext, name, median, size, layout, "%.1f" % speedup if speedup else "", over_floor, verdict))
        print("\nx fastest: the fastest peer's median over this one's; x floor: this one's median over libspng's "
              "own decode of the same PNG (best of %d, in-process), or over `cat` of the PPM into a file "
              "(median, its own process)." % args.runs)
        for note in notes:
            print("note: " + note)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
