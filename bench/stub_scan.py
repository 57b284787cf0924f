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

Run from bench/run.sh; alone it measures these folders and writes its
section of RESULTS.md:

    python3 bench/stub_scan.py BUILD_DIR DATA_DIR RESULTS
"""
import os, subprocess, sys, time

CANDIDATES = (750, 1500, 3000, 5800)
FILES = 200
GROWTH_LIMIT = 2.2
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
SECTION = "## Self-extractor scan"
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


def median_wall(cmd, rounds):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return min(times)


def measure(kavro, data, rounds):
    """[(candidates, entries listed, median seconds)] for the sets."""
    results = []
    for n, folder in make_sets(data):
        cmd = [kavro, "-F2", folder + "/*.*"]
        entries = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.count(b"\n")
        results.append((n, entries, median_wall(cmd, rounds)))
        sys.stderr.write("  stub scan %d candidates %.3f s\n" % (n, results[-1][2]))
    return results


def section(results):
    lines = [SECTION, "",
             "%d DOS programs per row, each holding the candidates of its row past its first 2048 bytes"
             " (a level-2 method text every 11 bytes); the fastest of %d runs." % (FILES, ROUNDS), "",
             "| candidates per file | seconds | growth | limit | result |", "|---|---|---|---|---|"]
    previous = None
    for n, entries, t in results:
        if previous is None:
            lines.append("| %d | %.3f | | | |" % (n, t))
        else:
            g = t / previous
            ok = g <= GROWTH_LIMIT and entries == 0
            lines.append("| %d | %.3f | %.2f | <= %.1f | %s |" % (n, t, g, GROWTH_LIMIT, "yes" if ok else "**no**"))
        previous = t
    return lines + [""]


def main():
    build, data, results = sys.argv[1:4]
    lines = section(measure(os.path.join(build, "kavro"), data, ROUNDS))
    text = open(results).read() if os.path.exists(results) else ""
    start = text.find(SECTION)
    if start >= 0:
        end = text.find("\n## ", start + len(SECTION))
        text = text[:start] + text[end + 1:] if end >= 0 else text[:start]
    text = text.rstrip("\n") + "\n\n" + "\n".join(lines)
    open(results, "w").write(text)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
