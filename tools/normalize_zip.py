#!/usr/bin/env python3
"""Rewrites a ZIP archive so that its bytes depend on its contents alone:
entries in name order, each with the same time, fixed modes, no extra
fields (no access or change times, no owner), stored uncompressed: deflated
bytes would depend on the zlib behind this Python, and the programs are
small.

Usage: normalize_zip.py ARCHIVE EPOCH
"""
import os
import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01 00:00:00 UTC


def normalize(path, epoch):
    # A ZIP holds a local date and time with no zone: take the UTC reading,
    # so the machine's time zone does not leak in.
    stamp = time.gmtime(max(epoch, ZIP_EARLIEST))[:6]
    with zipfile.ZipFile(path) as source:
        entries = sorted((info.filename, info.is_dir(), source.read(info))
                         for info in source.infolist())
    names = [name for name, _, _ in entries]
    if len(set(names)) != len(names):
        raise SystemExit(f"{path}: an entry name occurs twice")
    partial = path + ".partial"
    with zipfile.ZipFile(partial, "w") as target:
        for name, is_dir, data in entries:
            info = zipfile.ZipInfo(name, stamp)
            info.create_system = 3  # Unix, so that the modes below are read
            info.compress_type = zipfile.ZIP_STORED
            if is_dir:
                info.external_attr = (0o40755 << 16) | 0x10  # and the DOS directory bit
            else:
                info.external_attr = 0o100644 << 16
            target.writestr(info, data)
    os.replace(partial, path)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    normalize(sys.argv[1], int(sys.argv[2]))


if __name__ == "__main__":
    main()
