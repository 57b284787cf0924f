#!/usr/bin/env python3
"""Runs the benchmark's command pairs side by side and writes RESULTS.md.

usage: measure.py BUILD_DIR DATA_DIR RESULTS_MD

Every group of commands is warmed first (one untimed run of each, so that
both sides of a pair find the same page cache), then run in rounds, the
commands alternating within each round. A figure is the median wall time of
the whole process over the rounds; the peak resident set comes from
/usr/bin/time -v in separate runs, so that its own start does not add to
the timings. BENCH_ROUNDS sets the number of rounds (default 5; the short
decoding and laziness runs take twice as many).
"""
import hashlib, os, platform, re, shutil, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lowercase_walk
import stub_scan
import workers

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
# Decoding and laziness runs take a fraction of a second: twice the rounds,
# for steadier medians on a busy machine.
SHORT_ROUNDS = 2 * ROUNDS
RSS_RUNS = 2
RSS_LIMIT_KIB = 5 * 1024
RSS_PER_WORKER_KIB = 1536    # the catalogue tree: 5 MiB and 1.5 MiB a worker
SAME_RSS_SLACK = 0.05        # "the same" peak resident set: within 5 %

build, data, results = sys.argv[1], sys.argv[2], sys.argv[3]
# BENCH_ONLY names the groups to run (comma-separated: decoding, search,
# cataloguing, members, lowercase, stubscan, laziness); unset runs them all.
GROUPS = ("decoding", "search", "cataloguing", "members", "lowercase", "stubscan", "laziness")
ONLY = [g for g in os.environ.get("BENCH_ONLY", "").split(",") if g] or list(GROUPS)


def wanted(group):
    return group in ONLY
KAVRO = os.path.join(build, "kavro")
LZHDUMP = os.path.join(build, "lzhdump")
FLOOR = os.path.join(build, "io_floor")
DEVNULL = subprocess.DEVNULL
# The -j values measured (none while kavro has no -j) and the threads of the
# parallel floors: as many as the workers of each parallel run.
JOBS = workers.worker_counts(KAVRO)
FLOOR_THREADS = sorted({workers.TARGET_WORKERS, workers.default_workers()} - {1})


def wall(cmd):
    t0 = time.perf_counter()
    rc = subprocess.run(cmd, stdout=DEVNULL, stderr=DEVNULL).returncode
    return time.perf_counter() - t0, rc


def peak_rss_kib(cmd):
    out = subprocess.run(["/usr/bin/time", "-v"] + cmd, stdout=DEVNULL,
                         stderr=subprocess.PIPE).stderr.decode("utf-8", "replace")
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", out)
    return int(m.group(1)) if m else None


class Figure:
    def __init__(self, label, cmd, ours):
        self.label, self.cmd, self.ours = label, cmd, ours
        self.times, self.codes, self.rss = [], set(), None

    @property
    def workers(self):
        """The workers of this run: -j N, kavro's default without it, none
        for lzhdump."""
        if self.cmd[0] != KAVRO:
            return 0
        if "-j" in self.cmd:
            return int(self.cmd[self.cmd.index("-j") + 1])
        return workers.default_workers() if JOBS else 1

    @property
    def rss_limit(self):
        return RSS_LIMIT_KIB + RSS_PER_WORKER_KIB * self.workers

    @property
    def median(self):
        return statistics.median(self.times)


def run_group(figures, rounds=ROUNDS):
    for f in figures:
        wall(f.cmd)
    for _ in range(rounds):
        for f in figures:
            t, rc = wall(f.cmd)
            f.times.append(t)
            f.codes.add(rc)
    for f in figures:
        f.rss = max((peak_rss_kib(f.cmd) or 0) for _ in range(RSS_RUNS))
    sys.stderr.write("  " + ", ".join("%s %.3f s" % (f.label, f.median) for f in figures) + "\n")


