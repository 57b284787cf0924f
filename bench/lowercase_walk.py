#!/usr/bin/env python3
"""The walk over lower-case names in nested folders: its cost must grow
linearly with the number of files, whatever their case and nesting.

Each tree is a chain of folders, every folder holding 5,000 lower-case MIDI
files and, sorting before them, the next folder of the chain ("a"): the
shape that made every lookup after a subfolder read its folder again. The
trees hold 10,000, 20,000 and 40,000 files (2, 4 and 8 folders).

Used by measure.py; run alone it measures these trees only and prints the
rows for RESULTS.md:

    python3 bench/lowercase_walk.py BUILD_DIR DATA_DIR
"""
import os, statistics, subprocess, sys, time

PER_FOLDER = 5000
SIZES = (10000, 20000, 40000)
GROWTH_LIMIT = 2.2


def midi(title):
    track = b"\x00\xff\x03" + bytes([len(title)]) + title + b"\x00\xff\x2f\x00"
    return b"MThd\x00\x00\x00\x06\x00\x01\x00\x01\x01\xe0MTrk" + len(track).to_bytes(4, "big") + track


def make_tree(root, files):
    if os.path.isdir(root):
        return
    folder = root + ".part"
    top = folder
    for level in range(files // PER_FOLDER):
        os.makedirs(folder)
        for i in range(PER_FOLDER):
            with open(os.path.join(folder, "song%04d.mid" % i), "wb") as f:
                f.write(midi(b"level %d song %d" % (level, i)))
        folder = os.path.join(folder, "a")
    os.rename(top, root)


def trees(data):
    made = []
    for n in SIZES:
        root = os.path.join(data, "lower%dk" % (n // 1000))
        make_tree(root, n)
        made.append((n, root))
    return made


def median_wall(cmd, rounds):
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def measure(kavro, data, rounds):
    """[(files, entries listed, median seconds)] for the three trees."""
    results = []
    for n, root in trees(data):
        cmd = [kavro, "-S", "-F2", root + "/*.*"]
        entries = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.count(b"\n")
        results.append((n, entries, median_wall(cmd, rounds)))
        sys.stderr.write("  lower-case %d files %.3f s\n" % (n, results[-1][2]))
    return results


def target_rows(results):
    rows = []
    for (n0, e0, t0), (n1, e1, t1) in zip(results, results[1:]):
        g = t1 / t0
        sound = e0 == n0 and e1 == n1
        rows.append(("lower-case walk growth %d -> %d files" % (n0, n1), "%.2f" % g, "<= %.1f" % GROWTH_LIMIT,
                     ("yes" if g <= GROWTH_LIMIT else "**no**") if sound else "**no** (files missed)"))
    return rows


def section(results):
    out = ["", "## Walking lower-case names in nested folders", "",
           "`kavro -S -F2 'TREE/*.*'` over a chain of folders, each holding 5,000 lower-case MIDI files and, "
           "sorting before them, the next folder of the chain.", "",
           "| files | entries listed | kavro |", "|---|---|---|"]
    for n, entries, t in results:
        out.append("| %d | %d | %.1f ms |" % (n, entries, t * 1000))
    return out


if __name__ == "__main__":
    build, data = sys.argv[1], sys.argv[2]
    results = measure(os.path.join(build, "kavro"), data, int(os.environ.get("BENCH_ROUNDS", "5")))
    for row in target_rows(results):
        print("| %s | %s | %s | %s |" % row)
    print("\n".join(section(results)))
