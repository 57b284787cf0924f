#!/usr/bin/env python3
"""The real-size row of the benchmark: kavro over a collection whose music
and archives must be read whole (bench/make_real_tree.py: 20,000 files, a
tenth of them LHA archives of many songs, about 300 MB), with its default
workers and with -j 1, against reading every byte of the tree once
(`find -exec cat {} + > /dev/null`), in one interleaved group. Writes its
section of RESULTS.md between the markers, leaving the rest as it is.

usage: real_tree.py BUILD_DIR REAL_DIR RESULTS.md
"""
import os, re, statistics, subprocess, sys, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_md
import workers

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
BEGIN, END = "<!-- real-size tree: begin -->", "<!-- real-size tree: end -->"
NO_SLOWER = 1.0     # default workers / find -exec cat
SCALING = 3.0       # -j 1 / default workers


def wall(cmd):
    t0 = time.perf_counter()
    rc = subprocess.run(cmd, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - t0, rc


def peak_rss_kib(cmd):
    err = subprocess.run("/usr/bin/time -v sh -c '%s' 2>&1 >/dev/null | cat" % cmd.replace("'", "'\\''"),
                         shell=True, stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", err)
    return int(m.group(1)) if m else 0


def verdict(ok):
    return "yes" if ok else "**no**"


def main():
    build, real, results = (os.path.abspath(p) for p in sys.argv[1:4])
    kavro = os.path.join(build, "kavro")
    tree = os.path.join(real, "tree")
    listing = "%s -S -F2 '%s/*.*' > /dev/null" % (kavro, tree)
    commands = [("kavro", listing)]
    if workers.has_jobs(kavro):
        commands.append(("kavro -j 1", listing.replace(kavro, kavro + " -j 1", 1)))
    commands.append(("find -exec cat", "find '%s' -type f -exec cat {} + > /dev/null" % tree))
    for _, cmd in commands:
        wall(cmd)  # warm-up: the tree in the page cache
    times = {label: [] for label, _ in commands}
    codes = {label: set() for label, _ in commands}
    for _ in range(ROUNDS):
        for label, cmd in commands:
            t, rc = wall(cmd)
            times[label].append(t)
            codes[label].add(rc)
    med = {label: statistics.median(t) for label, t in times.items()}
    rss = peak_rss_kib(listing)
    entries = subprocess.run("%s -S -F2 '%s/*.*' 2>/dev/null | wc -l" % (kavro, tree), shell=True,
                             stdout=subprocess.PIPE, text=True).stdout.strip()
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(tree) for f in fs)
    files = sum(len(fs) for _, _, fs in os.walk(tree))

    rows = []
    r = med["kavro"] / med["find -exec cat"]
    label = "default workers" if len(commands) == 3 else "serial: this build has no -j"
    rows.append(("real-size tree, kavro (%s) vs find -exec cat" % label, "%.2f" % r, "<= %.1f" % NO_SLOWER,
                 verdict(r <= NO_SLOWER)))
    if "kavro -j 1" in med:
        s = med["kavro -j 1"] / med["kavro"]
        rows.append(("real-size tree, -j 1 / default workers", "%.2f" % s, ">= %.1f" % SCALING, verdict(s >= SCALING)))
    else:
        rows.append(("real-size tree, -j 1 / default workers", "—", ">= %.1f" % SCALING, "not measured (no -j)"))

    ms = lambda t: "%.1f ms" % (t * 1000)
    commit = subprocess.run("git rev-parse --short HEAD", shell=True, capture_output=True, text=True).stdout.strip()
    text = [BEGIN, "## A collection of real size", "",
            "Written by `bench/real_tree.py` (%s, commit %s) over the tree of `bench/make_real_tree.py`: %d files "
            "in nested folders, %.0f MB, a tenth of them LHA archives of 8 to 32 songs each (-lh5-, some -lh6- "
            "and -lh7-), the rest music files of every format of `mkmusic.py`. `kavro -S -F2 'TREE/*.*'` with "
            "its default workers and with `-j 1` (once kavro has -j) against `find TREE -type f -exec cat {} + "
            "> /dev/null`, which reads every byte once; medians of %d interleaved rounds after a warm-up run "
            "of each (the tree in the page cache)." % (time.strftime("%Y-%m-%d"), commit, files, size / 1e6, ROUNDS),
            "", "| measure | measured | target | met |", "|---|---|---|---|"]
    text += ["| %s | %s | %s | %s |" % row for row in rows]
    text += ["", "| run | time | exit | listing lines | peak RSS |", "|---|---|---|---|---|"]
    for label, _ in commands:
        text.append("| %s | %s | %s | %s | %s |" % (label, ms(med[label]), ",".join(map(str, sorted(codes[label]))),
                                                    entries if label == "kavro" else "",
                                                    "%d KiB" % rss if label == "kavro" else ""))
    text += ["", END]
    section = "\n".join(text) + "\n"
    results_md.write_between_marks(results, BEGIN, END, section)
    print(section)


if __name__ == "__main__":
    main()
