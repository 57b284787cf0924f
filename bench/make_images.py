#!/usr/bin/env python3
"""The disk images of the benchmark, made by its own builder.

usage: make_images.py OUTDIR

OUTDIR/images1000/  1,000 2HD floppies (about 1.2 GB): HDM, FDI, D88 and
                    NFD r0 in turn, each a FAT12 volume with a label, a
                    folder, and about 600 KB of MIDI and RCP files
OUTDIR/images500/, OUTDIR/images250/  the first 500 and 250 of them (hard links)
OUTDIR/hdi/WORK.HDI a 2 GB hard disk (sparse): a PC-98 partition table and one
                    FAT16 partition of 32 KiB clusters, with 200 music files
OUTDIR/floor1000.txt, floor500.txt, floor250.txt, floor_hdi.txt
                    what an I/O floor reads for each set: "path offset length"
                    lines for the container headers, boot sector, FAT, root
                    and folder sectors and the first 4 KiB of every file
OUTDIR/mcopy1000.txt  "path offset" of the HDM and FDI images, for mcopy
"""
import os
import random
import struct
import sys

SECTOR = 1024
SECTORS = 1232
CLUSTER = SECTOR
FAT_AT, FAT_SECTORS, ROOT_AT, ROOT_SECTORS, DATA_AT = 1, 2, 5, 6, 11
HEAD = 4096
KINDS = ("HDM", "FDI", "D88", "NFD")


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


def midi(title, size, rng):
    trk = bytearray(b"\x00\xff\x03" + bytes([len(title)]) + title + b"\x00\xff\x51\x03\x07\xa1\x20")
    while len(trk) < size - 30:
        n = rng.randrange(36, 96)
        trk += vlq(rng.randrange(0, 200)) + bytes([0x90, n, rng.randrange(1, 127)])
        trk += vlq(rng.randrange(1, 200)) + bytes([0x80, n, 0])
    trk += b"\x00\xff\x2f\x00"
    return b"MThd" + struct.pack(">IHHH", 6, 1, 1, 480) + b"MTrk" + struct.pack(">I", len(trk)) + bytes(trk)


def rcp(title, size, rng):
    head = b"RCM-PC98V2.0(C)COME ON MUSIC\r\n\x00\x00" + title.ljust(64, b" ")
    return head + bytes(rng.randrange(256) for _ in range(size - len(head)))


def set_fat12(fat, cluster, value):
    at = cluster * 3 // 2
    if cluster & 1:
        fat[at] = (fat[at] & 0x0F) | ((value << 4) & 0xF0)
        fat[at + 1] = (value >> 4) & 0xFF
    else:
        fat[at] = value & 0xFF
        fat[at + 1] = (fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F)


def entry(name, ext, attribute, cluster, size):
    return name.ljust(8, b" ") + ext.ljust(3, b" ") + bytes([attribute]) + bytes(14) + struct.pack("<HI", cluster, size)


