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

# The Unicode columns of cid2code.txt are read in this order of preference:
# the collection's own family before the later ones (UniJIS2004,
# UniJISX0213, ...), and within a family UTF-32, UTF-16, UCS-2, the
# half-width UCS-2 variant, UTF-8. UTF-32 alone leaves out characters that
# only another column gives (the half-width Roman CIDs of Adobe-Japan1,
# which only UniJIS-UCS2-HW maps, or CNS1 and GB1 CIDs that only their UCS-2
# CMaps reach).
MAIN_FAMILY = {
    "Adobe-GB1": "UniGB", "Adobe-CNS1": "UniCNS", "Adobe-Japan1": "UniJIS",
    "Adobe-Korea1": "UniKS", "Adobe-KR": "UniAKR", "Adobe-Manga1": "UniManga",
}
FORM_ORDER = ["UTF32", "UTF16", "UCS2", "UCS2-HW", "UTF8"]


def column_order(header, coll):
    """Indexes of the Uni* columns of a cid2code.txt header, preferred first."""
    cols = []
    for i, name in enumerate(header):
        m = re.match(r"^(Uni[A-Za-z0-9]*)-(UTF32|UTF16|UCS2|UCS2-HW|UTF8)$", name)
        if not m:
            continue
        family = 0 if m.group(1) == MAIN_FAMILY[coll] else 1
        cols.append(((family, FORM_ORDER.index(m.group(2)), i), i, m.group(2)))
    if not any(c[0][0] == 0 for c in cols):
        sys.exit("%s: no %s column in cid2code.txt" % (coll, MAIN_FAMILY[coll]))
    return [(i, form) for _, i, form in sorted(cols)]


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


def code_point(item, form):
    """One item of a cid2code.txt field as a code point; None when it does
    not decode."""
    try:
        if form == "UTF8":
            text = bytes.fromhex(item).decode("utf-8")
            return ord(text) if len(text) == 1 else None
        value = int(item, 16)
        if form == "UTF16" and len(item) == 8:
            hi, lo = value >> 16, value & 0xFFFF
            if 0xD800 <= hi <= 0xDBFF and 0xDC00 <= lo <= 0xDFFF:
                value = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00)
        return value if 0 < value <= 0x10FFFF and not 0xD800 <= value <= 0xDFFF else None
    except ValueError:
        return None


def unicode_of(field, form):
    field = field.strip()
    if field == "*" or not field:
        return 0
    horiz, vert = [], []
    for item in field.split(","):
        item = item.strip()
        u = code_point(item.rstrip("v"), form)
        if u is not None:
            (vert if item.endswith("v") else horiz).append(u)
    cands = horiz or vert
    return min(cands, key=lambda u: (rank(u), u)) if cands else 0


def gen_cid_to_unicode(dirs, out, licence):
    total = 0
    for coll in sorted(MAIN_FAMILY):
        path = os.path.join(dirs[coll], "cid2code.txt")
        values = {}
        cols = None
        with open(path, encoding="latin-1") as f:
            for line in f:
                if line.startswith("#"):
                    continue
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "CID":
                    cols = column_order(fields, coll)
                    continue
                u = 0
                for i, form in cols:
                    if i < len(fields) and (u := unicode_of(fields[i], form)):
                        break
                values[int(fields[0])] = u
        n = max(values) + 1
        text = "".join("%x\n" % values.get(cid, 0) for cid in range(n))
        dest = os.path.join(out, "cidToUnicode", coll + ".gz")
        write_gz(dest, text.encode("ascii"))
        total += os.path.getsize(dest)
        print("cidToUnicode %s: %d CIDs, %d with a value" % (coll, n, sum(1 for v in values.values() if v)))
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
