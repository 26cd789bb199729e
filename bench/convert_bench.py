#!/usr/bin/env python3
"""The whole conversion job, PCX to PNG and to PPM, timed as a user sees it.

Each converter runs as its own process on the same files in the same run,
in turn (each round in a new order), so a drift in the machine's speed
spreads over all of them, and with pending writes flushed before each run; the table gives the median wall time with its spread, the output's
size, and whether its pixels are those of tarnpcx's PNG (every output is
decoded with Pillow to RGB). tarnpcx's PNGs must also pass pngcheck.

Peers: Pillow (python3-pil), ImageMagick (imagemagick: convert) and netpbm
(pcxtoppm | pnmtopng; pcxtoppm alone for PPM). A peer that is missing, or
that cannot read a file, is skipped with a note. With --baseline-tool, an
earlier tarnpcx runs beside this one in the same rounds (not as a peer),
and a last table gives its times over this one's.

Files: every kind of the synthetic set at SIDE x SIDE pixels (written by the
benchmark's tarnpcx_large_decode, with distinct colours in the palettes),
two 24-bit pictures ImageMagick renders at benchmark time (a plasma fractal
and a radial gradient; left out without it), and a few real files from the
corpus when it is there. --levels also writes every tarnpcx level once per
file, untimed, and prints their sizes against the peers'.

  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNPCX_BUILD_BENCH=ON
  cmake --build build-bench
  python3 bench/convert_bench.py --build build-bench [--runs 5] [--side 4096]
      [--baseline-tool OLD_BUILD/tools/tarnpcx/tarnpcx]

Run it with a Python that has Pillow (Debian's python3 with python3-pil);
it re-runs itself under /usr/bin/python3 when the one it was given has not.
"""

import argparse
import hashlib
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

KINDS = ["photo8", "screenshot8", "photo24", "camera24", "render24", "scan24", "dithered1", "planar4", "packed4",
         "packed2"]
# 24-bit pictures of kinds the synthetic set lacks, as ImageMagick makes
# them: a seeded plasma fractal (noise at every scale) and a smooth gradient.
MAGICK_KINDS = {
    "plasma24": ["-seed", "1", "plasma:"],
    "gradient24": ["radial-gradient:gold-navy"],
}
# The larger readable real files, of different layouts (all under half a
# megapixel); those missing are left out.
REAL_FILES = [
    "allegro4dos__testfn.pcx",
    "image-rs__256-palette.pcx",
    "image-rs__24bit.pcx",
    "commons-imaging__oregon_scientific_ds6639_-_dsc_0307_-_small.pcx",
    "kimageformats__mono.pcx",
    "h2quake__quit.pcx",
]
PILLOW_SAVE = "import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).save(sys.argv[2])\n"


def write_synthetic(writer, path, size, kind):
    """One picture of the synthetic set, written by the benchmark's
    tarnpcx_large_decode: SIZE is SIDE (a square) or WIDTHxHEIGHT."""
    subprocess.run([writer, "write", path, str(size), kind], check=True)


def ensure_pillow(script="convert_bench"):
    try:
        import PIL  # noqa: F401
        return
    except ImportError:
        pass
    system = "/usr/bin/python3"
    if os.path.realpath(sys.executable) != os.path.realpath(system) and os.path.exists(system):
        os.execv(system, [system] + sys.argv)
    sys.exit("%s: needs Pillow (Debian: python3-pil)" % script)


class Converter:
    def __init__(self, name, output, argv, ours=False, threads=None):
        self.name = name
        self.output = output  # "png" or "ppm"
        self.argv = argv      # (input, output) -> argument list
        self.ours = ours
        self.threads = threads


def tarnpcx_converters(tool, prefix=""):
    return [
        Converter(prefix + "tarnpcx", "png", lambda i, o: [tool, "convert", "-f", i, o], ours=True),
        Converter(prefix + "tarnpcx -j 1", "png", lambda i, o: [tool, "convert", "-f", "-j", "1", i, o],
                  ours=True, threads=1),
    ]


def peers(tool, python, notes):
    found = tarnpcx_converters(tool)
    found.append(Converter("Pillow", "png", lambda i, o: [python, "-c", PILLOW_SAVE, i, o]))
    magick = shutil.which("convert")
    if magick and b"ImageMagick" in subprocess.run([magick, "-version"], capture_output=True).stdout:
        found.append(Converter("ImageMagick", "png", lambda i, o: [magick, i, o]))
    else:
        notes.append("ImageMagick (convert) not found: skipped")
    if shutil.which("pcxtoppm") and shutil.which("pnmtopng"):
        found.append(Converter("netpbm", "png",
                               lambda i, o: ["sh", "-c", 'pcxtoppm "$1" | pnmtopng > "$2"', "sh", i, o]))
        found.append(Converter("pcxtoppm", "ppm", lambda i, o: ["sh", "-c", 'pcxtoppm "$1" > "$2"', "sh", i, o]))
    else:
        notes.append("netpbm (pcxtoppm, pnmtopng) not found: skipped")
    return found


