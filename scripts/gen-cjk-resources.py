#!/usr/bin/env python3
"""Selects and compresses the predefined CMaps the engine carries, and makes
the CID-to-Unicode tables of each character collection from its cid2code.txt.

Input: Adobe's published CMap resources (one folder per character collection,
e.g. Adobe-Japan1-7/, with CMap/ and cid2code.txt; BSD licence).
Output, under resources/:
  cmap/<collection>/<CMap name>.gz   the CMaps PDF predefines (and the
                                     Korean UTF-8 pair), plus every CMap they
                                     name with usecmap; gzip, unchanged inside
  cidToUnicode/<collection>.gz       one hexadecimal Unicode value per line,
                                     line n for CID n, 0 where none
The licence travels in each output folder as LICENSE.md.

usage: gen-cjk-resources.py [--src DIR] [--out DIR]
"""
import argparse
import gzip
import os
import re
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# The predefined CMaps of PDF, per collection, and the Korean UTF-8 pair
# (which gets the middle-dot mapping).
WANTED = {
    "Adobe-GB1": "GB-EUC GBpc-EUC GBK-EUC GBKp-EUC GBK2K UniGB-UCS2 UniGB-UTF16",
    "Adobe-CNS1": "B5pc HKscs-B5 ETen-B5 ETenms-B5 CNS-EUC UniCNS-UCS2 UniCNS-UTF16",
    "Adobe-Japan1": "90ms-RKSJ 90msp-RKSJ Add-RKSJ EUC Ext-RKSJ UniJIS-UCS2 UniJIS-UCS2-HW UniJIS-UTF16 "
                    "83pv-RKSJ-H 90pv-RKSJ-H H V",
    "Adobe-Korea1": "KSC-EUC KSCms-UHC KSCms-UHC-HW KSCpc-EUC-H UniKS-UCS2 UniKS-UTF16 UniKS-UTF8",
}

# The Unicode column of cid2code.txt, per collection.
UNICODE_COLUMN = {
    "Adobe-GB1": "UniGB-UTF32", "Adobe-CNS1": "UniCNS-UTF32", "Adobe-Japan1": "UniJIS-UTF32",
    "Adobe-Korea1": "UniKS-UTF32", "Adobe-KR": "UniAKR-UTF32", "Adobe-Manga1": "UniManga-UTF32",
}


def collection_dirs(src):
    """Collection name (without supplement) -> its folder."""
    out = {}
    for d in sorted(os.listdir(src)):
        m = re.match(r"^(Adobe-[A-Za-z0-9]+)-(\d+)$", d)
        if m and os.path.isdir(os.path.join(src, d)):
            out[m.group(1)] = os.path.join(src, d)
    return out


def names_for(spec):
    names = []
    for n in spec.split():
        if n.endswith("-H") or n.endswith("-V") or n in ("H", "V"):
            names.append(n)
        else:
            names += [n + "-H", n + "-V"]
    return names


def usecmaps(path):
    with open(path, encoding="latin-1") as f:
        return re.findall(r"/([^\s/]+)\s+usecmap", f.read())


def write_gz(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as gz:
            gz.write(data)


def gen_cmaps(dirs, out, licence):
    total = 0
    for coll, spec in WANTED.items():
        cmap_dir = os.path.join(dirs[coll], "CMap")
        todo = names_for(spec)
        done = set()
        while todo:
            name = todo.pop()
            if name in done:
                continue
            done.add(name)
            path = os.path.join(cmap_dir, name)
            if not os.path.exists(path):
                sys.exit("missing CMap %s/%s" % (coll, name))
            todo += [u for u in usecmaps(path) if not u.startswith("Identity")]
            with open(path, "rb") as f:
                data = f.read()
            dest = os.path.join(out, "cmap", coll, name + ".gz")
            write_gz(dest, data)
            total += os.path.getsize(dest)
        print("cmap %s: %d files" % (coll, len(done)))
    shutil.copyfile(licence, os.path.join(out, "cmap", "LICENSE.md"))
    return total


# Several code points can name one CID; the table keeps one, preferring a
# plain character over a compatibility, radical or no-break-space form.
def rank(u):
    if u in (0xA0, 0x3000) or 0xF900 <= u <= 0xFAFF or 0x2F800 <= u <= 0x2FA1F:
        return 1
    if 0x2E80 <= u <= 0x2FDF or 0x31C0 <= u <= 0x31EF:
        return 1
    return 0


def unicode_of(field):
    if field == "*":
        return 0
    horiz, vert = [], []
    for item in field.split(","):
        (vert if item.endswith("v") else horiz).append(int(item.rstrip("v"), 16))
    cands = horiz or vert
    return min(cands, key=lambda u: (rank(u), u))


def gen_cid_to_unicode(dirs, out, licence):
    total = 0
    for coll, column in sorted(UNICODE_COLUMN.items()):
        path = os.path.join(dirs[coll], "cid2code.txt")
        values = {}
        col = None
        with open(path, encoding="latin-1") as f:
            for line in f:
                if line.startswith("#"):
                    continue
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "CID":
                    col = fields.index(column)
                    continue
                values[int(fields[0])] = unicode_of(fields[col])
        n = max(values) + 1
        text = "".join("%x\n" % values.get(cid, 0) for cid in range(n))
        dest = os.path.join(out, "cidToUnicode", coll + ".gz")
        write_gz(dest, text.encode("ascii"))
        total += os.path.getsize(dest)
        print("cidToUnicode %s: %d CIDs" % (coll, n))
    shutil.copyfile(licence, os.path.join(out, "cidToUnicode", "LICENSE.md"))
    return total


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--src", default=os.path.join(ROOT, "..", "shared", "cmap-resources"))
    ap.add_argument("--out", default=os.path.join(ROOT, "resources"))
    args = ap.parse_args()
    dirs = collection_dirs(args.src)
    licence = os.path.join(args.src, "LICENSE.md")
    for sub in ("cmap", "cidToUnicode"):
        shutil.rmtree(os.path.join(args.out, sub), ignore_errors=True)
    a = gen_cmaps(dirs, args.out, licence)
    b = gen_cid_to_unicode(dirs, args.out, licence)
    print("compressed bytes: cmap %d, cidToUnicode %d" % (a, b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
