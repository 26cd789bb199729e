#!/usr/bin/env python3
"""Two builds of tarnpcx, the same conversions, byte for byte.

A change to the tool that is meant to leave its output alone (a new layout,
a new thread pool, streaming instead of buffering) is checked here: both
tools convert the same inputs with the same options, and every output file,
standard output, exit status and standard error message is compared. Any
difference is listed, and the exit status is 1.

Inputs: every synthetic kind of the benchmark (written by its
tarnpcx_large_decode, each large enough that its PNG rows pass 1 MiB and
its netpbm output spans several bands), the same kinds at widths 1, 7, 65,
131 and 4099, the samples, every file of the real corpus when it is there,
damaged files (cut short, a header with too few bytes per line, a size the
data does not hold) and DCX containers. Each is converted to PNG (default
level, 1, 6, 9), PBM, PGM, PPM, PNM, PAM and PCX, at -j 1 and the default, with
and without --recover, to a file and to standard output; the inputs made
here also from standard input, and everything once more as one batch (-o).
PNG and netpbm pictures the old tool writes from some of them are written
as PCX (in their own layout, in 24 bits, on the standard palette), one by
one and as a batch.
A case that differs is run again by both tools; where a tool's output
varies from run to run and one of them gives what the other gave, the case
is listed apart as varying and does not fail the check.

  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNPCX_BUILD_BENCH=ON && cmake --build build-bench
  python3 bench/compare_tools.py OLD_TARNPCX build-bench/tools/tarnpcx/tarnpcx

Each tool finds its module as it always does (beside it, or in the build
tree it was built in), or as --old-module / --new-module say.
"""

import argparse
import concurrent.futures
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from convert_bench import KINDS, write_synthetic  # noqa: E402

# Sides at which each kind's PNG rows pass 1 MiB, where the default level's
# fast path and its zlib retries take over from level 6 on every band.
BENCH_SIDES = {"photo8": 1100, "screenshot8": 1100, "photo24": 700, "dithered1": 3000,
               "planar4": 1500, "packed4": 1500, "packed2": 2100, "camera24": 700, "render24": 700,
               "scan24": 700}
ODD_WIDTHS = [1, 7, 65, 131, 4099]
ODD_HEIGHT = 33

PNG_LEVELS = [[], ["--level", "1"], ["--level", "6"], ["--level", "9"]]
NETPBM = ["pbm", "pgm", "ppm", "pnm", "pam"]
# (label, extension, options): every output the tool writes.
OUTPUTS = ([("png" + (" level " + o[1] if o else ""), "png", o) for o in PNG_LEVELS] +
           [(f, f, []) for f in NETPBM] + [("pcx", "pcx", [])])
# A picture is written as PCX only: in the layout its colours choose, in
# 24 bits, and mapped onto the standard palette.
PICTURE_OUTPUTS = [("pcx", "pcx", []), ("pcx 24bit", "pcx", ["--pcx-kind", "24bit"]),
                   ("pcx standard palette", "pcx", ["--palette", "standard"])]
# PNG and netpbm pictures, written from these inputs by the old tool.
PICTURES = [("photo8-1100", "png"), ("photo8-1100", "ppm"), ("screenshot8-1100", "png"),
            ("photo24-700", "png"), ("photo24-700", "pam"), ("dithered1-3000", "png"),
            ("dithered1-3000", "pbm"), ("packed2-2100", "png"), ("planar4-65x33", "png"),
            ("photo24-131x33", "ppm"), ("render24-4099x33", "png")]
THREADS = [("-j 1", ["-j", "1"]), ("default -j", [])]
RECOVER = [("", []), ("--recover", ["--recover"])]


class Input:
    def __init__(self, label, path, options=(), made=False, picture=False):
        self.label = label
        self.path = path
        self.options = list(options)  # such as --page 2
        self.made = made              # made here: also converted from standard input
        self.picture = picture        # PNG or netpbm, written as PCX only


def header_field(data, offset, value):
    data[offset] = value & 0xFF
    data[offset + 1] = (value >> 8) & 0xFF


def short_lines(source, target):
    """The file with one byte per line fewer than its width needs."""
    data = bytearray(open(source, "rb").read())
    width = (data[8] | data[9] << 8) - (data[4] | data[5] << 8) + 1
    needed = (width * data[3] + 7) // 8
    header_field(data, 66, needed - 1)
    open(target, "wb").write(bytes(data))


def cut(source, keep, target):
    data = open(source, "rb").read()
    open(target, "wb").write(data[:keep if keep >= 0 else len(data) + keep])