def tool_writes_ppm(tool, sample, scratch):
    out = os.path.join(scratch, "probe.ppm")
    done = subprocess.run([tool, "convert", "-f", sample, out], capture_output=True)
    if done.returncode != 0 or not os.path.exists(out):
        return False
    with open(out, "rb") as f:
        return f.read(2) in (b"P6", b"P5", b"P4")


def run_once(argv):
    """Wall seconds, exit status, and the last line it wrote to stderr."""
    start = time.perf_counter()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    lines = done.stderr.decode(errors="replace").strip().splitlines()
    return took, done.returncode, lines[-1] if lines else ""


def peak_kilobytes(argv):
    """Peak resident kB of one more, untimed run, through GNU time: this
    process's own size would show in a child it forked."""
    if not os.access("/usr/bin/time", os.X_OK):
        return 0
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    last = done.stderr.strip().splitlines()[-1:] or ["0"]
    return int(last[0]) if last[0].isdigit() else 0


def pixels_of(path):
    from PIL import Image
    with Image.open(path) as im:
        im.load()
        if im.mode in ("I;16", "I;16B", "I"):
            im = im.point(lambda v: v / 257).convert("L")
        return hashlib.sha256(im.convert("RGB").tobytes()).hexdigest(), im.size


def pngcheck_says(path):
    if not shutil.which("pngcheck"):
        return "pngcheck not installed"
    done = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
    return "" if done.returncode == 0 else (done.stdout + done.stderr).strip().splitlines()[-1]


def bench_file(path, label, converters, runs, scratch):
    results = {c.name: {"times": [], "error": "", "peak_kb": 0} for c in converters}
    outputs = {c.name: os.path.join(scratch, "%s.%d.%s" % (label, i, c.output)) for i, c in enumerate(converters)}
    order = list(converters)
    shuffle = random.Random(label)
    for run in range(runs + 1):  # the first round warms caches and is not counted
        for c in order:
            r = results[c.name]
            if r["error"]:
                continue
            # Every run writes a new file, as a user converting usually does
            # (replacing one with --force adds tarnpcx's fsync), and nobody
            # pays for another's unwritten output.
            if os.path.exists(outputs[c.name]):
                os.remove(outputs[c.name])
            os.sync()
            took, code, last = run_once(c.argv(path, outputs[c.name]))
            if code != 0 or not os.path.exists(outputs[c.name]):
                r["error"] = last or ("exit %d" % code)
            elif run > 0:
                r["times"].append(took)
        shuffle.shuffle(order)  # no converter always follows the same one
    for c in converters:
        if c.ours and not results[c.name]["error"]:
            results[c.name]["peak_kb"] = peak_kilobytes(c.argv(path, outputs[c.name]))
    reference = None
    ours = results[converters[0].name]
    if not ours["error"]:
        reference = pixels_of(outputs[converters[0].name])
    for c in converters:
        r = results[c.name]
        if r["error"]:
            continue
        out = outputs[c.name]
        r["size"] = os.path.getsize(out)
        r["median"] = statistics.median(r["times"])
        r["min"], r["max"] = min(r["times"]), max(r["times"])
        r["same_pixels"] = reference is not None and pixels_of(out) == reference
        if c.ours and c.output == "png":
            r["pngcheck"] = pngcheck_says(out)
        os.remove(out)
    return results


def level_sizes(tool, path, scratch):
    """Bytes of tarnpcx's PNG at each level, 1 to 9."""
    sizes = []
    out = os.path.join(scratch, "level.png")
    for level in range(1, 10):
        if os.path.exists(out):
            os.remove(out)
        done = subprocess.run([tool, "convert", "-f", "--level", str(level), path, out], capture_output=True)
        sizes.append(os.path.getsize(out) if done.returncode == 0 else None)
    if os.path.exists(out):
        os.remove(out)
    return sizes


