#!/usr/bin/env python3
"""The disk-image rows of the benchmark: kavro cataloguing folders of 250,
500 and 1,000 2HD images and a 2 GB HDI, against mtools extracting the raw
and FDI images of the 1,000 (mcopy -s) and against the I/O floor that reads
the same sectors (image_floor). Writes its section of bench/RESULTS.md
between the image markers, leaving the rest of the file as it is.

usage: measure_images.py BUILD_DIR DATA_DIR RESULTS.md
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_md
import workers

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
BEGIN, END = "<!-- disk images: begin -->", "<!-- disk images: end -->"


def wall(cmd, cwd=None):
    start = time.perf_counter()
    subprocess.run(cmd, shell=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def median(cmd, rounds=ROUNDS, cwd=None):
    wall(cmd, cwd)  # warm-up: the images in the page cache
    return statistics.median(wall(cmd, cwd) for _ in range(rounds))


def peak_rss_kib(cmd, cwd=None):
    out = subprocess.run("/usr/bin/time -v sh -c %s" % shlex_quote(cmd + " 2>/dev/null"), shell=True, cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode("utf-8", "replace")
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", out)
    return int(m.group(1)) if m else None


def shlex_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def verdict(ok):
    return "yes" if ok else "**no**"


def mcopy_all(listing, out):
    lines = [l.split() for l in open(listing)]
    script = os.path.join(out, "mcopy.sh")
    with open(script, "w") as f:
        for i, (path, offset) in enumerate(lines):
            f.write("mkdir -p %s/%d && mcopy -s -n -Q -i '%s@@%s' '::*' %s/%d/\n" % (out, i, path, offset, out, i))
    return "sh " + script, len(lines)


def main():
    build, data, results = (os.path.abspath(p) for p in sys.argv[1:4])
    kavro = os.path.join(build, "kavro")
    floor = os.path.join(build, "image_floor")
    rows = []
    times = {}
    for n in (250, 500, 1000):
        folder = os.path.join(data, "images%d" % n)
        times[n] = median("%s -F2 '*.*' > /dev/null" % kavro, cwd=folder)
        times["floor%d" % n] = median("%s %s" % (floor, os.path.join(data, "floor%d.txt" % n)))
    scratch = tempfile.mkdtemp(prefix="mcopy-", dir=data)
    cmd, mcopied = mcopy_all(os.path.join(data, "mcopy1000.txt"), scratch)
    mcopy_times = []
    for _ in range(max(2, ROUNDS // 2)):
        shutil.rmtree(scratch)
        os.makedirs(scratch)
        cmd, mcopied = mcopy_all(os.path.join(data, "mcopy1000.txt"), scratch)
        mcopy_times.append(wall(cmd))
    shutil.rmtree(scratch)
    mcopy_time = statistics.median(mcopy_times)
    hdi = os.path.join(data, "hdi")
    times["hdi"] = median("%s -F2 '*.*' > /dev/null" % kavro, cwd=hdi)
    times["floor_hdi"] = median("%s %s" % (floor, os.path.join(data, "floor_hdi.txt")))
    rss1000 = max(peak_rss_kib("%s -F2 '*.*' > /dev/null" % kavro, cwd=os.path.join(data, "images1000")) or 0
                  for _ in range(2))
    rss250 = max(peak_rss_kib("%s -F2 '*.*' > /dev/null" % kavro, cwd=os.path.join(data, "images250")) or 0
                 for _ in range(2))
    rss_hdi = max(peak_rss_kib("%s -F2 '*.*' > /dev/null" % kavro, cwd=hdi) or 0 for _ in range(2))
    listed = subprocess.run("%s -F2 '*.*' 2>/dev/null | wc -l" % kavro, shell=True,
                            cwd=os.path.join(data, "images1000"), stdout=subprocess.PIPE, text=True).stdout.strip()
    listed_hdi = subprocess.run("%s -F2 '*.*' 2>/dev/null | wc -l" % kavro, shell=True, cwd=hdi,
                                stdout=subprocess.PIPE, text=True).stdout.strip()

    r_mcopy = times[1000] / mcopy_time
    rows.append(("catalogue 1,000 images vs mcopy -s of their %d HDM and FDI" % mcopied, "%.3f" % r_mcopy, "<= 0.1",
                 verdict(r_mcopy <= 0.1)))
    for n in (250, 500, 1000):
        r = times[n] / times["floor%d" % n]
        rows.append(("catalogue %d images vs I/O floor" % n, "%.2f" % r, "<= 2", verdict(r <= 2)))
    for a, b in ((250, 500), (500, 1000)):
        g = times[b] / times[a]
        rows.append(("catalogue growth %d -> %d images" % (a, b), "%.2f" % g, "<= 2.2", verdict(g <= 2.2)))
    r_hdi = times["hdi"] / times["floor_hdi"]
    rows.append(("catalogue 2 GB HDI vs I/O floor", "%.2f" % r_hdi, "<= 2", verdict(r_hdi <= 2)))
    # 5 MiB and 1.5 MiB for each of kavro's default workers (none before -j).
    rss_limit = 5120 + (1536 * workers.default_workers() if workers.has_jobs(kavro) else 0)
    rows.append(("peak RSS 1,000 images / 250 images / 2 GB HDI (default workers)",
                 "%d / %d / %d KiB" % (rss1000, rss250, rss_hdi),
                 "<= %d KiB" % rss_limit, verdict(max(rss1000, rss250, rss_hdi) <= rss_limit)))
    # Once kavro has -j: the 1,000 images with -j 1 and -j 4 and their floor,
    # interleaved in one group.
    if workers.has_jobs(kavro):
        four = workers.TARGET_WORKERS
        folder = os.path.join(data, "images1000")
        group = ["%s -j 1 -F2 '*.*' > /dev/null" % kavro, "%s -j %d -F2 '*.*' > /dev/null" % (kavro, four),
                 "%s %s" % (floor, os.path.join(data, "floor1000.txt"))]
        for cmd in group:
            wall(cmd, folder)
        runs = [[] for _ in group]
        for _ in range(ROUNDS):
            for r, cmd in zip(runs, group):
                r.append(wall(cmd, folder))
        t1, t4, tf = (statistics.median(r) for r in runs)
        times["j1"], times["j4"] = t1, t4
        rows.append(("catalogue 1,000 images, -j 4 vs mcopy -s", "%.3f" % (t4 / mcopy_time), "<= 0.03",
                     verdict(t4 / mcopy_time <= 0.03)))
        rows.append(("catalogue 1,000 images, -j 4 vs serial I/O floor", "%.2f" % (t4 / tf), "<= 1.0",
                     verdict(t4 / tf <= 1.0)))
        rows.append(("catalogue 1,000 images, -j 1 / -j 4", "%.2f" % (t1 / t4), ">= 3", verdict(t1 / t4 >= 3)))
    else:
        rows.append(("catalogue 1,000 images, -j 4 vs mcopy -s / vs I/O floor", "—", "<= 0.03 / <= 1.0",
                     "not measured (this build has no -j)"))

    ms = lambda t: "%.1f ms" % (t * 1000)
    text = [BEGIN, "## Disk images", "",
            "Written by `bench/measure_images.py` (%s, commit %s) over the images of `bench/make_images.py`: "
            "1,000 2HD floppies (HDM, FDI, D88 and NFD r0 in turn, 1.2 GB, about 20 music files each) and a "
            "sparse 2 GB HDI with one FAT16 partition of 32 KiB clusters and 200 music files. Times are medians "
            "of %d rounds after a warm-up run (the images in the page cache); mcopy is the median of %d rounds "
            "of one `mcopy -s -n -Q -i IMAGE@@OFFSET '::*' DIR/` per HDM and FDI image. The I/O floor "
            "(`bench/image_floor.cpp`) opens each image and reads what a cataloguer must: the first 4 KiB, the "
            "containers' tables (a D88's sector headers lie between its sectors: the whole file), the boot "
            "sector, FAT, root and folder sectors and the first 4 KiB of every file." % (
                time.strftime("%Y-%m-%d"), subprocess.run("git rev-parse --short HEAD", shell=True,
                                                           capture_output=True, text=True).stdout.strip(),
                ROUNDS, len(mcopy_times)),
            "", "| measure | measured | target | met |", "|---|---|---|---|"]
    text += ["| %s | %s | %s | %s |" % row for row in rows]
    text += ["", "| run | kavro | I/O floor | listing lines |", "|---|---|---|---|"]
    for n in (250, 500, 1000):
        text.append("| %d images | %s | %s | %s |" % (n, ms(times[n]), ms(times["floor%d" % n]),
                                                     listed if n == 1000 else ""))
    text.append("| 2 GB HDI | %s | %s | %s |" % (ms(times["hdi"]), ms(times["floor_hdi"]), listed_hdi))
    for key, label in (("j1", "1000 images, -j 1"), ("j4", "1000 images, -j %d" % workers.TARGET_WORKERS)):
        if key in times:
            text.append("| %s | %s | | |" % (label, ms(times[key])))
    text.append("| mcopy -s, %d images | %s | | |" % (mcopied, ms(mcopy_time)))
    text += ["", END]
    section = "\n".join(text) + "\n"
    results_md.write_between_marks(results, BEGIN, END, section)
    print(section)


if __name__ == "__main__":
    main()