def dcx(pages, target):
    """A DCX container: its signature, the page offsets ending with 0 (room
    for 1023 of them), then the pages."""
    directory = 4 + 4 * 1024
    offsets, body = [], b""
    for page in pages:
        offsets.append(directory + len(body))
        body += open(page, "rb").read()
    head = bytes([0xB1, 0x68, 0xDE, 0x3A]) + b"".join(o.to_bytes(4, "little") for o in offsets)
    open(target, "wb").write(head.ljust(directory, b"\0") + body)


def make_inputs(writer, samples, corpus, folder):
    inputs = []

    def synthetic(name, size, kind):
        path = os.path.join(folder, name + ".pcx")
        write_synthetic(writer, path, size, kind)
        inputs.append(Input(name, path, made=True))
        return path

    for kind in KINDS:
        synthetic("%s-%d" % (kind, BENCH_SIDES[kind]), BENCH_SIDES[kind], kind)
        for width in ODD_WIDTHS:
            synthetic("%s-%dx%d" % (kind, width, ODD_HEIGHT), "%dx%d" % (width, ODD_HEIGHT), kind)
    synthetic("photo8-4500x300", "4500x300", "photo8")
    sample_files = sorted(n for n in os.listdir(samples) if n.endswith(".pcx"))
    for name in sample_files:
        inputs.append(Input("samples/" + name, os.path.join(samples, name)))

    def damaged(name, make, *args):
        path = os.path.join(folder, name)
        make(*args, path)
        inputs.append(Input(name, path, made=True))
        return path

    big8 = os.path.join(folder, "photo8-1100.pcx")
    big24 = os.path.join(folder, "photo24-700.pcx")
    mono = os.path.join(samples, "mono.pcx")
    indexed = os.path.join(samples, "indexed8.pcx")
    damaged("photo8-cut-60.pcx", cut, big8, os.path.getsize(big8) * 6 // 10)
    damaged("photo24-cut-half.pcx", cut, big24, os.path.getsize(big24) // 2)
    damaged("dithered1-cut-third.pcx", cut, os.path.join(folder, "dithered1-3000.pcx"),
            os.path.getsize(os.path.join(folder, "dithered1-3000.pcx")) // 3)
    damaged("indexed8-cut-in-palette.pcx", cut, indexed, -400)
    damaged("indexed8-no-palette.pcx", cut, indexed, -769)
    damaged("mono-cut-after-header.pcx", cut, mono, 138)
    damaged("photo8-header-only.pcx", cut, big8, 128)
    damaged("mono-cut-in-header.pcx", cut, mono, 60)
    for name in ("rgb24.pcx", "mono.pcx", "packed4.pcx", "planar4.pcx"):
        damaged("short-lines-" + name, short_lines, os.path.join(samples, name))
    # A small file that claims far more picture than it holds.
    claim = bytearray(open(mono, "rb").read())
    claim[3], claim[65] = 8, 1
    header_field(claim, 8, 2999)
    header_field(claim, 10, 1999)
    header_field(claim, 66, 3000)
    path = os.path.join(folder, "claims-3000x2000.pcx")
    open(path, "wb").write(bytes(claim))
    inputs.append(Input("claims-3000x2000.pcx", path, made=True))

    pages = [os.path.join(samples, n) for n in ("mono.pcx", "rgb24.pcx", "indexed8.pcx")]
    clean = damaged("three-pages.dcx", dcx, pages)
    inputs.append(Input("three-pages.dcx --page 2", clean, ["--page", "2"]))
    damaged("cut-page.dcx", dcx, [pages[0], os.path.join(folder, "indexed8-cut-in-palette.pcx"), pages[1]])

    if corpus and os.path.isdir(corpus):
        for name in sorted(n for n in os.listdir(corpus) if n.endswith(".pcx")):
            inputs.append(Input("corpus/" + name, os.path.join(corpus, name)))
    return inputs


class Tools:
    def __init__(self, old, new, old_module, new_module, scratch, reruns):
        self.tools = {"old": (old, old_module), "new": (new, new_module)}
        self.env = {k: v for k, v in os.environ.items() if k != "TARNPCX_MODULE"}
        self.scratch = scratch
        self.reruns = reruns

    def run(self, tag, number, args, stdin_path, sort_stderr):
        """One run in a folder of its own, named the same for both tools so
        that messages naming outputs match: exit status, standard output,
        standard error lines, and the files written."""
        tool, module = self.tools[tag]
        cwd = os.path.join(self.scratch, tag, str(number))
        os.makedirs(cwd)
        argv = [tool] + (["--module", module] if module else []) + args
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        try:
            done = subprocess.run(argv, cwd=cwd, env=self.env, stdin=stdin, capture_output=True, timeout=300)
        finally:
            if stdin_path:
                stdin.close()
        stderr = done.stderr.decode(errors="replace").splitlines()
        if sort_stderr:  # a batch on several threads reports in the order files finish
            stderr.sort()
        files = {}
        for root, _, names in os.walk(cwd):
            for name in names:
                full = os.path.join(root, name)
                with open(full, "rb") as f:
                    files[os.path.relpath(full, cwd)] = f.read()
        shutil.rmtree(cwd)
        return done.returncode, done.stdout, stderr, files

    def run_both(self, number, args, stdin_path=None, sort_stderr=False):
        """Both tools on one case: the differences as lines (none when they
        agree), the tools that varied from run to run once one of them gave
        what the other had given (the difference is then chance), the old
        tool's exit status and the bytes it wrote."""
        old = self.run("old", number, args, stdin_path, sort_stderr)
        new = self.run("new", number, args, stdin_path, sort_stderr)
        found = differences(old, new)
        unstable = []
        if found and self.reruns:
            # A tool whose output changes between runs of its own shows as a
            # difference by chance. Each runs again until one of them gives
            # what the other gave: then the difference is not the change's.
            seen = {"old": {signature(old)}, "new": {signature(new)}}
            for rerun in range(self.reruns):
                for tag in seen:
                    seen[tag].add(signature(self.run(tag, number, args, stdin_path, sort_stderr)))
                if seen["old"] & seen["new"]:
                    unstable = ["%s tool: %d different results" % (t, len(seen[t]))
                                for t in ("old", "new") if len(seen[t]) > 1]
                    break
                # The one that gave the rarer result mostly gives the other's
                # at once; both steady after a few runs is a real difference.
                if rerun >= 4 and len(seen["old"]) == len(seen["new"]) == 1:
                    break
        written = len(old[1]) + sum(len(b) for b in old[3].values())
        return found, unstable, old[0], written


def signature(result):
    code, out, err, files = result
    digest = hashlib.sha256(b"%d\0" % code + out + "\n".join(err).encode())
    for name in sorted(files):
        digest.update(name.encode() + b"\0" + files[name])
    return digest.hexdigest()


def first_difference(a, b):
    n = min(len(a), len(b))
    for i in range(0, n, 4096):
        if a[i:i + 4096] != b[i:i + 4096]:
            return next((j for j in range(i, min(i + 4096, n)) if a[j] != b[j]), n)
    return n


def compare_bytes(what, a, b):
    if a == b:
        return []
    return ["%s: %d bytes against %d, first difference at byte %d" % (what, len(a), len(b), first_difference(a, b))]


def differences(old, new):
    found = []
    if old[0] != new[0]:
        found.append("exit status %d against %d" % (old[0], new[0]))
    found += compare_bytes("standard output", old[1], new[1])
    if old[2] != new[2]:
        lines_old, lines_new = set(old[2]), set(new[2])
        found.append("stderr: old only %r; new only %r" % (sorted(lines_old - lines_new)[:3],
                                                           sorted(lines_new - lines_old)[:3]))
    for name in sorted(set(old[3]) | set(new[3])):
        if name not in new[3] or name not in old[3]:
            found.append("file %s written by the %s tool only" % (name, "old" if name in old[3] else "new"))
        else:
            found += compare_bytes("file " + name, old[3][name], new[3][name])
    return found


def add_pictures(tool, module, inputs, folder):
    """PICTURES, written by `tool` from the inputs made here."""
    made = {os.path.splitext(os.path.basename(i.path))[0]: i.path for i in inputs if i.made}
    for name, ext in PICTURES:
        if name not in made:
            continue
        path = os.path.join(folder, "%s-picture.%s" % (name, ext))
        subprocess.run([tool] + (["--module", module] if module else []) + ["convert", made[name], path],
                       check=True, capture_output=True)
        inputs.append(Input(os.path.basename(path), path, picture=True))


def cases(inputs):
    """(label, arguments, standard input, stderr sorted) for every run."""
    for item in inputs:
        for out_label, ext, out_opts in (PICTURE_OUTPUTS if item.picture else OUTPUTS):
            for j_label, j_opts in THREADS:
                for r_label, r_opts in RECOVER:
                    common = ["convert"] + j_opts + r_opts + out_opts + item.options
                    tail = " ".join(x for x in (out_label, j_label, r_label) if x)
                    yield ("%s -> %s file, %s" % (item.label, ext, tail),
                           common + [item.path, "out." + ext], None, False)
                    yield ("%s -> standard output %s, %s" % (item.label, ext, tail),
                           common + ["--format", ext, item.path, "-"], None, False)
                    if item.made and not item.options and (ext == "ppm" or out_label == "png"):
                        yield ("standard input %s -> %s file, %s" % (item.label, ext, tail),
                               common + ["-", "out." + ext], item.path, False)
    pictures = [i.path for i in inputs if i.picture]
    for j_label, j_opts in THREADS:
        yield ("batch of %d pictures -> pcx, %s" % (len(pictures), j_label),
               ["convert", "-q", "--format", "pcx", "-o", "out"] + j_opts + pictures, None, True)
    batch = [i.path for i in inputs if not i.options and not i.picture]
    for out_label, ext, out_opts in OUTPUTS:
        for j_label, j_opts in THREADS:
            for r_label, r_opts in RECOVER:
                tail = " ".join(x for x in (out_label, j_label, r_label) if x)
                yield ("batch of %d files -> %s, %s" % (len(batch), ext, tail),
                       ["convert", "-q", "--format", ext, "-o", "out"] + j_opts + r_opts + out_opts + batch,
                       None, True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description="Compares the outputs of two tarnpcx builds byte for byte.")
    ap.add_argument("old", help="the tarnpcx taken as the reference")
    ap.add_argument("new", help="the tarnpcx being checked")
    ap.add_argument("--old-module", help="the old tool's module (default: where the tool finds it)")
    ap.add_argument("--new-module", help="the new tool's module (default: where the tool finds it)")
    ap.add_argument("--writer", help="tarnpcx_large_decode (default: bench/ beside the new tool's build tree)")
    ap.add_argument("--samples", default=os.path.join(here, "..", "samples"))
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "shared", "corpus", "real"))
    ap.add_argument("--workers", type=int, default=4, help="conversions run at once (default 4)")
    ap.add_argument("--show", type=int, default=40, help="differences listed at most")
    ap.add_argument("--reruns", type=int, default=20,
                    help="runs of each tool again, at most, on a case that differs (default 20)")
    args = ap.parse_args()
    new_build = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(args.new))))
    writer = args.writer or os.path.join(new_build, "bench", "tarnpcx_large_decode")
    for needed in (args.old, args.new, writer):
        if not os.access(needed, os.X_OK):
            sys.exit("compare_tools: %s is missing (the writer needs -DTARNPCX_BUILD_BENCH=ON)" % needed)

    scratch = tempfile.mkdtemp(prefix="tarnpcx-compare.")
    try:
        folder = os.path.join(scratch, "inputs")
        os.makedirs(folder)
        inputs = make_inputs(writer, args.samples, args.corpus, folder)
        add_pictures(os.path.abspath(args.old), args.old_module, inputs, folder)
        if not any(i.label.startswith("corpus/") for i in inputs):
            print("Note: no corpus at %s: real files skipped" % args.corpus)
        tools = Tools(os.path.abspath(args.old), os.path.abspath(args.new),
                      args.old_module, args.new_module, scratch, args.reruns)
        differing, varying, runs, failed, compared = [], [], 0, 0, 0
        with concurrent.futures.ThreadPoolExecutor(args.workers) as pool:
            pending = {}
            for number, (label, argv, stdin_path, sort_stderr) in enumerate(cases(inputs)):
                pending[pool.submit(tools.run_both, number, argv, stdin_path, sort_stderr)] = label
            for future in concurrent.futures.as_completed(pending):
                found, unstable, status, written = future.result()
                runs += 1
                failed += status != 0
                compared += written
                if unstable:
                    varying.append((pending[future], found + unstable))
                elif found:
                    differing.append((pending[future], found + unstable))
        print("%d inputs, %d runs of each tool (%d of them exit non-zero), %.1f MB of output compared" % (
            len(inputs), runs, failed, compared / 1e6))
        for title, listed in (("VARIES", varying), ("DIFFERS", differing)):
            for label, found in sorted(listed)[:args.show]:
                print("%s: %s\n  %s" % (title, label, "\n  ".join(found)))
            if len(listed) > args.show:
                print("... and %d more" % (len(listed) - args.show))
        if varying:
            print("%d runs differ by chance: a tool's own output varies from run to run there" % len(varying))
        print("%d of %d runs differ" % (len(differing), runs) if differing else "no other difference")
        return 1 if differing else 0
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
