#!/usr/bin/env python3
"""Writes the example collection in examples/: a few small music files of
different formats, each with a Japanese (Shift_JIS) title where the catalogue
looks for it, and one text file that is no music file.

usage: scripts/make-examples.py [OUTDIR]   (default: examples/ of the checkout)
The output is the same on every run, so the committed files can be remade.
With Java and Debian's jlha (default-jdk-headless, libjlha-java) it also packs
a few more files into Minyo.lzh with -lh5- through ../shared/tools/MkLzh.java.
Last it writes Doyo.hdm, a PC-98 2HD floppy image (raw, 1,261,568 bytes) with
the volume label 童謡 DISK, two songs, a folder and the archive on it.
"""
import os
import struct
import subprocess
import sys
import tempfile


def sjis(text):
    return text.encode("cp932")


def padded(data, size, fill=b" "):
    return data[:size].ljust(size, fill)


def event_body(size):
    """Bytes that look like sequence data: repeated note records."""
    out = bytearray()
    step = 0
    while len(out) < size:
        out += bytes([0x90, 48 + step % 24, 100, 0x18, 0x80, 48 + step % 24, 0, 0x18])
        step += 1
    return bytes(out[:size])


def recomposer(title):
    head = padded(b"RCM-PC98V2.0(C)COME ON MUSIC\r\n", 32, b"\0")
    return head + padded(sjis(title), 64) + event_body(400)


def ballade(title):
    head = b"BALLADE SONG Ver. 2.00 " + b"\0\0"
    return head + sjis(title) + b"\r" + padded(b"", 8, b"\0") + event_body(300)


def gei_tatsusha(title):
    return b"SEQ" + padded(sjis(title), 52) + event_body(300)


def micro_musician_2(title):
    return padded(b"MicroMusicianVer2.00SNG", 24, b"\0") + padded(sjis(title), 40) + event_body(300)


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def standard_midi(title, text_type=0x03, notes=32):
    track = bytearray(b"\x00\xff\x51\x03\x07\xa1\x20")
    for i in range(notes):
        note = 60 + (i * 5) % 12
        track += vlq(0) + bytes([0x90, note, 90]) + vlq(120) + bytes([0x80, note, 0])
    name = sjis(title)
    track += b"\x00\xff" + bytes([text_type, len(name)]) + name
    track += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 1, 1, 480)
    return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


FILES = {
    "Sakura.mid": standard_midi("さくら さくら"),
    "Furusato.rcp": recomposer("故郷（ふるさと） 編曲テスト"),
    "Akatombo.sng": ballade("赤とんぼ"),
    "Kojo.seq": gei_tatsusha("荒城の月"),
    "Hamabe.mm2": micro_musician_2("浜辺の歌"),
    "Songs/Haru.mid": standard_midi("春の小川", 0x01),
    "README.TXT": sjis("この フォルダ は kavro の 見本 です。\r\n"),
}


# Members of the example archive: long enough for -lh5- to pay off.
ARCHIVE = "Minyo.lzh"
ARCHIVE_MEMBERS = {
    "SORAN.RCP": padded(b"RCM-PC98V2.0(C)COME ON MUSIC\r\n", 32, b"\0")
    + padded(sjis("ソーラン節"), 64) + event_body(4000),
    "KOKIRIKO.MID": standard_midi("こきりこ節", 0x03, notes=400),
    "MEMO.TXT": sjis("民謡 の 見本 です。\r\n") * 40,
}


def pack_archive(root):
    here = os.path.dirname(os.path.abspath(__file__))
    tool = os.path.join(here, "..", "..", "shared", "tools", "MkLzh.java")
    jar = "/usr/share/java/jlha.jar"
    if not (os.path.exists(tool) and os.path.exists(jar)):
        print(f"{ARCHIVE} not made: needs {tool} and {jar}", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["javac", "-cp", jar, "-d", work, tool], check=True)
        members = []
        for name, data in ARCHIVE_MEMBERS.items():
            path = os.path.join(work, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (765158400, 765158400))  # a fixed stamp keeps the archive the same
            members.append(f"{name}={path}")
        subprocess.run(["java", "-cp", f"{jar}:{work}", "MkLzh", os.path.join(root, ARCHIVE), "1", "-lh5-"]
                       + members, check=True)