def level_table(tables, peer_names):
    lines = ["", "## Size by level (MB), against each peer's default", "",
             "| file | " + " | ".join("%d" % l for l in range(1, 10)) + " | " + " | ".join(peer_names) +
             " | default / Pillow | 9 / smallest peer |",
             "|---|" + "---:|" * (9 + len(peer_names) + 2)]
    mb = lambda v: "%.3f" % (v / 1e6) if v else "-"
    for label, (levels, peers_sizes) in tables.items():
        pillow = peers_sizes.get("Pillow")
        known = [v for v in peers_sizes.values() if v]
        default = levels[1]
        lines.append("| %s | %s | %s | %s | %s |" % (
            label, " | ".join(mb(v) for v in levels), " | ".join(mb(peers_sizes.get(n)) for n in peer_names),
            "%.3f" % (default / pillow) if pillow and default else "-",
            "%.3f" % (levels[8] / min(known)) if known and levels[8] else "-"))
    print("\n".join(lines))


def report(label, converters, results):
    lines = ["", "### " + label, "",
             "| converter | median s | min-max s | size bytes | size / Pillow | peer best / this | pixels |",
             "|---|---:|---:|---:|---:|---:|---|"]
    summary = {}
    for output in ("png", "ppm"):
        mine = [c for c in converters if c.output == output and c.ours]
        others = [c for c in converters if c.output == output and not c.ours]
        done = [c for c in others if not results[c.name]["error"]]
        fastest = min((results[c.name]["median"] for c in done), default=None)
        pillow = results.get("Pillow", {})
        # Pillow's default output is the yardstick for size; where Pillow
        # cannot read the file, the smallest peer's output stands in.
        if output == "png":
            ref_size = pillow.get("size") or min((results[c.name]["size"] for c in done), default=None)
        else:
            ref_size = None
        for c in mine + others:
            r = results[c.name]
            if r["error"]:
                lines.append("| %s | failed: %s | | | | | |" % (c.name, r["error"][:80]))
                continue
            size_ratio = "%.3f" % (r["size"] / ref_size) if ref_size else ""
            speed = "%.1f" % (fastest / r["median"]) if fastest else ""
            check = "same" if r["same_pixels"] else "DIFFERENT"
            if r.get("pngcheck"):
                check += "; pngcheck: " + r["pngcheck"]
            lines.append("| %s | %.3f | %.3f-%.3f | %d | %s | %s | %s |" % (
                c.name, r["median"], r["min"], r["max"], r["size"], size_ratio, speed, check))
            if c.ours:
                summary[c.name] = {"median": r["median"], "speedup": fastest / r["median"] if fastest else None,
                                   "size_ratio": r["size"] / ref_size if ref_size else None,
                                   "same_pixels": r["same_pixels"], "peak_kb": r["peak_kb"]}
    print("\n".join(lines))
    return summary


def conditions():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "")
    except OSError:
        pass
    return "%s, %d cores (%s), load average %s" % (
        time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.cpu_count() or 0, model,
        " ".join("%.1f" % v for v in os.getloadavg()))


