#!/usr/bin/python3
"""Runs Debian's /usr/bin/orca with every file it opens for writing line
buffered, so its debug file (where it writes what it speaks) can be read
while it runs; Python would otherwise keep the lines until Orca ends."""
import builtins
import runpy
import sys

_open = builtins.open


def _line_buffered(file, mode="r", *args, **kwargs):
    if "w" in mode and "b" not in mode and not args and "buffering" not in kwargs:
        kwargs["buffering"] = 1
    return _open(file, mode, *args, **kwargs)


builtins.open = _line_buffered
sys.argv = ["/usr/bin/orca"] + sys.argv[1:]
runpy.run_path("/usr/bin/orca", run_name="__main__")
