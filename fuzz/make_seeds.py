#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, made at run time from the shared
fixtures (which never enter the repository).

usage: make_seeds.py FIXTURES_DIR OUT_DIR

OUT_DIR/<target>/ receives one seed per file or archive member, in the
input form of the target (see the comment at the head of each target).
A missing fixtures folder gives empty seed folders: the committed seeds
under fuzz/seeds/ still start every target.
"""
import bz2
import gzip
import hashlib
import io
import lzma
import os
import re
import struct
import sys
import tarfile
import zipfile

DECODED = {"lh1": b"-lh1-", "lh2": b"-lh2-", "lh3": b"-lh3-", "lh4": b"-lh4-",
           "lh5": b"-lh5-", "lh6": b"-lh6-", "lh7": b"-lh7-", "lzs": b"-lzs-", "lz5": b"-lz5-"}
MAX_SEED = 1 << 17
# The decoder targets take the member size as 16 bits (see decoder_fuzzer.cpp).
MAX_MEMBER = (1 << 16) - 1
SIGNATURE = re.compile(rb"-l[hz].-")


def members(data):
    """(method, unpacked size, packed bytes) of every member whose header
    reads; stops at the first header that does not."""
    match = SIGNATURE.search(data, 2, 2 + 2048 + 5)
    if not match:
        return
    at = match.start() - 2
    while at + 22 <= len(data) and data[at] != 0:
        h = data[at]
        method = data[at + 2:at + 7]
        packed, unpacked = struct.unpack_from("<II", data, at + 7)
        level = data[at + 20]
        start = at + 24 if level == 2 else at + h
        total = 0
        if level != 0:
            while start + total + 2 <= len(data):
                size = struct.unpack_from("<H", data, start + total)[0]
                total += size
                if size == 0 or total > 65535:
                    break
            else:
                return
        offset = start + total + 2
        length = packed - total if level == 1 else packed
        if length < 0 or offset > len(data):
            return
        yield method, unpacked, data[offset:offset + length]
        at = start + packed + 2 + (total if level == 2 else 0)


def write_seed(folder, content):
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(content).hexdigest()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(content)


def files_below(folder):
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(root, name)
            if os.path.getsize(path) <= MAX_SEED:
                with open(path, "rb") as source:
                    yield name, source.read()


def container_seeds(folder):
    """Small archives of a few music files in the forms Python writes: ZIP
    stored, deflated, bzip2 and LZMA, a ZIP inside a ZIP, tar with its
    compressions, one compressed file. 7z, CAB, cpio and ISO seeds are
    committed under fuzz/seeds/container_fuzzer/."""
    files = [(name, content) for name, content in files_below(folder)][:4]
    if not files:
        return []
    seeds = []
    for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED, zipfile.ZIP_BZIP2, zipfile.ZIP_LZMA):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", method) as archive:
            for name, content in files:
                archive.writestr("SONGS/" + name, content)
        seeds.append(buffer.getvalue())
    outer = io.BytesIO()
    with zipfile.ZipFile(outer, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("IN.ZIP", seeds[1])
    seeds.append(outer.getvalue())
    for mode in ("w", "w:gz", "w:bz2", "w:xz"):
        buffer = io.BytesIO()
        with tarfile.open(fileobj=buffer, mode=mode, format=tarfile.USTAR_FORMAT) as archive:
            for name, content in files:
                info = tarfile.TarInfo("SONGS/" + name)
                info.size = len(content)
                archive.addfile(info, io.BytesIO(content))
        seeds.append(buffer.getvalue())
    content = files[0][1]
    seeds += [gzip.compress(content), bz2.compress(content), lzma.compress(content)]
    return seeds


IMAGE_HEAD = 1 << 16


def files_below_any(folder):
    """Every file below the folder, whatever its size."""
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            with open(os.path.join(root, name), "rb") as source:
                yield name, source.read()


def main():
    fixtures, out = sys.argv[1], sys.argv[2]
    targets = ["archive_fuzzer", "title_fuzzer", "container_fuzzer", "image_fuzzer"] + [m + "_decoder_fuzzer" for m in DECODED]
    for target in targets:
        os.makedirs(os.path.join(out, target), exist_ok=True)
    if not os.path.isdir(fixtures):
        print(f"make_seeds: no fixtures at {fixtures}; committed seeds only")
        return
    for _, content in files_below(os.path.join(fixtures, "lzh")):
        write_seed(os.path.join(out, "archive_fuzzer"), content)
        for method, unpacked, packed in members(content):
            for key, text in DECODED.items():
                if method == text and unpacked <= MAX_MEMBER:
                    size = struct.pack("<H", unpacked)
                    write_seed(os.path.join(out, key + "_decoder_fuzzer"), size + packed)
    # The image target: the head of each real floppy (boot sector, FATs,
    # root, the first files), behind the byte that pads it to a whole 2HD.
    for _, content in files_below_any(os.path.join(fixtures, "images")):
        write_seed(os.path.join(out, "image_fuzzer"), b"\x01" + content[:IMAGE_HEAD])
    for folder in ("music", "midi"):
        for _, content in files_below(os.path.join(fixtures, folder)):
            write_seed(os.path.join(out, "title_fuzzer"), content)
    for content in container_seeds(os.path.join(fixtures, "music")):
        write_seed(os.path.join(out, "container_fuzzer"), content)


if __name__ == "__main__":
    main()
