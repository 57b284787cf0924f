#!/usr/bin/env python3
"""The scan of DOS programs for a self-extractor's first header: its cost
must grow linearly with the candidates a stub holds.

Each set is a folder of DOS programs ("MZ") whose stubs hold, past their
first 2048 bytes, a level-2 method text every 11 bytes: 750, 1,500, 3,000
and 5,800 candidates (the last fills the 64 KiB that the scan reads), each
claiming a header of 65,520 bytes and a next header past the end of the
file: the shape that once had each candidate's whole header read for its
CRC. None is an archive: kavro lists nothing. (The unit test of the scan
also counts the bytes read where every candidate passes the cheap tests
and only the budget of the proofs bounds them.)

Used by measure.py; run alone it measures these folders only and prints
the rows for RESULTS.md:

    python3 bench/stub_scan.py BUILD_DIR DATA_DIR
"""
import os, sys

from lowercase_walk import GROWTH_LIMIT, curve, curve_section, growth_rows

CANDIDATES = (750, 1500, 3000, 5800)
FILES = 200
PERIOD = bytes([0x2D, 0x6C, 0x68, 0x35, 0x2D, 0, 0, 2, 0, 0xF0, 0xFF])  # "-lh5-", level 2, 65,520 bytes
FIRST = 2050


def program(candidates):
    size = FIRST + candidates * len(PERIOD)
    stub = bytearray(b"MZ" + b"x" * (FIRST - 2))
    stub += PERIOD * candidates
    for i in range(FIRST + 8, size, len(PERIOD)):
        stub[i] = 0x7F  # a packed size of 2 GiB
    return bytes(stub)


def make_sets(data):
    made = []
    for n in CANDIDATES:
        folder = os.path.join(data, "stubscan%d" % n)
        if not os.path.isdir(folder):
            part = folder + ".part"
            os.makedirs(part, exist_ok=True)
            for i in range(FILES):
                with open(os.path.join(part, "PROG%03d.EXE" % i), "wb") as f:
                    f.write(program(n))
            os.rename(part, folder)
        made.append((n, folder))
    return made


def measure(kavro, data, rounds):
    """[(candidates, entries listed, median seconds)] for the sets."""
    return curve(make_sets(data), lambda folder: [kavro, "-F2", folder + "/*.*"], "stub scan %d candidates", rounds)


def target_rows(results):
    return growth_rows(results, "self-extractor scan growth %d -> %d candidates", lambda n, e: e == 0,
                       "taken for archives")


def section(results):
    return curve_section("## Self-extractor scan",
                         "`kavro -F2 'SET/*.*'` over %d DOS programs, each holding the candidates of its row past "
                         "its first 2048 bytes (a level-2 method text every 11 bytes, each claiming a header of "
                         "65,520 bytes)." % FILES, "candidates per file", results)


if __name__ == "__main__":
    build, data = sys.argv[1], sys.argv[2]
    results = measure(os.path.join(build, "kavro"), data, int(os.environ.get("BENCH_ROUNDS", "5")))
    print("\n".join(section(results)))
    for row in target_rows(results):
        print("| %s |" % " | ".join(row))
