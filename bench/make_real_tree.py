#!/usr/bin/env python3
"""Makes the tree of the benchmark's real-size row: a collection whose music
and archives must be read whole. 20,000 files in nested folders, a tenth of
them LHA archives of many songs (8 to 32 members each, -lh5- mostly), the
rest music files of every format; about 300 MB.

usage: make_real_tree.py DATA_DIR OUT_DIR

DATA_DIR is the benchmark's data (bench/make_data.py): its pool of music
files (pool/) and the compiled packer (classes/). The archives are packed
once each (DISTINCT_ARCHIVES of them, one JVM) and copied into the tree, so
that the tree holds as many archive files as a collection of that size, each
a file of its own, while the packing takes a minute rather than ten.
"""
import os, random, shutil, subprocess, sys

FILES = 20000
ARCHIVES = FILES // 10
DISTINCT_ARCHIVES = 250
MEMBERS = (8, 33)
METHODS = ["-lh5-"] * 8 + ["-lh6-", "-lh7-"]
FOLDER_FILES = (50, 400)
SEED = 24
JLHA = "/usr/share/java/jlha.jar"


def pool_files(data):
    pool = os.path.join(data, "pool")
    music = []
    for d in sorted(os.listdir(pool)):
        for name in sorted(os.listdir(os.path.join(pool, d))):
            if not name.startswith(("NOTMIDI", "README", "TINY", "BLANK")):
                music.append((name, os.path.join(pool, d, name)))
    return music


def pack(data, out, music, rng):
    packed = os.path.join(out, "packed")
    os.makedirs(packed, exist_ok=True)
    lines = []
    for i in range(DISTINCT_ARCHIVES):
        args = [os.path.join(packed, "R%03d.LZH" % i), str(rng.choice((1, 2, 2))), rng.choice(METHODS)]
        for k in range(rng.randrange(*MEMBERS)):
            name, path = rng.choice(music)
            args.append("S%02d_%s=%s" % (k, name, path))
        lines.append("\t".join(args))
    batch = os.path.join(out, "batch.txt")
    with open(batch, "w") as f:
        f.write("\n".join(lines) + "\n")
    subprocess.run(["java", "-cp", JLHA + ":" + os.path.join(data, "classes"), "BatchMkLzh", batch], check=True)
    return [os.path.join(packed, "R%03d.LZH" % i) for i in range(DISTINCT_ARCHIVES)]


def main():
    data, out = sys.argv[1], sys.argv[2]
    rng = random.Random(SEED)
    music = pool_files(data)
    archives = pack(data, out, music, rng)
    root = os.path.join(out, "tree")
    shutil.rmtree(root, ignore_errors=True)
    kinds = ["a"] * ARCHIVES + ["m"] * (FILES - ARCHIVES)
    rng.shuffle(kinds)
    folder, left, n = None, 0, 0
    for i, kind in enumerate(kinds):
        if left == 0:
            parts = ["C%02d" % (n // 20)] + ["F%03d" % n]
            folder = os.path.join(root, *parts)
            os.makedirs(folder)
            left = rng.randrange(*FOLDER_FILES)
            n += 1
        left -= 1
        if kind == "a":
            shutil.copyfile(archives[i % len(archives)], os.path.join(folder, "A%05d.LZH" % i))
        else:
            name, path = rng.choice(music)
            base, ext = name.rsplit(".", 1)
            shutil.copyfile(path, os.path.join(folder, "%s%05d.%s" % (base[:3], i, ext)))
    total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(root) for f in fs)
    print("%d files, %d archives, %.0f MB" % (FILES, ARCHIVES, total / 1e6))


main()
