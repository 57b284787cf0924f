#!/usr/bin/env python3
"""The walk's memory over deep folder chains: a folder's walk keeps what
the next level needs, so peak RSS follows the path's length, not the
number of folders walked above it times their listings.

Each tree is a chain of folders ("a"), every level holding one sibling
folder ("b"), 1,000, 5,000 and 10,000 levels deep. Linux stops a path at
PATH_MAX (4,096 bytes), so the walk notes the folders below that depth as
unreadable; the memory it holds down to there is what is measured.

Run alone it prints the rows for RESULTS.md:

    python3 bench/deep_walk.py BUILD_DIR DATA_DIR
"""
import os, subprocess, sys, tempfile

DEPTHS = (1000, 5000, 10000)
RSS_LIMIT_KB = 5 * 1024


def make_tree(root, depth):
    if os.path.isdir(root):
        return
    part = root + ".part"
    os.makedirs(part)
    fd = os.open(part, os.O_RDONLY)
    for _ in range(depth):
        os.mkdir("a", dir_fd=fd)
        os.mkdir("b", dir_fd=fd)
        below = os.open("a", os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)
    os.rename(part, root)


def peak_rss_kb(cmd):
    """The peak RSS of one run, as GNU time reports it: a child forked from
    this interpreter would count the interpreter's pages as its own."""
    with tempfile.NamedTemporaryFile() as report:
        subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return int(open(report.name).read().split()[-1])


def measure(kavro, data):
    results = []
    for depth in DEPTHS:
        root = os.path.join(data, "deep%d" % depth)
        make_tree(root, depth)
        results.append((depth, peak_rss_kb([kavro, "-S", "-F2", root + "/*.*"])))
        sys.stderr.write("  deep walk %d levels: %d KB\n" % results[-1])
    return results


def target_rows(results):
    return [("deep walk peak RSS, %d levels" % depth, "%d KB" % kb, "<= %d KB" % RSS_LIMIT_KB,
             "yes" if kb <= RSS_LIMIT_KB else "**no**") for depth, kb in results]


if __name__ == "__main__":
    build, data = sys.argv[1], sys.argv[2]
    for row in target_rows(measure(os.path.join(build, "kavro"), data)):
        print("| %s | %s | %s | %s |" % row)
