#!/usr/bin/env python3
"""Writes the example collection in examples/: a few small music files of
different formats, each with a Japanese (Shift_JIS) title where the catalogue
looks for it, and one text file that is no music file.

usage: scripts/make-examples.py [OUTDIR]   (default: examples/ of the checkout)
The output is the same on every run, so the committed files can be remade.
With Java and Debian's jlha (default-jdk-headless, libjlha-java) it also packs
a few more files into Minyo.lzh with -lh5- through ../shared/tools/MkLzh.java.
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


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "examples")
    for name, data in FILES.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    pack_archive(root)


if __name__ == "__main__":
    main()