def digest_of_output(cmd):
    h = hashlib.sha256()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=DEVNULL)
    for chunk in iter(lambda: p.stdout.read(1 << 20), b""):
        h.update(chunk)
    return h.hexdigest(), p.wait()


def sh(cmd):
    try:
        return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              shell=isinstance(cmd, str)).stdout.decode("utf-8", "replace").strip()
    except OSError:
        return "?"


def machine():
    cpu = "?"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    mem = "?"
    for line in open("/proc/meminfo"):
        if line.startswith("MemTotal"):
            mem = "%.1f GiB" % (int(line.split()[1]) / 1048576)
    return [("processors (nproc)", str(os.cpu_count() if not hasattr(os, "sched_getaffinity") else len(os.sched_getaffinity(0)))),
            ("CPU", cpu), ("memory", mem), ("kernel", platform.release()),
            ("compiler", sh("c++ --version").splitlines()[0]),
            ("lhasa", sh("lhasa 2>&1 | head -1")),
            ("7zz", sh("7zz i 2>/dev/null | sed -n 2p")),
            ("file", sh("file --version | head -1")),
            ("kavro commit", sh("git -C '%s' describe --always --dirty" % os.path.dirname(os.path.abspath(__file__))))
            ] + workers.cores_rows(KAVRO)


def ms(x):
    return "%.1f ms" % (x * 1000)


def verdict(value, limit):
    return "yes" if value <= limit else "**no**"


SEARCH_SIZES = (("1 MiB", "search1m"), ("4 MiB", "search4m"), ("16 MiB", "search16m"))
SEARCH_GROWTH = 4.5          # per quadrupling of the member: linear, with some slack


def system_calls_per_file(cmd, files):
    """Every system call of one run over the tree, per file (strace -f -c);
    None without strace."""
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile("r") as summary:
        subprocess.run(["strace", "-f", "-qq", "-c", "-o", summary.name] + cmd, stdout=DEVNULL, stderr=DEVNULL)
        out = summary.read()
    m = re.search(r"^100\.00\s+\S+\s+(?:\S+\s+)?(\d+)\s+(?:\d+\s+)?total", out, re.M)
    return int(m.group(1)) / files if m else None


def parallel_targets(figs, sound):
    """The targets of the parallel catalogue over 20,000 files: with -j 4 at
    most the serial floor and 1.5 times the floor of as many threads; with
    -j 1 at most 3 times the serial floor."""
    rows = []
    floor = figs["I/O floor"].median
    four = "kavro -j %d" % workers.TARGET_WORKERS
    if four in figs:
        r = figs[four].median / floor
        rows.append(("catalogue 20000 files, -j 4 vs serial I/O floor", "%.2f" % r, "<= 1.0",
                     verdict(r, 1.0) if sound else "**no** (files missed)"))
        r = figs[four].median / figs["I/O floor x%d" % workers.TARGET_WORKERS].median
        rows.append(("catalogue 20000 files, -j 4 vs I/O floor of 4 threads", "%.2f" % r, "<= 1.5",
                     verdict(r, 1.5) if sound else "**no** (files missed)"))
    if "kavro -j 1" in figs:
        r = figs["kavro -j 1"].median / floor
        rows.append(("catalogue 20000 files, -j 1 vs serial I/O floor", "%.2f" % r, "<= 3.0",
                     verdict(r, 3.0) if sound else "**no** (files missed)"))
    else:
        # Before the parallel catalogue, kavro is its serial path.
        r = figs["kavro"].median / floor
        rows.append(("catalogue 20000 files, serial (no -j yet) vs serial I/O floor", "%.2f" % r, "<= 3.0",
                     verdict(r, 3.0) if sound else "**no** (files missed)"))
    return rows