def floppy(index, rng):
    """The raw bytes of one 2HD floppy, and the (offset, length) ranges of it
    that a cataloguer reads."""
    image = bytearray(SECTORS * SECTOR)
    fat = bytearray(FAT_SECTORS * SECTOR)
    set_fat12(fat, 0, 0xFFE)
    set_fat12(fat, 1, 0xFFF)
    boot = bytearray(b"\xeb\x3c\x90BENCHIMG" + struct.pack("<HBHBHHBHHH", 1024, 1, 1, 2, 192, SECTORS, 0xFE, 2, 8, 2))
    image[0:len(boot)] = boot
    reads = [(0, SECTOR), (FAT_AT * SECTOR, FAT_SECTORS * SECTOR), (ROOT_AT * SECTOR, ROOT_SECTORS * SECTOR)]
    next_cluster = [2]

    def store(data):
        first = next_cluster[0]
        count = max(1, (len(data) + CLUSTER - 1) // CLUSTER)
        for i in range(count):
            set_fat12(fat, first + i, 0xFFF if i == count - 1 else first + i + 1)
        at = (DATA_AT + first - 2) * SECTOR
        image[at:at + len(data)] = data
        next_cluster[0] += count
        return first, at

    root = [entry(b"DISK%04d" % index, b"", 0x08, 0, 0)]
    folder = []
    used = 0
    n = 0
    while used < 600 * 1024:
        size = rng.randrange(3000, 60000)
        title = ("Song %d of disk %d" % (n, index)).encode()
        data = midi(title, size, rng) if n % 3 else rcp(title, size, rng)
        ext = b"MID" if n % 3 else b"RCP"
        first, at = store(data)
        reads.append((at, min(HEAD, len(data))))
        (folder if n % 2 else root).append(entry(b"SONG%03d" % n, ext, 0x20, first, len(data)))
        used += len(data)
        n += 1
    folder_first, folder_at = store(bytes(CLUSTER * 2))
    table = entry(b".", b"", 0x10, folder_first, 0) + entry(b"..", b"", 0x10, 0, 0) + b"".join(folder)
    image[folder_at:folder_at + len(table)] = table
    reads.append((folder_at, 2 * CLUSTER))
    root.append(entry(b"SONGS", b"", 0x10, folder_first, 0))
    image[ROOT_AT * SECTOR:ROOT_AT * SECTOR + 32 * len(root)] = b"".join(root)
    image[FAT_AT * SECTOR:(FAT_AT + 2) * SECTOR] = fat
    image[(FAT_AT + 2) * SECTOR:(FAT_AT + 4) * SECTOR] = fat
    return bytes(image), reads


def fdi(raw):
    header = struct.pack("<8I", 0, 0x90, 4096, len(raw), SECTOR, 8, 2, 77).ljust(4096, b"\x00")
    return header + raw, 4096


def d88(raw, name):
    out = bytearray(0x2B0)
    out[0:len(name)] = name
    out[0x1B] = 0x20
    for track in range(154):
        struct.pack_into("<I", out, 0x20 + 4 * track, len(out))
        for r in (1, 3, 5, 7, 2, 4, 6, 8):
            out += bytes([track // 2, track % 2, r, 3]) + struct.pack("<H", 8) + bytes(8) + struct.pack("<H", SECTOR)
            at = (track * 8 + r - 1) * SECTOR
            out += raw[at:at + SECTOR]
    struct.pack_into("<I", out, 0x1C, len(out))
    return bytes(out)


def nfd(raw):
    header = 0x120 + 163 * 26 * 16
    out = bytearray(header)
    out[0:14] = b"T98FDDIMAGE.R0"
    struct.pack_into("<I", out, 0x110, header)
    out[0x115] = 2
    for track in range(163):
        for s in range(26):
            at = 0x120 + (track * 26 + s) * 16
            if track < 154 and s < 8:
                out[at:at + 12] = bytes([track // 2, track % 2, s + 1, 3, 1, 0, 0, 0, 0, 0, 0, 0x90])
            else:
                out[at:at + 16] = b"\xff" * 16
    return bytes(out) + raw, header


def hard_disk(path, rng):
    """A 2 GB HDI, sparse: 8 heads, 17 sectors of 512 bytes."""
    heads, sectors, sb = 8, 17, 512
    cylinder = heads * sectors * sb
    cylinders = (2 * 1024 ** 3) // cylinder
    size = cylinders * cylinder
    start = cylinder  # partition 1 from cylinder 1
    cluster = 32768
    part_sectors = (size - start) // sb
    root_entries = 512
    fat_sectors = 256  # 65,536 entries of 2 bytes
    reserved = 1
    data_at = start + (reserved + 2 * fat_sectors + root_entries * 32 // sb) * sb
    clusters = (part_sectors * sb - (data_at - start)) // cluster
    writes, reads = [], [(4096, 2 * sb)]
    header = struct.pack("<8I", 0, 0, 4096, size, sb, sectors, heads, cylinders).ljust(4096, b"\x00")
    writes.append((0, header))
    ipl = bytearray(1024)
    ipl[0:3] = b"\xeb\x0a\x90"
    ipl[4:8] = b"IPL1"
    ipl[0x1FE:0x200] = b"\x55\xaa"
    ipl[512:512 + 32] = bytes([0xA0, 0xA1, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<H", 1) + \
        bytes([sectors - 1, heads - 1]) + struct.pack("<H", cylinders - 1) + b"MS-DOS 6.20".ljust(16, b" ")
    writes.append((4096, bytes(ipl)))
    boot = bytearray(512)
    boot[0:len(b"\xeb\x3c\x90BENCHHDI")] = b"\xeb\x3c\x90BENCHHDI"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, sb, cluster // sb, reserved, 2, root_entries, 0, 0xF8, fat_sectors,
                     sectors, heads, 0, min(part_sectors, 0xFFFFFFFF))
    boot[0x1FE:0x200] = b"\x55\xaa"
    writes.append((4096 + start, bytes(boot)))
    fat = bytearray(fat_sectors * sb)
    struct.pack_into("<HH", fat, 0, 0xFFF8, 0xFFFF)
    root, reads_files = [entry(b"WORKDISK", b"", 0x08, 0, 0)], []
    next_cluster = 2
    for folder_index in range(4):
        folder_first = next_cluster
        next_cluster += 1
        struct.pack_into("<H", fat, 2 * folder_first, 0xFFFF)
        table = entry(b".", b"", 0x10, folder_first, 0) + entry(b"..", b"", 0x10, 0, 0)
        for n in range(50):
            size_ = rng.randrange(3000, 60000)
            data = midi(("HD song %d/%d" % (folder_index, n)).encode(), size_, rng)
            # Spread over the disk: files far apart, as on a full disk.
            first = next_cluster + rng.randrange(0, (clusters - next_cluster) // 400)
            count = (len(data) + cluster - 1) // cluster
            for i in range(count):
                struct.pack_into("<H", fat, 2 * (first + i), 0xFFFF if i == count - 1 else first + i + 1)
            at = 4096 + data_at + (first - 2) * cluster
            writes.append((at, data))
            reads_files.append((at, min(HEAD, len(data))))
            next_cluster = first + count
            table += entry(b"HD%05d" % n, b"MID", 0x20, first, len(data))
        at = 4096 + data_at + (folder_first - 2) * cluster
        writes.append((at, table))
        reads.append((at, cluster))
        root.append(entry(b"MUSIC%d" % folder_index, b"", 0x10, folder_first, 0))
    fat_at = 4096 + start + reserved * sb
    writes.append((fat_at, bytes(fat)))
    writes.append((fat_at + len(fat), bytes(fat)))
    root_at = 4096 + start + (reserved + 2 * fat_sectors) * sb
    writes.append((root_at, b"".join(root)))
    reads += [(4096 + start, sb), (fat_at, len(fat)), (root_at, root_entries * 32)] + reads_files
    with open(path, "wb") as out:
        out.truncate(4096 + size)
        for at, data in writes:
            out.seek(at)
            out.write(data)
    return reads


def main():
    out = os.path.abspath(sys.argv[1])
    rng = random.Random(98)
    full = os.path.join(out, "images1000")
    os.makedirs(full, exist_ok=True)
    floor, mcopy = [], []
    for index in range(1000):
        raw, reads = floppy(index, rng)
        kind = KINDS[index % 4]
        name = "DISK%04d.%s" % (index, kind)
        path = os.path.join(full, name)
        # What a cataloguer reads, as offsets of the image file: the probes'
        # first 4 KiB, then the volume's sectors where the container keeps them.
        if kind == "HDM":
            data, base = raw, 0
            mcopy.append((name, 0))
        elif kind == "FDI":
            data, base = fdi(raw)
            mcopy.append((name, base))
        elif kind == "NFD":
            data, base = nfd(raw)
            reads = [(HEAD - base, base - HEAD)] + reads  # the rest of the sector table
        else:
            data, base = d88(raw, b"D88 %04d" % index), 0
            # The sector headers of every track are read with their sectors.
            reads = [(HEAD, len(data) - HEAD)]
        with open(path, "wb") as f:
            f.write(data)
        floor.append([(name, 0, HEAD)] + [(name, base + o, n) for o, n in reads])
    for count in (250, 500, 1000):
        folder = os.path.join(out, "images%d" % count)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(out, "floor%d.txt" % count), "w") as f:
            for index in range(count):
                for name, offset, length in floor[index]:
                    if count != 1000 and not os.path.exists(os.path.join(folder, name)):
                        os.link(os.path.join(full, name), os.path.join(folder, name))
                    f.write("%s %d %d\n" % (os.path.join(folder, name), offset, length))
    with open(os.path.join(out, "mcopy1000.txt"), "w") as f:
        for name, offset in mcopy:
            f.write("%s %d\n" % (os.path.join(full, name), offset))
    os.makedirs(os.path.join(out, "hdi"), exist_ok=True)
    reads = hard_disk(os.path.join(out, "hdi", "WORK.HDI"), rng)
    with open(os.path.join(out, "floor_hdi.txt"), "w") as f:
        for offset, length in reads:
            f.write("%s %d %d\n" % (os.path.join(out, "hdi", "WORK.HDI"), offset, length))


if __name__ == "__main__":
    main()
