#!/usr/bin/env python3
"""Writes a gzip-compressed tar package that tries to escape its extraction directory.

Usage: make_malicious_package.py CASE OUTPUT OUTSIDE
OUTSIDE is an absolute directory that the package aims at; the test checks that nothing
appears there. Every package also carries a valid bundle marker, so that only the attack
itself can make the installation fail.
"""
import io
import sys
import tarfile

case, output, outside = sys.argv[1], sys.argv[2], sys.argv[3]
IDENTIFIER = sys.argv[4] if len(sys.argv) > 4 else "example.dorvi.desktop"


def add(tar, name, kind=tarfile.REGTYPE, data=b"", linkname="", mode=0o644, pax=None):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.mode = mode
    info.mtime = 1_000_000_000
    info.linkname = linkname
    if pax:
        info.pax_headers = dict(pax)
    if kind == tarfile.REGTYPE:
        info.size = len(data)
        tar.addfile(info, io.BytesIO(data))
    else:
        tar.addfile(info)


def build(tar):
    add(tar, "Dorvi", tarfile.DIRTYPE, mode=0o777 if case == "hostile-modes" else 0o755)
    add(tar, "Dorvi/.dorvi-bundle", data=(IDENTIFIER + "\n").encode())
    add(tar, "Dorvi/dorvi", data=b"#!/bin/sh\n", mode=0o755)
    evil = b"evil\n"
    if case == "absolute":
        add(tar, outside + "/evil", data=evil)
    elif case == "dotdot-first":
        add(tar, "../evil", data=evil)
    elif case == "dotdot-after-first":
        add(tar, "Dorvi/../../evil", data=evil)
    elif case == "dotdot-deep":
        add(tar, "Dorvi/share/../../../evil", data=evil)
    elif case == "symlink-absolute-then-write":
        add(tar, "Dorvi/link", tarfile.SYMTYPE, linkname=outside)
        add(tar, "Dorvi/link/evil", data=evil)
    elif case == "symlink-relative-then-write":
        add(tar, "Dorvi/link", tarfile.SYMTYPE, linkname="../../..")
        add(tar, "Dorvi/link/evil", data=evil)
    elif case == "symlink-inside-then-write":
        add(tar, "Dorvi/share", tarfile.DIRTYPE, mode=0o755)
        add(tar, "Dorvi/link", tarfile.SYMTYPE, linkname="share")
        add(tar, "Dorvi/link/evil", data=evil)
    elif case == "symlink-chain-escape":
        # Each link alone reads as inside; together "s/.." climbs out of the bundle.
        add(tar, "Dorvi/a", tarfile.SYMTYPE, linkname="s/../evil")
        add(tar, "Dorvi/s", tarfile.SYMTYPE, linkname=".")
    elif case == "hardlink-absolute":
        add(tar, "Dorvi/hl", tarfile.LNKTYPE, linkname=outside + "/secret")
    elif case == "hardlink-dotdot":
        add(tar, "Dorvi/hl", tarfile.LNKTYPE, linkname="Dorvi/../../secret")
    elif case == "hardlink-through-symlink":
        add(tar, "Dorvi/link", tarfile.SYMTYPE, linkname="share")
        add(tar, "Dorvi/share/file", data=b"x")
        add(tar, "Dorvi/hl", tarfile.LNKTYPE, linkname="Dorvi/link/file")
    elif case == "fifo":
        add(tar, "Dorvi/fifo", tarfile.FIFOTYPE)
    elif case == "char-device":
        info = tarfile.TarInfo("Dorvi/null")
        info.type, info.devmajor, info.devminor, info.mode = tarfile.CHRTYPE, 1, 3, 0o666
        tar.addfile(info)
    elif case == "pax-path-differs":
        # The plain header says a harmless name; the PAX path, which wins, climbs out.
        add(tar, "Dorvi/harmless", data=evil, pax={"path": "Dorvi/../../evil"})
    elif case == "pax-linkpath-differs":
        add(tar, "Dorvi/link", tarfile.SYMTYPE, linkname="share", pax={"linkpath": outside})
        add(tar, "Dorvi/link/evil", data=evil)
    elif case == "second-top-level":
        # Would be merged into the bundle beside the real folder's contents.
        add(tar, "Other", tarfile.DIRTYPE, mode=0o777)
        add(tar, "Other/evil", data=evil)
    elif case == "second-top-level-dot":
        add(tar, "./Other/evil", data=evil)
    elif case == "top-level-file":
        add(tar, "Dorvi", data=evil)
    elif case == "hardlink-other-top-level":
        add(tar, "Dorvi/share/file", data=b"x")
        add(tar, "Dorvi/hl", tarfile.LNKTYPE, linkname="Other/share/file")
    elif case == "hostile-modes":
        # Not refused: the modes are tamed. World-writable everything, and a repeated
        # top-level entry that tries to close the bundle to everyone but its owner.
        add(tar, "Dorvi/share", tarfile.DIRTYPE, mode=0o777)
        add(tar, "Dorvi/share/data", data=b"x", mode=0o666)
        add(tar, "Dorvi/tool", data=b"#!/bin/sh\n", mode=0o777)
        add(tar, "Dorvi//", tarfile.DIRTYPE, mode=0o700)
    else:
        sys.exit("unknown case " + case)


with tarfile.open(output, "w:gz", format=tarfile.PAX_FORMAT) as tar:
    build(tar)
