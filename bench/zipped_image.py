#!/usr/bin/env python3
"""A hard-disk image inside a ZIP: kavro -F2 over a 168 MB HDI (a FAT16
volume made by mkfs.fat behind a PC-98 partition table, a few hundred songs and data files
copied onto it with mcopy) and over the same image zipped, side by side.
The image's files are reached through its FAT and folder sectors, which
the reader keeps, so that no file sends the ZIP entry back to its start.

usage: zipped_image.py BUILD_DIR DATA_DIR [RESULTS_MD]

Prints the rows; with RESULTS_MD writes, or replaces, its section
"A hard-disk image inside a ZIP" there (the other sections stay).
"""
import os, random, shutil, struct, subprocess, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import results_md

from lowercase_walk import median_wall

SECTION = "## A hard-disk image inside a ZIP"
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
IMAGE_BYTES = 168 * 1000 * 1000
SONGS = 300


def midi(title, size, rng, pool):
    text = title.encode()
    events = b"\x00\xFF\x03" + bytes([len(text)]) + text
    at = rng.randrange(0, len(pool) - size)
    events += pool[at:at + size] + b"\x00\xFF\x2F\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(events)) + events


def make_data(out):
    image = os.path.join(out, "WORK.HDI")
    zipped = os.path.join(out, "WORK.ZIP")
    if os.path.exists(zipped):
        return image, zipped
    shutil.rmtree(out, ignore_errors=True)
    files = os.path.join(out, "files")
    os.makedirs(files)
    rng = random.Random(21)
    # Note events compress to about a third; the data files, random bytes,
    # not at all: together about what the image of a working disk gives.
    notes = bytearray()
    for note in rng.choices(range(40, 90), k=(1 << 20) // 8):
        notes += bytes([rng.randrange(0, 0x30), 0x90, note, rng.randrange(0x40, 0x7F), 0x10, 0x80, note, 0x00])
    for n in range(SONGS):
        with open(os.path.join(files, "S%05d.MID" % n), "wb") as f:
            f.write(midi("HD song %d" % n, rng.randrange(100000, 400000), rng, bytes(notes)))
    for n in range(20):
        with open(os.path.join(files, "D%05d.DAT" % n), "wb") as f:
            f.write(rng.randbytes(rng.randrange(500000, 1000000)))
    # The volume is made apart and put behind a PC-98 partition table, in
    # an HDI of 8 heads and 17 sectors of 512 bytes, as a working disk.
    heads, sectors, sector_bytes = 8, 17, 512
    cylinder = heads * sectors * sector_bytes
    cylinders = IMAGE_BYTES // cylinder
    volume = os.path.join(out, "volume")
    subprocess.run(["mkfs.fat", "-F", "16", "-n", "WORKDISK", "-S", "512", "-C", volume,
                    str((cylinders - 1) * cylinder // 1024)], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["mmd", "-i", volume, "::/MUSIC"], check=True)
    names = sorted(os.listdir(files))
    songs = [os.path.join(files, n) for n in names if n.endswith(".MID")]
    datas = [os.path.join(files, n) for n in names if n.endswith(".DAT")]
    subprocess.run(["mcopy", "-i", volume] + songs[:SONGS // 2] + ["::/"], check=True)
    subprocess.run(["mcopy", "-i", volume] + songs[SONGS // 2:] + datas + ["::/MUSIC"], check=True)
    ipl = bytearray(cylinder)
    ipl[0:3] = b"\xeb\x0a\x90"
    ipl[4:8] = b"IPL1"
    ipl[0x1FE:0x200] = b"\x55\xaa"
    ipl[512:512 + 32] = bytes([0xA0, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<H", 1) + \
        bytes([sectors - 1, heads - 1]) + struct.pack("<H", cylinders - 1) + b"MS-DOS 6.20".ljust(16, b" ")
    header = struct.pack("<8I", 0, 0, 4096, cylinders * cylinder, sector_bytes, sectors, heads, cylinders)
    with open(image, "wb") as f, open(volume, "rb") as v:
        f.write(header.ljust(4096, b"\x00"))
        f.write(bytes(ipl))
        shutil.copyfileobj(v, f)
    os.remove(volume)
    shutil.rmtree(files)
    subprocess.run(["zip", "-q", "-j", zipped, image], check=True)
    return image, zipped


def listed(kavro, path):
    run = subprocess.run([kavro, "-F2", path], capture_output=True)
    return run.stdout.count(b"\n")


def main():
    build, data = (os.path.abspath(p) for p in sys.argv[1:3])
    kavro = os.path.join(build, "kavro")
    image, zipped = make_data(os.path.join(data, "zipped_image"))
    rows = []
    for label, path in (("image", image), ("image zipped", zipped)):
        seconds = median_wall([kavro, "-F2", path], ROUNDS)
        rows.append((label, os.path.getsize(path), listed(kavro, path), seconds))
        sys.stderr.write("  %s: %.3f s\n" % (label, seconds))
    # The floor: inflating the entry once, as bsdtar writes it out.
    floor = median_wall(["bsdtar", "-xOf", zipped], ROUNDS)
    lines = ["| file | bytes | entries listed | kavro -F2 |", "|---|---|---|---|"]
    lines += ["| %s | %d | %d | %.3f s |" % row for row in rows]
    lines.append("| `bsdtar -xOf` of the ZIP (one inflation) | | | %.3f s |" % floor)
    lines.append("")
    lines.append("kavro over the ZIP / one inflation: %.2f" % (rows[1][3] / floor))
    print("\n".join(lines))
    if len(sys.argv) > 3:
        text = SECTION + "\n\n`bench/zipped_image.py`: a 168 MB HDI (a FAT16 volume by mkfs.fat, %d songs of " \
               "100-400 KB and 20 data files of random bytes, copied with mcopy) and the same image zipped; " \
               "medians of %d runs after one warm-up run.\n\n" % (SONGS, ROUNDS) + "\n".join(lines) + "\n"
        results_md.write_headed(sys.argv[3], SECTION, text)


if __name__ == "__main__":
    main()