# The example floppy: PC-98 2HD, 77 x 2 x 8 sectors of 1024 bytes, FAT12
# with one reserved sector, two FATs of 2 sectors and 192 root entries.
FLOPPY = "Doyo.hdm"
FLOPPY_LABEL = sjis("童謡 DISK")
FLOPPY_SONGS = {
    "KATATSUM.MID": standard_midi("かたつむり"),
    "MOMIJI.RCP": recomposer("紅葉（もみじ）"),
}
FLOPPY_FOLDER = ("SONGS", {"HOTARU.SNG": ballade("ほたるこい")})


def fat12_floppy(files, folder):
    """files: [(8.3 name, bytes)] for the root; folder: (name, {8.3 name: bytes})."""
    sector, sectors = 1024, 1232
    image = bytearray(sector * sectors)
    fat = bytearray(2 * sector)
    data_sector = 1 + 2 * 2 + 192 * 32 // sector
    clusters = [2]

    def set_fat(cluster, value):
        at = cluster * 3 // 2
        if cluster & 1:
            fat[at] = (fat[at] & 0x0F) | ((value << 4) & 0xF0)
            fat[at + 1] = (value >> 4) & 0xFF
        else:
            fat[at] = value & 0xFF
            fat[at + 1] = (fat[at + 1] & 0xF0) | (value >> 8)

    def store(data):
        first = clusters[0]
        count = max(1, -(-len(data) // sector))
        for i in range(count):
            set_fat(first + i, 0xFFF if i == count - 1 else first + i + 1)
        at = (data_sector + first - 2) * sector
        image[at:at + len(data)] = data
        clusters[0] += count
        return first

    def entry(name, attribute, cluster, size):
        base, _, ext = name.partition(".") if name not in (".", "..") else (name, "", "")
        return (padded(base.encode(), 8) + padded(ext.encode(), 3) + bytes([attribute]) + bytes(10)
                + struct.pack("<HHHI", 0x0000, 0x1C21, cluster, size))  # 1994-01-01

    set_fat(0, 0xFFE)
    set_fat(1, 0xFFF)
    root = [padded(FLOPPY_LABEL, 11) + bytes([0x08]) + bytes(20)]
    for name, data in files:
        root.append(entry(name, 0x20, store(data), len(data)))
    name, members = folder
    first = store(bytes(sector))
    table = entry(".", 0x10, first, 0) + entry("..", 0x10, 0, 0)
    for member, data in members.items():
        table += entry(member, 0x20, store(data), len(data))
    at = (data_sector + first - 2) * sector
    image[at:at + len(table)] = table
    root.append(entry(name, 0x10, first, 0))
    boot = b"\xeb\x3c\x90KAVRO1.0" + struct.pack("<HBHBHHBHHH", sector, 1, 1, 2, 192, sectors, 0xFE, 2, 8, 2)
    image[0:len(boot)] = boot
    image[sector:3 * sector] = fat
    image[3 * sector:5 * sector] = fat
    image[5 * sector:5 * sector + 32 * len(root)] = b"".join(root)
    return bytes(image)


def write_floppy(root):
    files = list(FLOPPY_SONGS.items())
    archive = os.path.join(root, ARCHIVE)
    if os.path.exists(archive):
        with open(archive, "rb") as f:
            files.append(("MINYO.LZH", f.read()))
    with open(os.path.join(root, FLOPPY), "wb") as f:
        f.write(fat12_floppy(files, FLOPPY_FOLDER))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")
    for name, data in FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    pack_archive(root)
    write_floppy(root)


if __name__ == "__main__":
    main()
