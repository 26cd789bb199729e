#!/usr/bin/env python3
"""PCX to PNG against its compression floor, on large pictures.

The floor is ISA-L alone compressing the tool's own filtered rows (inflated
from the PNG it wrote) in its bands, at level 1 and at level 2, whichever
is faster, on as many threads as the tool may use
(tarnpcx_png_compress_floor). The tool runs as a user runs it: default
level and threads, a new output file each time, the whole process timed.

Every process is pinned to the same processors (taskset), and each round
runs every kind, every tool and every floor once, in a new order, so a
drift in the machine's speed spreads over all of them. The table gives the
medians, the spread (max - min over the median), tool / floor, the PNG's
size, and with --baseline-tool the earlier tool's figures from the same
rounds, its size against this one's and whether the bytes are the same.

  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNPCX_BUILD_BENCH=ON && cmake --build build-bench
  python3 bench/png_floor_bench.py --build build-bench [--cpus 4-7] [--rounds 7]
      [--side 8000] [--baseline-tool OLD_BUILD/tools/tarnpcx/tarnpcx]

Outputs go to a scratch folder in memory (/dev/shm) where there is one, so
that the disk's write-back does not time the tools.
"""

import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_bench import conditions, write_synthetic  # noqa: E402

KINDS = ["photo8", "photo24", "dithered1", "packed2", "packed4", "planar4", "screenshot8"]


def cpu_count_of(cpus):
    count = 0
    for part in cpus.split(","):
        low, _, high = part.partition("-")
        count += int(high or low) - int(low) + 1
    return count


def timed(argv):
    start = time.perf_counter()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("png_floor_bench: %s failed: %s" % (" ".join(argv), done.stderr.decode(errors="replace").strip()))
    return took


def floor_of(floor, png, threads, pin):
    """ms and bytes at ISA-L's levels 1 and 2."""
    out = subprocess.run(pin + [floor, png, str(threads), "3"], capture_output=True, text=True, check=True).stdout
    figures = {}
    for line in out.strip().splitlines():
        level, ms, size = line.split()
        figures[int(level)] = (float(ms), int(size))
    return figures


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def spread(values):
    return (max(values) - min(values)) / statistics.median(values) * 100


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Times PCX to PNG against ISA-L on the same filtered rows.")
    ap.add_argument("--build", default=os.path.join(here, "..", "build-bench"), help="build tree with bench on")
    ap.add_argument("--tool", help="tarnpcx (default: BUILD/tools/tarnpcx/tarnpcx)")
    ap.add_argument("--baseline-tool", help="an earlier tarnpcx to time beside it (finding its own module)")
    ap.add_argument("--cpus", default="0-3", help="processors every run is pinned to (taskset -c)")
    ap.add_argument("--side", type=int, default=8000, help="pictures are SIDE x SIDE")
    ap.add_argument("--rounds", type=int, default=7, help="timed rounds")
    ap.add_argument("--kinds", default=",".join(KINDS), help="synthetic kinds, comma-separated")
    ap.add_argument("--scratch", help="folder for the pictures and outputs")
    args = ap.parse_args()
    tool = args.tool or os.path.join(args.build, "tools", "tarnpcx", "tarnpcx")
    writer = os.path.join(args.build, "bench", "tarnpcx_large_decode")
    floor = os.path.join(args.build, "bench", "tarnpcx_png_compress_floor")
    for needed in [tool, writer, floor] + ([args.baseline_tool] if args.baseline_tool else []):
        if not os.access(needed, os.X_OK):
            sys.exit("png_floor_bench: %s is missing; build with -DTARNPCX_BUILD_BENCH=ON and libisal-dev" % needed)
    if not shutil.which("taskset"):
        sys.exit("png_floor_bench: needs taskset (util-linux)")
    pin = ["taskset", "-c", args.cpus]
    threads = cpu_count_of(args.cpus)
    tools = [("new", tool)] + ([("old", args.baseline_tool)] if args.baseline_tool else [])
    kinds = [k for k in args.kinds.split(",") if k]
    parent = args.scratch or ("/dev/shm" if os.path.isdir("/dev/shm") else None)
    scratch = tempfile.mkdtemp(prefix="tarnpcx-png-floor.", dir=parent)
    try:
        times = {(k, t): [] for k in kinds for t, _ in tools}
        floors = {k: {1: [], 2: []} for k in kinds}
        sizes, digests = {}, {}
        for kind in kinds:
            write_synthetic(writer, os.path.join(scratch, kind + ".pcx"), args.side, kind)
        print("# PCX to PNG against ISA-L on its own filtered rows, %d x %d, %d rounds" % (
            args.side, args.side, args.rounds))
        print()
        print("Before: " + conditions())
        print("Pinned to processors %s (%d threads); tool %s%s" % (
            args.cpus, threads, tool, "; old tool %s" % args.baseline_tool if args.baseline_tool else ""))
        jobs = [(k, t, path) for k in kinds for t, path in tools] + [(k, "floor", None) for k in kinds]
        shuffle = random.Random(1)
        for run in range(args.rounds + 1):  # the first round warms caches and is not counted
            shuffle.shuffle(jobs)
            # A floor needs the tool's PNG: run it after the tools of its kind.
            order = [j for j in jobs if j[1] != "floor"] + [j for j in jobs if j[1] == "floor"]
            for kind, who, path in order:
                source = os.path.join(scratch, kind + ".pcx")
                out = os.path.join(scratch, "%s.%s.png" % (kind, who if who != "floor" else "new"))
                if who == "floor":
                    figures = floor_of(floor, out, threads, pin)
                    for level in (1, 2):
                        floors[kind][level].append(figures[level][0] / 1000)
                    continue
                if os.path.exists(out):
                    os.remove(out)
                took = timed(pin + [path, "convert", "-f", source, out])
                if run > 0:
                    times[(kind, who)].append(took)
                sizes[(kind, who)] = os.path.getsize(out)
                digests[(kind, who)] = digest(out)
        print("After: " + conditions())
        print()
        head = "| picture | tarnpcx ms | spread | floor ms (level) | spread | tool / floor | PNG bytes |"
        rule = "|---|---:|---:|---:|---:|---:|---:|"
        if args.baseline_tool:
            head += " old ms | spread | old / floor | old / new time | new / old size | bytes |"
            rule += "---:|---:|---:|---:|---:|---|"
        print(head)
        print(rule)
        for kind in kinds:
            new = times[(kind, "new")]
            level = min((1, 2), key=lambda l: statistics.median(floors[kind][l]))
            fl = floors[kind][level]
            row = "| %s | %.0f | %.0f%% | %.1f (%d) | %.0f%% | %.2f | %d |" % (
                kind, statistics.median(new) * 1000, spread(new), statistics.median(fl) * 1000, level, spread(fl),
                statistics.median(new) / statistics.median(fl), sizes[(kind, "new")])
            if args.baseline_tool:
                old = times[(kind, "old")]
                row += " %.0f | %.0f%% | %.2f | %.2f | %.4f | %s |" % (
                    statistics.median(old) * 1000, spread(old), statistics.median(old) / statistics.median(fl),
                    statistics.median(old) / statistics.median(new), sizes[(kind, "new")] / sizes[(kind, "old")],
                    "same" if digests[(kind, "new")] == digests[(kind, "old")] else "differ")
            print(row)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
