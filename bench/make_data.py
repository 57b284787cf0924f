#!/usr/bin/env python3
"""Makes the benchmark data under one folder, the same bytes on every run.

usage: make_data.py OUTDIR TOOLSDIR

OUTDIR/text.bin                     16 MiB of text-like data (seeded)
OUTDIR/decode/TEXT_<M>.LZH          that text as one member, packed with method M
OUTDIR/lazy1m/ONE.LZH, lazy64m/...  one .RCP member of 1 MiB / 64 MiB (-lh5-)
OUTDIR/search1m/ONE.LZH, 4m, 16m    one .MID member (-lz5-): "MThd" and then FF bytes
                                    up to 1, 4 or 16 MiB
OUTDIR/tree10k, tree20k, tree40k    1, 2 and 4 copies of one block of 10,000 files in
                                    nested folders: music files of every format,
                                    other files and 250 LHA archives of a few members
OUTDIR/tree*.list                   the files of each tree, one a line (for `file -f`)
OUTDIR/many25k, many50k, many100k   one archive of 25,000, 50,000 or 100,000 small stored
                                    members (one in ten a MIDI file), written here directly

Archives are packed by TOOLSDIR/MkLzh.java (Debian's jlha); one JVM packs all
of them through BatchMkLzh, because a JVM per archive would take minutes.
"""
import os, random, shutil, subprocess, sys

SEED = 8
TEXT_BYTES = 16 << 20
DECODE_METHODS = ["-lh5-", "-lh6-", "-lh7-", "-lh4-", "-lh1-", "-lz5-", "-lzs-"]
TREES = {"tree10k": 10000, "tree20k": 20000, "tree40k": 40000}
BLOCK_FILES = 10000         # each tree is this many files, copied 1, 2 or 4 times
ARCHIVES_PER_20K = 500
MUSIC_SHARE = 0.60          # of the files that are not archives
POOL_SEEDS = 60             # mkmusic sets behind the music files
ARCHIVE_METHODS = ["-lh5-"] * 6 + ["-lh4-", "-lh1-", "-lzs-", "-lz5-", "-lh0-"]
JLHA = "/usr/share/java/jlha.jar"
HERE = os.path.dirname(os.path.abspath(__file__))
MANY = {"many25k": 25000, "many50k": 50000, "many100k": 100000}
TINY_MIDI = (b"MThd\0\0\0\x06\0\x00\0\x01\x01\xE0MTrk\0\0\0\x0C\0\xFF\x03\x04SONG\0\xFF\x2F\0")


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def stored_member(name, data):
    """A level-0 -lh0- header with its checksum and data CRC, then the data."""
    body = (b"-lh0-" + len(data).to_bytes(4, "little") + len(data).to_bytes(4, "little")
            + (0x3C20).to_bytes(2, "little") + (0x2821).to_bytes(2, "little") + b"\x20\x00"
            + bytes([len(name)]) + name + crc16(data).to_bytes(2, "little"))
    return bytes([len(body), sum(body) & 0xFF]) + body + data


def write_many(out, tag, count):
    d = os.path.join(out, tag)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "MANY.LZH"), "wb") as f:
        for i in range(count):
            if i % 10 == 0:
                f.write(stored_member(b"M%06d.MID" % i, TINY_MIDI))
            else:
                f.write(stored_member(b"M%06d.DAT" % i, b"data %06d\r\n" % i))
        f.write(b"\0")


def text_like(size, rng):
    """Words of a made-up language in lines and paragraphs, words drawn with
    Zipf-like weights: compresses about as well as prose does."""
    syll = [c + v for c in "bcdfghjklmnprstvwyz" for v in "aeiou"] + ["an", "en", "in", "on", "qu"]
    vocab = set()
    while len(vocab) < 6000:
        vocab.add("".join(rng.choice(syll) for _ in range(rng.choice((1, 1, 2, 2, 2, 3, 3, 4)))))
    vocab = sorted(vocab)
    rng.shuffle(vocab)
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    cum, t = [], 0.0
    for w in weights:
        t += w
        cum.append(t)
    out = []
    total = 0
    while total < size:
        words = rng.choices(vocab, cum_weights=cum, k=200000)
        parts = []
        i = 0
        while i < len(words):
            n = rng.randrange(6, 16)
            line = words[i:i + n]
            i += n
            if not line:
                break
            line[0] = line[0].capitalize()
            s = " ".join(line) + rng.choice((".", ".", ",", ";", "!", "?"))
            parts.append(s + ("\n\n" if rng.random() < 0.1 else "\n"))
        chunk = "".join(parts).encode("ascii")
        out.append(chunk)
        total += len(chunk)
    return b"".join(out)[:size]


