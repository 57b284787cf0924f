#!/usr/bin/env python3
"""Cost curves of the containers read through libarchive: kavro cataloguing
containers of 250, 500, 1,000 and 2,000 entries, each entry of the kind
that used to send its container back to its first byte. Makes the data
under DATA_DIR/curves (once) and writes, or replaces, the section
"Container cost curves" of RESULTS_MD; the other sections stay.

usage: container_curves.py BUILD_DIR DATA_DIR RESULTS_MD

- a tar.gz of entries of 70 KiB (a multiple of 512 bytes: the probe for a
  VHD footer reads the end of each, the others its head again);
- a ZIP (deflate) of untitled MIDI files of 100 KB (the title search reads
  each to its end and returns to its start);
- a 7z of the same MIDI files (one solid stream).

Each doubling of the entries may cost at most 2.2 times the processor time
before.
"""
import os, random, resource, shutil, statistics, struct, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_md

ROUNDS = int(os.environ.get("BENCH_ROUNDS", "5"))
COUNTS = (250, 500, 1000, 2000)
GROWTH_LIMIT = 2.2
SECTION = "## Container cost curves"

build, data, results = (os.path.abspath(p) for p in sys.argv[1:4])
KAVRO = os.path.join(build, "kavro")
out = os.path.join(data, "curves")


def sh(command, cwd):
    subprocess.run(command, shell=True, check=True, cwd=cwd, stdout=subprocess.DEVNULL)


def text_pool(rng, size):
    # Text-like bytes: deflate shrinks them to about a half, not to nothing.
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(400)]
    return b" ".join(rng.choices(words, k=size // 5))[:size]


def event_pool(rng, size):
    events = bytearray()
    for note in rng.choices(range(40, 90), k=size // 8):
        events += bytes([0x00, 0x90, note, 0x60, 0x10, 0x80, note, 0x00])
    return bytes(events)


def untitled_midi(pool, at, size):
    # One track of note events and no text event: the title search reads
    # the whole file and finds nothing.
    events = pool[at * 8:at * 8 + size - 30] + b"\x00\xFF\x2F\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(events)) + events


def make_data():
    stamp = os.path.join(out, ".done")
    if os.path.exists(stamp):
        return
    shutil.rmtree(out, ignore_errors=True)
    rng = random.Random(21)
    texts = text_pool(rng, 1 << 22)
    events = event_pool(rng, 1 << 21)
    for count in COUNTS:
        for kind in ("blob", "midi"):
            os.makedirs(os.path.join(out, "src", "%s%d" % (kind, count)))
        for i in range(count):
            with open(os.path.join(out, "src", "blob%d" % count, "F%04d.DAT" % i), "wb") as f:
                at = rng.randrange(len(texts) - 70 * 1024)
                f.write(texts[at:at + 70 * 1024])
            with open(os.path.join(out, "src", "midi%d" % count, "S%04d.MID" % i), "wb") as f:
                f.write(untitled_midi(events, rng.randrange((len(events) - 100000) // 8), 100000))
        folder = os.path.join(out, str(count))
        os.makedirs(folder)
        sh("tar czf %s/BLOBS.TGZ -C ../src/blob%d ." % (folder, count), folder)
        sh("cd ../src/midi%d && zip -q -r %s/SONGS.ZIP ." % (count, folder), folder)
        sh("cd ../src/midi%d && 7zz a -bd %s/SONGS.7Z . >/dev/null" % (count, folder), folder)
    shutil.rmtree(os.path.join(out, "src"))
    open(stamp, "w").close()


def cpu(cmd, cwd):
    # The processor time of the run (user and system), not the wall time:
    # a curve is about what the work grows to, and a busy machine stretches
    # the wall time of one run and not of the next.
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(cmd, shell=True, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime


def median(cmd, cwd):
    cpu(cmd, cwd)
    return statistics.median(cpu(cmd, cwd) for _ in range(ROUNDS))


def main():
    make_data()
    lines = [SECTION, "",
             "`bench/container_curves.py` (run by `bench/run.sh` after the container rows; alone:"
             " `python3 bench/container_curves.py build/bench-release build/bench bench/RESULTS.md`)."
             " The processor time (user and system, median of %d runs) of"
             " `kavro -F2` over one container of N entries: a tar.gz of 70 KiB files of text-like bytes"
             " (a multiple of 512: each is probed at its end, then at its head), a ZIP and a 7z of"
             " untitled 100 KB MIDI files (the title search reads each to its end and returns to its"
             " start). Each doubling of N may cost at most %.1f times the time before." % (ROUNDS, GROWTH_LIMIT), "",
             "| container | " + " | ".join("%d entries" % n for n in COUNTS) + " | largest growth | result |",
             "|---|" + "---|" * (len(COUNTS) + 2)]
    for name in ("BLOBS.TGZ", "SONGS.ZIP", "SONGS.7Z"):
        times = [median("%s -F2 %s" % (KAVRO, name), os.path.join(out, str(n))) for n in COUNTS]
        growth = max(b / a for a, b in zip(times, times[1:]))
        lines.append("| %s | " % name + " | ".join("%.2f s" % t for t in times) +
                     " | %.2f | %s |" % (growth, "met" if growth <= GROWTH_LIMIT else "NOT met"))
    lines.append("")
    results_md.write_headed(results, SECTION, "\n".join(lines))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