def main():
    ensure_pillow()
    import PIL
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Times PCX to PNG/PPM conversion against peers.")
    ap.add_argument("--build", default=os.path.join(here, "..", "build-bench"), help="build tree with bench on")
    ap.add_argument("--tool", help="tarnpcx (default: BUILD/tools/tarnpcx/tarnpcx)")
    ap.add_argument("--baseline-tool", help="an earlier tarnpcx to time beside it (finding its own module)")
    ap.add_argument("--writer", help="tarnpcx_large_decode (default: BUILD/bench/tarnpcx_large_decode)")
    ap.add_argument("--side", type=int, default=4096, help="synthetic images are SIDE x SIDE")
    ap.add_argument("--runs", type=int, default=5, help="timed runs of each converter per file")
    ap.add_argument("--kinds", default=",".join(KINDS), help="synthetic kinds, comma-separated")
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus", "real"))
    ap.add_argument("--real", default=",".join(REAL_FILES), help="corpus files, comma-separated ('' for none)")
    ap.add_argument("--magick-kinds", default=",".join(MAGICK_KINDS),
                    help="pictures ImageMagick renders, comma-separated ('' for none)")
    ap.add_argument("--levels", action="store_true", help="also tabulate tarnpcx's size at every level")
    ap.add_argument("--json", help="also write the figures here")
    args = ap.parse_args()
    tool = args.tool or os.path.join(args.build, "tools", "tarnpcx", "tarnpcx")
    writer = args.writer or os.path.join(args.build, "bench", "tarnpcx_large_decode")
    for needed in [tool, writer] + ([args.baseline_tool] if args.baseline_tool else []):
        if not os.access(needed, os.X_OK):
            sys.exit("convert_bench: %s is missing; build with -DTARNPCX_BUILD_BENCH=ON" % needed)

    notes = []
    converters = peers(tool, sys.executable, notes)
    scratch = tempfile.mkdtemp(prefix="tarnpcx-convert-bench.")
    try:
        files = []
        for kind in [k for k in args.kinds.split(",") if k]:
            path = os.path.join(scratch, kind + ".pcx")
            write_synthetic(writer, path, args.side, kind)
            files.append(("%s %dx%d" % (kind, args.side, args.side), path))
        magick = shutil.which("convert")
        for kind in [k for k in args.magick_kinds.split(",") if k]:
            path = os.path.join(scratch, kind + ".pcx")
            made = magick and subprocess.run(
                [magick, "-size", "%dx%d" % (args.side, args.side)] + MAGICK_KINDS[kind] + ["-type", "TrueColor", path],
                capture_output=True).returncode == 0
            if made:
                files.append(("%s %dx%d" % (kind, args.side, args.side), path))
            else:
                notes.append("ImageMagick could not render %s: left out" % kind)
        if os.path.isdir(args.corpus):
            for name in [n for n in args.real.split(",") if n]:
                if os.path.exists(os.path.join(args.corpus, name)):
                    files.append((name, os.path.join(args.corpus, name)))
        else:
            notes.append("no corpus at %s: real files skipped" % args.corpus)
        if tool_writes_ppm(tool, files[0][1], scratch):
            converters.insert(2, Converter("tarnpcx PPM", "ppm", lambda i, o: [tool, "convert", "-f", i, o], ours=True))
        else:
            notes.append("tarnpcx does not write PPM yet: PPM timed for pcxtoppm only")
        baseline = args.baseline_tool
        if baseline:
            converters += tarnpcx_converters(baseline, "old ")
            if tool_writes_ppm(baseline, files[0][1], scratch):
                converters.append(Converter("old tarnpcx PPM", "ppm",
                                            lambda i, o: [baseline, "convert", "-f", i, o], ours=True))

        print("# PCX conversion, whole process, median of %d runs" % args.runs)
        print()
        print("Before: " + conditions())
        print("Pillow %s; tool %s" % (PIL.__version__, tool) + ("; old tool %s" % baseline if baseline else ""))
        for note in notes:
            print("Note: " + note)
        figures = {}
        tables = {}
        peer_names = [c.name for c in converters if c.output == "png" and not c.ours]
        for label, path in files:
            results = bench_file(path, label.split()[0], converters, args.runs, scratch)
            figures[label] = {"results": results, "ours": report(label, converters, results)}
            if args.levels:
                levels = level_sizes(tool, path, scratch)
                figures[label]["levels"] = levels
                tables[label] = (levels, {n: results[n].get("size") for n in peer_names})
        print()
        print("After: " + conditions())
        print()
        print("| file | tarnpcx vs fastest peer | size / Pillow | -j 1 vs fastest peer | size / Pillow |"
              " PPM vs pcxtoppm | peak kB | peak kB -j 1 | peak kB PPM |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for label, entry in figures.items():
            a = entry["ours"].get("tarnpcx", {})
            b = entry["ours"].get("tarnpcx -j 1", {})
            p = entry["ours"].get("tarnpcx PPM", {})
            fmt = lambda v, f: (f % v) if v is not None else "-"
            print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                label, fmt(a.get("speedup"), "%.1fx"), fmt(a.get("size_ratio"), "%.3f"),
                fmt(b.get("speedup"), "%.1fx"), fmt(b.get("size_ratio"), "%.3f"), fmt(p.get("speedup"), "%.1fx"),
                a.get("peak_kb", "-"), b.get("peak_kb", "-"), p.get("peak_kb", "-")))
        if baseline:
            print()
            print("| file | old / new time | -j 1 old / new | PPM old / new | peak kB old / new |"
                  " -j 1 peak kB old / new | PPM peak kB old / new |")
            print("|---|---:|---:|---:|---:|---:|---:|")
            for label, entry in figures.items():
                ours = entry["ours"]
                cells = []
                for key in ("median", "peak_kb"):
                    for mode in ("tarnpcx", "tarnpcx -j 1", "tarnpcx PPM"):
                        old, new = ours.get("old " + mode, {}).get(key), ours.get(mode, {}).get(key)
                        if key == "median":
                            cells.append("%.2f" % (old / new) if old and new else "-")
                        else:
                            cells.append("%s / %s" % (old, new) if old is not None and new is not None else "-")
                print("| %s | %s |" % (label, " | ".join(cells)))
        if args.levels:
            level_table(tables, peer_names)
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"conditions": conditions(), "notes": notes, "files": figures}, f, indent=1)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
