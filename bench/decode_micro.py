#!/usr/bin/env python3
"""The decoder microbenchmark: one 16 MiB text member per method, decoded
by lzhdump and by its peers, as CPU-time ratios (user + system, medians
of interleaved rounds) and as instructions per decoded byte under
cachegrind, which a busy machine does not disturb.

    bench/decode_micro.py BUILD DATA [RESULTS.md]

BUILD holds a Release lzhdump, DATA the data of bench/make_data.py
(decode/TEXT_<M>.LZH and text.bin). With RESULTS.md, the section
"Decoder microbenchmark" there is written anew (or added). Run through
bench/run.sh, or by hand after `BENCH_ONLY=decoding bench/run.sh`.
Peers: `7zz e -so`, `lhasa p`, and for -lh5- `libdeflate-gunzip -c` on
the same text gzip -9'd (Debian's libdeflate-tools).
"""
import os, re, shutil, statistics, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_md

ROUNDS = int(os.environ.get("BENCH_MICRO_ROUNDS", "7"))
METHODS = os.environ.get("BENCH_MICRO_METHODS", "LH5,LH4,LH6,LH7,LH1,LZ5,LZS").split(",")
# The peer of each method's ratio target and the target (None: no slower
# than before, judged from the recorded figures).
TARGETS = {"LH5": [("7zz", 0.35), ("libdeflate", 1.2)], "LH4": [("7zz", 0.35)], "LH6": [("7zz", 0.35)],
           "LH7": [("7zz", 0.35)], "LH1": [("lhasa", 0.33)], "LZ5": [], "LZS": []}
SECTION = "## Decoder microbenchmark"


def cpu_seconds(cmd, must=True):
    with open(os.devnull, "wb") as null:
        p = subprocess.Popen(cmd, stdout=null, stderr=null)
        _, status, usage = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        if must:
            raise SystemExit("failed: %s" % " ".join(cmd))
        return None
    return usage.ru_utime + usage.ru_stime


def instructions(cmd):
    if shutil.which("valgrind") is None:
        return None
    out = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null"] + cmd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode("utf-8", "replace")
    m = re.search(r"I\s+refs:\s+([\d,]+)", out)
    return int(m.group(1).replace(",", "")) if m else None


def main():
    build, data = sys.argv[1], sys.argv[2]
    results = sys.argv[3] if len(sys.argv) > 3 else None
    lzhdump = os.path.join(build, "lzhdump")
    text = os.path.join(data, "text.bin")
    size = os.path.getsize(text)
    gz = os.path.join(data, "text.bin.gz")
    if not os.path.exists(gz) or os.path.getmtime(gz) < os.path.getmtime(text):
        with open(gz, "wb") as f:
            subprocess.run(["gzip", "-9", "-c", text], stdout=f, check=True)
    rows = []
    for method in METHODS:
        arc = os.path.join(data, "decode", "TEXT_%s.LZH" % method)
        cmds = {"kavro": [lzhdump, arc, "1"], "7zz": ["7zz", "e", "-so", arc], "lhasa": ["lhasa", "p", arc]}
        if method == "LH5" and shutil.which("libdeflate-gunzip"):
            cmds["libdeflate"] = ["libdeflate-gunzip", "-c", gz]
        # A warm-up run each; a peer that cannot read the method drops out
        # (7zz reads no -lh1-).
        cmds = {k: c for k, c in cmds.items() if cpu_seconds(c, k == "kavro") is not None}
        times = {k: [] for k in cmds}
        for _ in range(ROUNDS):
            for k, c in cmds.items():
                times[k].append(cpu_seconds(c))
        med = {k: statistics.median(v) for k, v in times.items()}
        ipb = {}
        for k, c in cmds.items():
            n = instructions(c)
            ipb[k] = n / size if n else None
        rows.append((method, med, ipb))
        print(method, {k: "%.3f s" % v for k, v in med.items()},
              {k: ("%.1f" % v if v else "-") for k, v in ipb.items()}, flush=True)

    lines = [SECTION, "",
             "`bench/decode_micro.py`: one %d MiB text member per method; CPU time (user + system) median of %d "
             "interleaved rounds; instructions per decoded byte from `valgrind --tool=cachegrind` (whole process). "
             "libdeflate decodes the same text gzip -9'd." % (size >> 20, ROUNDS), "",
             "| method | peer | kavro CPU s | peer CPU s | ratio | target | met | kavro instr/byte | peer instr/byte |",
             "|---|---|---|---|---|---|---|---|---|"]
    fmt = lambda v: "%.1f" % v if v else "-"
    for method, med, ipb in rows:
        peers = TARGETS[method] or [("lhasa", None)]
        for peer, limit in peers:
            if peer not in med:
                continue
            r = med["kavro"] / med[peer]
            met = "-" if limit is None else ("yes" if r <= limit else "**no**")
            lines.append("| -%s- | %s | %.3f | %.3f | %.2f | %s | %s | %s | %s |" % (
                method.lower(), peer, med["kavro"], med[peer], r, "-" if limit is None else "<= %.2f" % limit, met,
                fmt(ipb["kavro"]), fmt(ipb[peer])))
    table = "\n".join(lines) + "\n"
    print(table)
    if results:
        results_md.write_headed(results, SECTION, table)


main()
