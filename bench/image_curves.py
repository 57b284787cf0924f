#!/usr/bin/env python3
"""Cost curves of the disk-image readers on hostile images, each against the
count of the thing that grows:

- cross-linked FAT32: N files (250/500/1,000/2,000) whose chains all run
  into one chain of a million clusters in a 4 MB image; the time must grow
  at most 2.2x per doubling (a file's chain is followed only as far as its
  size needs).
- a D88 of N disks (250/500/1,000/2,000) of 164 tracks of 64 sectors of
  128 bytes, written in reverse order so that no two sectors merge: peak
  RSS must stay at most 5 MiB whatever N (the disks are read one at a time).

Writes its section of RESULTS.md between the markers, leaving the rest.

usage: image_curves.py KAVRO DATA_DIR RESULTS.md
"""
import os
import re
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_md

BEGIN, END = "<!-- image curves: begin -->", "<!-- image curves: end -->"
COUNTS = [250, 500, 1000, 2000]
CHAIN = 1000000


def fat32_cross_linked(path, files):
    """A bare FAT32 volume of 512-byte sectors, one per cluster, whose FAT
    has CHAIN clusters in one chain; every file begins at cluster 3, 100
    bytes long; the root folder (cluster 2 on) holds the files. The file
    holds the boot sector, the FAT and the root: the rest of the volume is
    not stored (nothing reads it)."""
    sector = 512
    fat_sectors = (CHAIN + 2) * 4 // sector + 1
    reserved = 32
    total = reserved + fat_sectors + CHAIN + 16
    boot = bytearray(sector)
    boot[0:3] = b"\xEB\x58\x90"
    boot[3:11] = b"BENCH   "
    struct.pack_into("<HBHBHHBHHHII", boot, 11, sector, 1, reserved, 1, 0, 0, 0xF8, 0, 63, 16, 0, total)
    struct.pack_into("<IHHI", boot, 36, fat_sectors, 0, 0, 2)
    boot[510:512] = b"\x55\xAA"
    root_clusters = (files * 32 + sector - 1) // sector
    fat = bytearray(fat_sectors * sector)
    struct.pack_into("<II", fat, 0, 0x0FFFFFF8, 0x0FFFFFFF)
    first = 2 + root_clusters
    # The root's clusters, then the one long chain from `first` on.
    for c in range(2, first):
        struct.pack_into("<I", fat, 4 * c, c + 1 if c + 1 < first else 0x0FFFFFFF)
    entries = struct.pack("<%dI" % (CHAIN - first), *range(first + 1, CHAIN + 1))
    fat[4 * first:4 * CHAIN] = entries
    struct.pack_into("<I", fat, 4 * CHAIN, 0x0FFFFFFF)
    root = bytearray(root_clusters * sector)
    for i in range(files):
        name = ("F%07d" % i).encode() + b"MID"
        struct.pack_into("<11sB8xHHHHI", root, 32 * i, name, 0x20, 0, 0, 0, first, 100)
    data = bytes(boot) + bytes((reserved - 1) * sector) + bytes(fat) + bytes(root)
    data += b"MThd" + bytes(sector - 4)
    # A hard-disk image around it (HDI): the volume at sector 0, a bare FAT volume.
    geometry = (sector, 17, 8, (total * sector) // (sector * 17 * 8) + 1)
    header = struct.pack("<8I", 0, 0, 4096, geometry[0] * geometry[1] * geometry[2] * geometry[3], *geometry)
    with open(path, "wb") as f:
        f.write(header + bytes(4096 - len(header)) + data)


def d88_of_disks(path, disks):
    sector = 128
    track = b""
    for r in range(64, 0, -1):
        track += bytes([0, 0, r, 0]) + struct.pack("<HBBB5xH", 64, 0, 0, 0, sector) + bytes([r]) * sector
    with open(path, "wb") as f:
        for d in range(disks):
            header = bytearray(0x2B0)
            name = b"DISK %04d" % d
            header[0:len(name)] = name
            header[0x1B] = 0x20
            at = 0x2B0
            for t in range(164):
                struct.pack_into("<I", header, 0x20 + 4 * t, at + t * len(track))
            struct.pack_into("<I", header, 0x1C, 0x2B0 + 164 * len(track))
            f.write(bytes(header))
            for t in range(164):
                f.write(track)


def run(kavro, folder):
    measured = os.path.join(folder, "..", "time.txt")
    start = time.perf_counter()
    subprocess.run(["/usr/bin/time", "-o", measured, "-f", "%M", kavro, "*.*"], cwd=folder,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    seconds = time.perf_counter() - start
    rss = int(re.findall(r"(\d+)", open(measured).read())[-1])
    return seconds, rss


def curve(kavro, data, name, make):
    rows = []
    for n in COUNTS:
        folder = os.path.join(data, "%s-%d" % (name, n))
        if not os.path.isdir(folder):
            os.makedirs(folder)
            make(os.path.join(folder, "IMAGE." + ("HDI" if name == "fat32" else "D88")), n)
        best = min((run(kavro, folder) for _ in range(3)), key=lambda r: r[0])
        rows.append((n, best[0], best[1]))
    return rows


def main():
    kavro, data, results = sys.argv[1:4]
    kavro, data = os.path.abspath(kavro), os.path.abspath(data)
    os.makedirs(data, exist_ok=True)
    fat = curve(kavro, data, "fat32", fat32_cross_linked)
    d88 = curve(kavro, data, "d88", d88_of_disks)
    lines = [BEGIN, "", "### Disk images: cost curves", "",
             "Cross-linked FAT32 (files sharing one chain of %d clusters) and D88 files of many disks." % CHAIN, "",
             "| count | FAT32 time s | growth | D88 time s | D88 peak RSS KiB |", "|---|---|---|---|---|"]
    worst = 0.0
    for i, ((n, t, _), (_, dt, drss)) in enumerate(zip(fat, d88)):
        growth = "" if i == 0 else "%.2fx" % (t / max(fat[i - 1][1], 1e-3))
        if i > 0:
            worst = max(worst, t / max(fat[i - 1][1], 1e-3))
        lines.append("| %d | %.3f | %s | %.3f | %d |" % (n, t, growth, dt, drss))
    peak = max(r[2] for r in d88)
    lines += ["", "FAT32 growth per doubling at most 2.2x: %s (worst %.2fx); D88 peak RSS at most 5 MiB: %s (%d KiB)."
              % ("yes" if worst <= 2.2 else "**no**", worst, "yes" if peak <= 5120 else "**no**", peak), "", END]
    section = "\n".join(lines) + "\n"
    results_md.write_between_marks(results, BEGIN, END, section)
    print(section)


if __name__ == "__main__":
    main()
