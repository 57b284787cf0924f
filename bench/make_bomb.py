"""The nested bomb of the container rows: a ZIP of 16 ZIPs of 16 ZIPs, each
of those holding 16 leaves of a 1 GiB MIDI header and zeros (273 containers,
4,096 leaves); a few hundred KB in all. The leaves are packed by zip.

    python3 bench/make_bomb.py OUT.ZIP
"""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

WIDTH = 16
LEAF_BYTES = 1 << 30


def leaf_zip():
    with tempfile.TemporaryDirectory() as folder:
        first = os.path.join(folder, "L00.MID")
        with open(first, "wb") as f:
            f.write(b"MThd")
            f.truncate(LEAF_BYTES)
        names = ["L%02d.MID" % i for i in range(WIDTH)]
        for name in names[1:]:
            os.link(first, os.path.join(folder, name))
        subprocess.run(["zip", "-q", "-9", "LEAVES.ZIP"] + names, cwd=folder, check=True)
        with open(os.path.join(folder, "LEAVES.ZIP"), "rb") as f:
            return f.read()


def nest(inner, name):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for i in range(WIDTH):
            z.writestr("%s%02d.ZIP" % (name, i), inner)
    return out.getvalue()


def main():
    data = leaf_zip()
    for level in ("B", "A"):
        data = nest(data, level)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
