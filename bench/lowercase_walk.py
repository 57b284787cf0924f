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


def curve(sets, command, what, rounds):
    """[(n, entries listed, median seconds)]: `command(folder)` over each
    (n, folder) of `sets`; `what` % n names a set in the progress lines."""
    results = []
    for n, folder in sets:
        cmd = command(folder)
        entries = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.count(b"\n")
        results.append((n, entries, median_wall(cmd, rounds)))
        sys.stderr.write("  %s %.3f s\n" % (what % n, results[-1][2]))
    return results


def growth_rows(results, what, sound, missed):
    """A target row per doubling: growth at most GROWTH_LIMIT, and
    `sound(n, entries)` of both ends, else `missed` says what went wrong."""
    rows = []
    for (n0, e0, t0), (n1, e1, t1) in zip(results, results[1:]):
        g = t1 / t0
        ok = sound(n0, e0) and sound(n1, e1)
        rows.append((what % (n0, n1), "%.2f" % g, "<= %.1f" % GROWTH_LIMIT,
                     ("yes" if g <= GROWTH_LIMIT else "**no**") if ok else "**no** (%s)" % missed))
    return rows


def measure(kavro, data, rounds):
    """[(files, entries listed, median seconds)] for the three trees."""
    return curve(trees(data), lambda root: [kavro, "-S", "-F2", root + "/*.*"], "lower-case %d files", rounds)


def target_rows(results):
    return growth_rows(results, "lower-case walk growth %d -> %d files", lambda n, e: e == n, "files missed")


def curve_section(heading, text, counted, results):
    """The lines of a curve's section: its heading and text, then a row per
    point of the curve (count, entries listed, time)."""
    out = ["", heading, "", text, "", "| %s | entries listed | kavro |" % counted, "|---|---|---|"]
    for n, entries, t in results:
        out.append("| %d | %d | %.1f ms |" % (n, entries, t * 1000))
    return out


def section(results):
    return curve_section("## Walking lower-case names in nested folders",
                         "`kavro -S -F2 'TREE/*.*'` over a chain of folders, each holding 5,000 lower-case MIDI "
                         "files and, sorting before them, the next folder of the chain.", "files", results)


if __name__ == "__main__":
    build, data = sys.argv[1], sys.argv[2]
    results = measure(os.path.join(build, "kavro"), data, int(os.environ.get("BENCH_ROUNDS", "5")))
    for row in target_rows(results):
        print("| %s | %s | %s | %s |" % row)
    print("\n".join(section(results)))