def sequence_body(size, rng):
    """Filler like sequence data (short event records with repeats)."""
    out = bytearray()
    while len(out) < size:
        rec = bytes([rng.choice((0x90, 0x80, 0xB0, 0xC0)), rng.randrange(36, 96),
                     rng.randrange(0, 128), rng.randrange(0, 16)])
        out += rec * rng.randrange(1, 4)
    return out[:size]


def rcp_member(size, rng):
    """An RCM file: magic at 0, a title at offset 32, then `size` bytes in all."""
    magic = b"RCM-PC98V2.0(C)COME ON MUSIC\r\n\0\0"
    title = "遅延テスト lazy member".encode("cp932").ljust(64, b" ")
    chunk = sequence_body(1 << 20, rng)
    body = bytearray(chunk * (size // len(chunk) + 1))[:size]
    body[0:len(magic)] = magic
    body[32:32 + len(title)] = title
    return bytes(body)


def other_file(rng, i):
    """A file that is no music file: text, a binary, an image-like or a
    document with an extension that no format row knows."""
    kind = rng.randrange(5)
    size = int(2 ** rng.uniform(7, 17))
    if kind == 0:
        data = ("readme %d\r\n" % i).encode() + "説明書のテキストです。\r\n".encode("cp932") * (size // 24 + 1)
        ext = rng.choice(("TXT", "DOC"))
    elif kind == 1:
        data = b"MZ" + rng.randbytes(size)
        ext = rng.choice(("EXE", "COM"))
    elif kind == 2:
        data = b"BM" + bytes(52) + bytes(rng.randrange(16)) * size
        ext = "BMP"
    elif kind == 3:
        data = rng.randbytes(size)
        ext = rng.choice(("DAT", "BIN", "PIC"))
    else:
        data = b"%!PS-Adobe-2.0\n" + text_like(size, rng)
        ext = "PS"
    return ext, data[:size]


def make_pool(out, tools):
    """Music files of every format (mkmusic.py, one set per seed) and other files."""
    pool = os.path.join(out, "pool")
    if os.path.isdir(pool):
        shutil.rmtree(pool)
    music = []
    for seed in range(1, POOL_SEEDS + 1):
        d = os.path.join(pool, "m%02d" % seed)
        subprocess.run([sys.executable, os.path.join(tools, "mkmusic.py"), d, str(seed)], check=True)
        for name in sorted(os.listdir(d)):
            music.append((name, open(os.path.join(d, name), "rb").read()))
    rng = random.Random(SEED * 7)
    others = [other_file(rng, i) for i in range(400)]
    return music, others


def plan_archives(out, count, music, others, rng):
    """Archive i: 2 to 6 members drawn from the pool, one method and header
    level each archive, a few with a program stub in front."""
    d = os.path.join(out, "archives")
    src = os.path.join(d, "src")
    os.makedirs(src, exist_ok=True)
    lines = []
    for i in range(count):
        method = rng.choice(ARCHIVE_METHODS)
        level = rng.choice((0, 1, 1, 2, 2))
        args = [os.path.join(d, "A%04d.LZH" % i), str(level), method]
        if rng.random() < 0.05:
            args += ["--stub", str(rng.randrange(200, 1500))]
        used = set()
        for _ in range(rng.randrange(2, 7)):
            if rng.random() < 0.8:
                name, data = rng.choice(music)
            else:
                ext, data = rng.choice(others)
                name = "FILE%d.%s" % (len(used), ext)
            if name in used:
                continue
            used.add(name)
            path = os.path.join(src, "%04d_%s" % (i, name))
            with open(path, "wb") as f:
                f.write(data)
            args.append("%s=%s" % (name, path))
        lines.append("\t".join(args))
    return lines


def run_mklzh(out, lines):
    batch = os.path.join(out, "mklzh_batch.txt")
    with open(batch, "w") as f:
        f.write("\n".join(lines) + "\n")
    cp = JLHA + ":" + os.path.join(out, "classes")
    subprocess.run(["java", "-cp", cp, "BatchMkLzh", batch], check=True)


def plan_block(music, others, n_archives, rng):
    """The files of one block of BLOCK_FILES: (folder parts, name, source),
    in nested folders of 20 to 300 entries. A source is bytes, or the path
    of an archive to copy."""
    count = BLOCK_FILES
    n_music = int((count - n_archives) * MUSIC_SHARE)
    items = ([("a", i) for i in range(n_archives)] + [("m", i) for i in range(n_music)]
             + [("o", i) for i in range(count - n_archives - n_music)])
    rng.shuffle(items)
    plan = []
    pos = 0
    dir_index = 0
    while pos < len(items):
        depth = rng.randrange(1, 4)
        parts = ["D%03d" % (dir_index // 100)] + ["S%02d" % rng.randrange(12) for _ in range(depth - 1)]
        parts.append("L%05d" % dir_index)
        dir_index += 1
        n = rng.randrange(20, 300)
        for k, (kind, i) in enumerate(items[pos:pos + n]):
            if kind == "a":
                plan.append((parts, "ARC%04d.LZH" % k, ("archive", i)))
            elif kind == "m":
                base, data = music[rng.randrange(len(music))]
                plan.append((parts, "%s%04d.%s" % (base[:4].rstrip("_"), k, base.rsplit(".", 1)[1]), data))
            else:
                ext, data = others[rng.randrange(len(others))]
                plan.append((parts, "F%04d.%s" % (k, ext), data))
        pos += n
    return plan


def write_tree(out, name, count, plan, archives):
    """count / BLOCK_FILES copies of the block, each in a folder of its own,
    so that a tree twice as large holds twice the same mix of files and the
    growth of the cost shows the program, not a different draw of files.
    Every file is written anew: each has an inode of its own."""
    root = os.path.join(out, name)
    if os.path.isdir(root):
        shutil.rmtree(root)
    listing = []
    for copy in range(count // BLOCK_FILES):
        for parts, fname, source in plan:
            d = os.path.join(root, "B%02d" % copy, *parts)
            os.makedirs(d, exist_ok=True)
            path = os.path.join(d, fname)
            if isinstance(source, tuple):
                shutil.copyfile(archives[source[1]], path)
            else:
                with open(path, "wb") as f:
                    f.write(source)
            listing.append(path)
    with open(os.path.join(out, name + ".list"), "w") as f:
        f.write("\n".join(listing) + "\n")


def main():
    out, tools = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    classes = os.path.join(out, "classes")
    os.makedirs(classes, exist_ok=True)
    subprocess.run(["javac", "-nowarn", "-cp", JLHA, "-d", classes,
                    os.path.join(tools, "MkLzh.java"), os.path.join(HERE, "BatchMkLzh.java")], check=True)

    rng = random.Random(SEED)
    text = text_like(TEXT_BYTES, rng)
    with open(os.path.join(out, "text.bin"), "wb") as f:
        f.write(text)
    dec = os.path.join(out, "decode")
    os.makedirs(dec, exist_ok=True)
    lines = []
    for m in DECODE_METHODS:
        lines.append("\t".join([os.path.join(dec, "TEXT_%s.LZH" % m.strip("-").upper()), "1", m,
                                "TEXT.TXT=" + os.path.join(out, "text.bin")]))
    for tag, size in (("lazy1m", 1 << 20), ("lazy64m", 64 << 20)):
        d = os.path.join(out, tag)
        os.makedirs(d, exist_ok=True)
        src = os.path.join(out, tag + ".rcp")
        with open(src, "wb") as f:
            f.write(rcp_member(size, random.Random(SEED + size)))
        lines.append("\t".join([os.path.join(d, "ONE.LZH"), "1", "-lh5-", "SONG.RCP=" + src]))

    for tag, size in (("search1m", 1 << 20), ("search4m", 4 << 20), ("search16m", 16 << 20)):
        d = os.path.join(out, tag)
        os.makedirs(d, exist_ok=True)
        src = os.path.join(out, tag + ".mid")
        with open(src, "wb") as f:
            f.write(b"MThd" + b"\xff" * (size - 4))
        lines.append("\t".join([os.path.join(d, "ONE.LZH"), "1", "-lz5-", "SONG.MID=" + src]))

    music, others = make_pool(out, tools)
    arng = random.Random(SEED * 13)
    n_arch = BLOCK_FILES * ARCHIVES_PER_20K // 20000
    lines += plan_archives(out, n_arch, music, others, arng)
    run_mklzh(out, lines)
    archives = [os.path.join(out, "archives", "A%04d.LZH" % i) for i in range(n_arch)]
    plan = plan_block(music, others, n_arch, random.Random(SEED * 31))
    for name, count in TREES.items():
        write_tree(out, name, count, plan, archives)
    for tag, count in MANY.items():
        write_many(out, tag, count)


main()
