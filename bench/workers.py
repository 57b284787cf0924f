"""What the benchmark needs to know of kavro's workers and the machine's
cores, shared by its scripts.

A kavro built before the parallel catalogue has no -j: `has_jobs` tells,
and the scripts then measure the serial rows only, so that they run before
and after it landed. The default workers are what kavro takes without -j:
the usable cores (sched_getaffinity), at most 8.
"""
import os
import re
import subprocess

MAX_DEFAULT_WORKERS = 8
# The worker count the targets name beside -j 1 and the default.
TARGET_WORKERS = 4


def has_jobs(kavro):
    """Whether the usage text (kavro --help) names -j or --jobs."""
    out = subprocess.run([kavro, "--help"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
    return re.search(rb"--jobs|^\s*-j", out, re.M) is not None


def usable_cores():
    return len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()


def default_workers():
    return min(usable_cores(), MAX_DEFAULT_WORKERS)


def worker_counts(kavro):
    """The -j values to measure: none before the parallel catalogue; else 1,
    TARGET_WORKERS and the default (when it differs)."""
    if not has_jobs(kavro):
        return []
    return sorted({1, TARGET_WORKERS, default_workers()})


def cores_rows(kavro):
    """Rows for the machine table: the cores the run had and the workers."""
    nproc = subprocess.run(["nproc"], stdout=subprocess.PIPE, text=True).stdout.strip()
    affinity = sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []
    jobs = has_jobs(kavro)
    return [("cores (nproc)", nproc),
            ("cores usable (sched_getaffinity)", "%d: %s" % (len(affinity), compact(affinity))),
            ("kavro -j", "default %d workers" % default_workers() if jobs else "not in this build (serial rows only)")]


def compact(cpus):
    """0-3,6,8-9"""
    parts, start, prev = [], None, None
    for c in cpus + [None]:
        if start is None:
            start = prev = c
        elif c is not None and c == prev + 1:
            prev = c
        else:
            parts.append(str(start) if start == prev else "%d-%d" % (start, prev))
            start = prev = c
    return ",".join(parts)