def search_group(search, rows_targets, notes):
    sys.stderr.write("title search\n")
    for label, tag in SEARCH_SIZES:
        f = Figure(label + " member", [KAVRO, "-F2", os.path.join(data, tag) + "/*.*"], True)
        p = subprocess.run(f.cmd, stdout=subprocess.PIPE, stderr=DEVNULL)
        if b"SONG" not in p.stdout:
            notes.append("kavro did not list the member of the %s search archive." % label)
        search.append((label, f))
    run_group([f for _, f in search], SHORT_ROUNDS)
    for (l0, f0), (l1, f1) in zip(search, search[1:]):
        g = f1.median / f0.median
        rows_targets.append(("title search growth %s -> %s member" % (l0, l1), "%.2f" % g,
                             "<= %.1f" % SEARCH_GROWTH, verdict(g, SEARCH_GROWTH)))


def main():
    rows_targets = []   # (target, measured, limit text, met)
    notes = []

    decode, search, catalogue, many, lower, lazy = [], [], [], [], [], []

    if wanted("decoding"):
        text = os.path.join(data, "text.bin")
        want = hashlib.sha256(open(text, "rb").read()).hexdigest()
        sys.stderr.write("decoding\n")
        for method, peer in (("LH5", "7zz"), ("LH6", "7zz"), ("LH7", "7zz"), ("LH4", "7zz"), ("LH1", "lhasa"),
                             ("LZ5", "lhasa"), ("LZS", "lhasa")):
            arc = os.path.join(data, "decode", "TEXT_%s.LZH" % method)
            got, rc = digest_of_output([LZHDUMP, arc, "1"])
            exact = got == want and rc == 0
            if not exact:
                notes.append("lzhdump did not write the 16 MiB member of TEXT_%s.LZH exactly (exit %d)." % (method, rc))
            figs = [Figure("lzhdump", [LZHDUMP, arc, "1"], True), Figure("lhasa p", ["lhasa", "p", arc], False)]
            if peer == "7zz":
                figs.append(Figure("7zz e -so", ["7zz", "e", "-so", arc], False))
            run_group(figs, SHORT_ROUNDS)
            decode.append((method, figs))
            ours, peer_fig = figs[0], figs[-1] if peer == "7zz" else figs[1]
            limit = 0.5 if peer == "7zz" else 0.33
            r = ours.median / peer_fig.median
            rows_targets.append(("decode -%s- vs %s" % (method.lower(), peer_fig.label), "%.2f" % r, "<= %.2f" % limit,
                                 verdict(r, limit) if exact else "**no** (wrong output)"))

    if wanted("search"):
        search_group(search, rows_targets, notes)

    if wanted("cataloguing"):
        sys.stderr.write("cataloguing\n")
        for tree, n in (("tree10k", 10000), ("tree20k", 20000), ("tree40k", 40000)):
            root = os.path.join(data, tree)
            lst = os.path.join(data, tree + ".list")
            kcmd = [KAVRO, "-S", "-F2", root + "/*.*"]
            # One interleaved group: kavro with its default workers, with each
            # -j of the targets, the serial floor, the parallel floor with as
            # many threads as workers, and file.
            figs = [Figure("kavro", kcmd, True)]
            figs += [Figure("kavro -j %d" % j, [KAVRO, "-j", str(j)] + kcmd[1:], True) for j in JOBS]
            figs.append(Figure("I/O floor", [FLOOR, root], False))
            figs += [Figure("I/O floor x%d" % t, [FLOOR, root, str(t)], False) for t in FLOOR_THREADS]
            figs.append(Figure("file -b", ["file", "-b", "-f", lst], False))
            p = subprocess.run(kcmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            entries = p.stdout.count(b"\n")
            m = re.search(re.escape("総ファイル数 : ".encode("cp932")) + rb"(\d+)", p.stderr)
            examined = int(m.group(1)) if m else 0
            # Every file is examined, and every member of its archives too.
            if examined < n or entries == 0:
                notes.append("kavro examined %d files of %d and listed %d entries." % (examined, n, entries))
            # The parallel runs write what the serial one writes, byte for byte.
            for f in figs[1:1 + len(JOBS)]:
                q = subprocess.run(f.cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if (q.stdout, q.stderr) != (p.stdout, p.stderr):
                    notes.append("%s over %d files did not write what kavro writes." % (f.label, n))
            run_group(figs)
            calls = system_calls_per_file(kcmd, n)
            catalogue.append((n, {f.label: f for f in figs}, entries, examined, p.returncode, calls))
        for n, figs, entries, examined, _, calls in catalogue:
            k, floor, fil = figs["kavro"], figs["I/O floor"], figs["file -b"]
            r1, r2 = k.median / floor.median, k.median / fil.median
            sound = examined >= n and entries > 0
            rows_targets.append(("catalogue %d files vs I/O floor" % n, "%.2f" % r1, "<= 1.5",
                                 verdict(r1, 1.5) if sound else "**no** (files missed)"))
            rows_targets.append(("catalogue %d files vs file -b" % n, "%.3f" % r2, "<= 0.1",
                                 verdict(r2, 0.1) if sound else "**no** (files missed)"))
            if n == 20000:
                rows_targets += parallel_targets(figs, sound)
            if calls is not None:
                rows_targets.append(("system calls per file, %d files (strace -f -c)" % n, "%.2f" % calls,
                                     "<= 4.5", verdict(calls, 4.5)))
        for (n0, f0, *_), (n1, f1, *_) in zip(catalogue, catalogue[1:]):
            g = f1["kavro"].median / f0["kavro"].median
            rows_targets.append(("catalogue growth %d -> %d files" % (n0, n1), "%.2f" % g, "<= 2.2", verdict(g, 2.2)))

    if wanted("members"):
        # Archives of many members: visited in order, each doubling at most
        # doubles the time.
        sys.stderr.write("many members\n")
        for tag, n in (("many25k", 25000), ("many50k", 50000), ("many100k", 100000)):
            arc = os.path.join(data, tag, "MANY.LZH")
            figs = [Figure("kavro", [KAVRO, "-F2", arc], True), Figure("lzhdump", [LZHDUMP, arc], True)]
            p = subprocess.run(figs[0].cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            entries = p.stdout.count(b"\n")
            m = re.search(re.escape("総ファイル数 : ".encode("cp932")) + rb"(\d+)", p.stderr)
            examined = int(m.group(1)) if m else 0
            if entries != n // 10 or examined != n + 1:
                notes.append("kavro listed %d entries and examined %d files of the %d-member archive." % (entries, examined, n))
            run_group(figs)
            many.append((n, figs, entries, examined))
        for (n0, f0, *_), (n1, f1, *_) in zip(many, many[1:]):
            g = f1[0].median / f0[0].median
            rows_targets.append(("archive growth %d -> %d members" % (n0, n1), "%.2f" % g, "<= 2.2", verdict(g, 2.2)))

    if wanted("lowercase"):
        # Lower-case names in nested folders.
        sys.stderr.write("lower-case walk\n")
        lower = lowercase_walk.measure(KAVRO, data, ROUNDS)
        rows_targets += lowercase_walk.target_rows(lower)

    stubs = []
    if wanted("stubscan"):
        # DOS programs whose stubs crowd the scan with candidates.
        sys.stderr.write("self-extractor scan\n")
        stubs = stub_scan.measure(KAVRO, data, ROUNDS)
        rows_targets += stub_scan.target_rows(stubs)

    if wanted("laziness"):
        sys.stderr.write("laziness\n")
        lazy = [Figure("1 MiB member", [KAVRO, "-F2", os.path.join(data, "lazy1m") + "/*.*"], True),
                Figure("64 MiB member", [KAVRO, "-F2", os.path.join(data, "lazy64m") + "/*.*"], True)]
        lazy_entries = [subprocess.run(f.cmd, stdout=subprocess.PIPE, stderr=DEVNULL).stdout for f in lazy]
        listed = True
        for f, out in zip(lazy, lazy_entries):
            if "遅延テスト".encode("cp932") not in out:
                notes.append("kavro did not list the title of the %s." % f.label)
                listed = False
        run_group(lazy, SHORT_ROUNDS)
        r = lazy[1].median / lazy[0].median
        rows_targets.append(("laziness 64 MiB / 1 MiB member", "%.2f" % r, "<= 1.2",
                             verdict(r, 1.2) if listed else "**no** (title not listed)"))

    # Memory.
    ours = [f for _, figs in decode for f in figs if f.ours] + [f for _, f in search]
    ours += [f for _, figs, *_ in catalogue for f in figs.values() if f.ours] + lazy
    ours += [f for _, figs, *_ in many for f in figs if f.ours]
    if ours:
        # Each run against 5 MiB and 1.5 MiB for each of its workers; the
        # row names the run nearest its limit.
        worst = max(ours, key=lambda f: f.rss - f.rss_limit)
        rows_targets.append(("peak RSS, every kavro/lzhdump run, nearest its limit: %s (%d workers)"
                             % (" ".join(os.path.basename(c) for c in worst.cmd[:4]), worst.workers),
                             "%d KiB" % worst.rss, "<= %d KiB (5 MiB + 1.5 MiB a worker)" % worst.rss_limit,
                             verdict(worst.rss - worst.rss_limit, 0)))
    for n, figs, *_ in catalogue:
        if n == 20000:
            for f in figs.values():
                if f.ours:
                    rows_targets.append(("peak RSS, catalogue 20000 files, %s (%d workers)" % (f.label, f.workers),
                                         "%d KiB" % f.rss, "<= %d KiB" % f.rss_limit, verdict(f.rss, f.rss_limit)))
    if catalogue:
        small, large = catalogue[0][1]["kavro"].rss, catalogue[-1][1]["kavro"].rss
        same = abs(large - small) <= SAME_RSS_SLACK * small
        rows_targets.append(("peak RSS 40,000 vs 10,000 files", "%d / %d KiB" % (large, small), "same (5 %)",
                             "yes" if same else "**no**"))
    if lazy:
        small, large = lazy[0].rss, lazy[1].rss
        same = abs(large - small) <= SAME_RSS_SLACK * small
        rows_targets.append(("peak RSS 64 MiB vs 1 MiB member", "%d / %d KiB" % (large, small), "same (5 %)",
                             "yes" if same else "**no**"))

    out = ["# Benchmark results", "",
           "Written by `bench/run.sh` (%s). Times are medians of whole-process wall time over %d rounds "
           "(%d for decoding and laziness), the commands of a group alternating within each round after "
           "one warm-up run each; peak RSS is the largest of %d runs under `/usr/bin/time -v`."
           % (time.strftime("%Y-%m-%d"), ROUNDS, SHORT_ROUNDS, RSS_RUNS), "",
           "## Machine", "", "| | |", "|---|---|"]
    out += ["| %s | %s |" % kv for kv in machine()]
    out += ["", "## Targets", "", "| measure | measured | target | met |", "|---|---|---|---|"]
    out += ["| %s | %s | %s | %s |" % row for row in rows_targets]
    if decode:
        out += ["", "## Decoding a 16 MiB text-like member", "",
                "`lzhdump ARCHIVE 1 > /dev/null` against `7zz e -so` and `lhasa p`.", "",
                "| method | lzhdump | lhasa p | 7zz e -so | lzhdump / lhasa | lzhdump / 7zz | peak RSS lzhdump / lhasa / 7zz |",
                "|---|---|---|---|---|---|---|"]
    for method, figs in decode:
        ours, lh = figs[0], figs[1]
        z = figs[2] if len(figs) > 2 else None
        out.append("| -%s- | %s | %s | %s | %.2f | %s | %d / %d / %s KiB |" % (
            method.lower(), ms(ours.median), ms(lh.median), ms(z.median) if z else "—",
            ours.median / lh.median, "%.2f" % (ours.median / z.median) if z else "—",
            ours.rss, lh.rss, str(z.rss) if z else "—"))
    if search:
        out += ["", "## Title search walked FF by FF", "",
                "`kavro -F2` over an archive whose one member, SONG.MID (`-lz5-`), is \"MThd\" followed by "
                "1, 4 or 16 MiB of FF bytes: the MIDI title search steps back a few bytes at every FF.", "",
                "| member | kavro | peak RSS |", "|---|---|---|"]
        for label, f in search:
            out.append("| %s | %s | %d KiB |" % (label, ms(f.median), f.rss))
    if catalogue:
        labels = [l for l in catalogue[0][1] if l != "file -b"]
        out += ["", "## Cataloguing a tree", "",
                "`kavro -S -F2 'TREE/*.*'` against the I/O floor (`bench/io_floor.cpp`: open each file, read "
                "its first 4 KiB, close it; `xN`: the walk lists the files and N threads read them) and "
                "`file -b -f LIST` over the same files, all in one interleaved group per tree. `kavro` runs "
                "with its default workers, `kavro -j N` with N (rows present once kavro has -j). The trees "
                "are one, two and four copies of one block of 10,000 files (music files of every format, "
                "other files and 250 archives), so that each doubling holds the same mix. The system calls "
                "are those of one whole run (`strace -f -c`) over the files of the tree.", "",
                "| files | entries listed | " + " | ".join(labels) + " | file -b | kavro / floor | kavro / file "
                "| calls per file | peak RSS kavro / floor / file |",
                "|---|---|" + "---|" * len(labels) + "---|---|---|---|---|"]
    for n, figs, entries, examined, rc, calls in catalogue:
        k, floor, fil = figs["kavro"], figs["I/O floor"], figs["file -b"]
        out.append("| %d | %d (of %d examined, archive members included) | %s | %s | %.2f | %.3f | %s | %d / %d / %d KiB |" % (
            n, entries, examined, " | ".join(ms(figs[l].median) for l in labels), ms(fil.median),
            k.median / floor.median, k.median / fil.median, "%.2f" % calls if calls is not None else "—",
            k.rss, floor.rss, fil.rss))
    if many:
        out += ["", "## Archives of many members", "",
                "`kavro -F2 MANY.LZH` and `lzhdump MANY.LZH` over one archive of small stored members, one in "
                "ten a MIDI file. kavro reads the members in archive order, one header at a time.", "",
                "| members | entries listed | kavro | lzhdump (list) | peak RSS kavro / lzhdump |", "|---|---|---|---|---|"]
        for n, (k, dump), entries, examined in many:
            out.append("| %d | %d (of %d examined) | %s | %s | %d / %d KiB |" % (
                n, entries, examined, ms(k.median), ms(dump.median), k.rss, dump.rss))
    if lower:
        out += lowercase_walk.section(lower)
    if stubs:
        out += stub_scan.section(stubs)
    if lazy:
        out += ["", "## Laziness", "",
                "`kavro -F2` over an archive whose one member, SONG.RCP (`-lh5-`), is 1 MiB or 64 MiB; "
                "the title stands at offset 32.", "",
                "| member | kavro | peak RSS |", "|---|---|---|"]
    for f in lazy:
        out.append("| %s | %s | %d KiB |" % (f.label, ms(f.median), f.rss))
    bad = [f.label + " (exit " + ",".join(map(str, sorted(f.codes))) + ")"
           for _, figs in decode for f in figs if f.codes != {0}]
    bad += [f.label + " %d files" % n + " (exit " + ",".join(map(str, sorted(f.codes))) + ")"
            for n, figs, *_ in catalogue for f in figs.values() if f.codes != {0}]
    if bad:
        notes.append("Runs that did not exit 0: " + "; ".join(bad) + ".")
    if notes:
        out += ["", "## Notes", ""] + ["- " + n for n in notes]
    with open(results, "w") as f:
        f.write("\n".join(out) + "\n")
    sys.stderr.write("wrote %s\n" % results)


main()
