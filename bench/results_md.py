"""Writing one section of bench/RESULTS.md, the one way every script of the
benchmark does it: a section is found by its marks or its heading and
replaced where it stands, or added at the end when the file has none."""
import os


def _read(results):
    return open(results).read() if os.path.exists(results) else ""


def _write(results, text):
    with open(results, "w") as f:
        f.write(text)


def write_between_marks(results, begin, end, section):
    """`section` runs from the line `begin` to the line `end`."""
    old = _read(results)
    if begin in old and end in old:
        new = old[:old.index(begin)] + section.rstrip("\n") + old[old.index(end) + len(end):]
    else:
        new = old.rstrip("\n") + "\n\n" + section
    _write(results, new)


def write_headed(results, heading, section):
    """`section` begins with the line `heading` ("## ...") and runs to the
    next heading of its level."""
    old = _read(results)
    if heading in old:
        head, rest = old.split(heading, 1)
        after = rest.find("\n## ")
        tail = rest[after + 1:] if after >= 0 else ""
        new = head + section.rstrip("\n") + "\n" + ("\n" + tail if tail else "")
    else:
        new = old.rstrip("\n") + "\n\n" + section.rstrip("\n") + "\n"
    _write(results, new)
