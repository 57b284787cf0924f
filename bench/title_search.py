#!/usr/bin/env python3
"""The title searches read at the speed of reading: an S98 version 3 tag, a
MUCOM88 tag and a PMD source each searched over holes of 256, 512 and 1,024
MiB (sparse files: no "title=", "#title " or line of #title in them), each
timed against reading the same file with dd in blocks of the search's
size; and a MIDI file of 4, 8 and 16 MiB of FFh (every other byte a
candidate for the text-event pattern) in a ZIP, timed against inflating
it with bsdtar. The search's cost must stay
within 2x the reading and grow at most 2.2x per doubling.

Run alone it prints the rows for RESULTS.md:

    python3 bench/title_search.py BUILD_DIR DATA_DIR
"""
import os, statistics, struct, subprocess, sys, time

GROWTH_LIMIT = 2.2
READ_LIMIT = 2.0
HOLES_MIB = (256, 512, 1024)
FFH_MIB = (4, 8, 16)


def s98(path, size):
    head = bytearray(b"S983" + b"\0" * 12 + struct.pack("<I", 0x80))
    head += b"\0" * (0x80 - len(head)) + b"[S98]artist=x\n"
    with open(path, "wb") as f:
        f.write(head)
        f.truncate(size)


def mub(path, size):
    head = bytearray(b"MUB8" + b"\0" * 0x4C)
    head[0x0C:0x10] = struct.pack("<I", 0x50)
    with open(path, "wb") as f:
        f.write(head + b"#composer x\r\n")
        f.truncate(size)


def mml(path, size):
    with open(path, "wb") as f:
        f.write(b"; no title here #title\r\n")
        f.truncate(size)


def midi(path, size):
    body = b"\xff" * size
    with open(path, "wb") as f:
        f.write(b"MThd\0\0\0\x06\0\x01\0\x01\x01\xe0MTrk" + struct.pack(">I", size) + body)


def cases(data):
    made = []
    for maker, name, sizes in ((s98, "HOLE%d.S98", HOLES_MIB), (mub, "HOLE%d.MUB", HOLES_MIB),
                               (mml, "HOLE%d.MML", HOLES_MIB), (midi, "FF%d.MID", FFH_MIB)):
        row = []
        for mib in sizes:
            path = os.path.join(data, "titles", name % mib)
            if not os.path.exists(path):
                os.makedirs(os.path.dirname(path), exist_ok=True)
                maker(path, mib << 20)
            row.append((mib, path))
        made.append((name.replace("%d", "N"), row))
    return made


def median_wall(cmd, rounds, cwd=None):
    times = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def measure(kavro, data, rounds):
    results = []
    for kind, row in cases(data):
        for mib, path in row:
            folder, name = os.path.split(path)
            search = median_wall([kavro, "-F2", name], rounds, cwd=folder)
            if kind.endswith(".MID"):
                # Inside a ZIP, against the time to inflate it.
                zipped = os.path.join(folder, "FF%d.ZIP" % mib)
                if not os.path.exists(zipped):
                    subprocess.run(["zip", "-q", zipped, name], cwd=folder, check=True)
                search = median_wall([kavro, "-F2", os.path.basename(zipped)], rounds, cwd=folder)
                read = median_wall(["bsdtar", "-xOf", zipped], rounds)
            else:
                read = median_wall(["dd", "if=" + path, "of=/dev/null", "bs=16k"], rounds)
            results.append((kind, mib, search, read))
            sys.stderr.write("  %s %d MiB: search %.3f s, read %.3f s\n" % (kind, mib, search, read))
    return results


def target_rows(results):
    rows = []
    for (k0, m0, s0, _), (k1, m1, s1, r1) in zip(results, results[1:]):
        if k0 != k1:
            continue
        g = s1 / s0
        rows.append(("title search %s growth %d -> %d MiB" % (k1, m0, m1), "%.2f" % g, "<= %.1f" % GROWTH_LIMIT,
                     "yes" if g <= GROWTH_LIMIT else "**no**"))
    for kind, mib, search, read in results:
        if mib in (HOLES_MIB[-1], FFH_MIB[-1]):
            ratio = search / read
            rows.append(("title search %s %d MiB / reading it" % (kind, mib), "%.2f" % ratio, "<= %.1f" % READ_LIMIT,
                         "yes" if ratio <= READ_LIMIT else "**no**"))
    return rows


if __name__ == "__main__":
    build, data = sys.argv[1], sys.argv[2]
    results = measure(os.path.join(build, "kavro"), data, int(os.environ.get("BENCH_ROUNDS", "3")))
    for row in target_rows(results):
        print("| %s | %s | %s | %s |" % row)
