#!/usr/bin/env python3
"""Runs the example host on PCX files and checks what it reports against the
files' own headers and the package version.

    check-example-host.py --version 7.0.0 [--runner wine64] HOST [FILE.pcx ...]

With no files it writes a small 8-bit file of its own into --fixture-dir.
"""
import argparse
import os
import struct
import subprocess
import sys


def header_size(path):
    with open(path, "rb") as f:
        header = f.read(128)
    xmin, ymin, xmax, ymax = struct.unpack_from("<4H", header, 4)
    return xmax - xmin + 1, ymax - ymin + 1


def run_length(row):
    out = bytearray()
    i = 0
    while i < len(row):
        run = 1
        while i + run < len(row) and row[i + run] == row[i] and run < 63:
            run += 1
        if run > 1 or row[i] >= 0xC0:
            out.append(0xC0 | run)
        out.append(row[i])
        i += run
    return bytes(out)


def write_fixture(path, width=5, height=3):
    """8-bit indexed, one plane, with the 256-colour trailer; a run and
    values that need the count prefix on their own."""
    stride = width + (width & 1)
    header = bytearray(128)
    header[0:4] = b"\x0a\x05\x01\x08"
    struct.pack_into("<6H", header, 4, 0, 0, width - 1, height - 1, 72, 72)
    header[65] = 1
    struct.pack_into("<2H", header, 66, stride, 1)
    rows = b"".join(run_length(bytes((200 + x * y) % 256 if y else 7 for x in range(stride)))
                    for y in range(height))
    palette = bytes(value for i in range(256) for value in (i, 255 - i, i // 2))
    with open(path, "wb") as f:
        f.write(bytes(header) + rows + b"\x0c" + palette)


def check(command, path, version):
    width, height = header_size(path)
    result = subprocess.run(command + [path], capture_output=True, text=True, timeout=120)
    expected = [
        "service: TARN Image File Service",
        "reader:  TARN Image File Reader",
        "format:  PCX (ZSoft PC Paintbrush Reader)",
        f"notice:  tarnpcxrd {version} ",
        f"size:    {width} x {height},",
        f"rows:    {height} of {height} decoded",
    ]
    missing = [line for line in expected if line not in result.stdout]
    if result.returncode != 0 or missing:
        sys.stderr.write(f"FAIL {path}: exit {result.returncode}, missing {missing}\n"
                         f"--- stdout\n{result.stdout}--- stderr\n{result.stderr}")
        return False
    print(f"ok  {os.path.basename(path)}  {width} x {height}")
    return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--runner", default="")
    parser.add_argument("--fixture-dir", default=".")
    parser.add_argument("host")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args()
    files = args.files
    if not files:
        files = [os.path.join(args.fixture_dir, "example-host-fixture.pcx")]
        write_fixture(files[0])
    command = args.runner.split() + [args.host]
    results = [check(command, path, args.version) for path in files]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
