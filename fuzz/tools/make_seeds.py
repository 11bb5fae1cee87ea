#!/usr/bin/env python3
"""Seeds of the JBIG2 and security targets, taken from the test data."""
import glob
import os
import re
import subprocess
import sys
import tempfile

root, seeds = sys.argv[1], sys.argv[2]


def piece(b):
    b = b[:255]
    return bytes([len(b)]) + b


def security():
    out = os.path.join(seeds, 'security')
    os.makedirs(out, exist_ok=True)
    for path in sorted(glob.glob(os.path.join(root, 'tests/data/encrypted/*.pdf'))):
        data = open(path, 'rb').read()
        enc = re.search(rb'/Encrypt (\d+) 0 R', data)
        ident = re.search(rb'/ID \[<([0-9a-fA-F]*)>', data)
        if not enc or not ident:
            continue
        obj = re.search(rb'\n' + enc.group(1) + rb' 0 obj\s*(<<.*?>>)\s*endobj', data, re.S)
        if not obj:
            continue
        text = obj.group(1)
        parts = [text[i:i + 255] for i in range(0, len(text), 255)][:3]
        parts += [b''] * (3 - len(parts))
        # owner, user, identifier, flags (both passwords given), dictionary
        seed = piece(b'ownerpw') + piece(b'userpw') + piece(bytes.fromhex(ident.group(1).decode())) + b'\x03'
        seed += b''.join(piece(p) for p in parts) + b'encrypted stream data 0123456789abcdef' * 2
        open(os.path.join(out, os.path.basename(path)[:-4]), 'wb').write(seed)


def jbig2():
    out = os.path.join(seeds, 'filter_jbig2')
    os.makedirs(out, exist_ok=True)
    test = os.path.join(root, 'build/check/tests/pdf/test_pdf')
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, JBIG2_DUMP_DIR=tmp)
        subprocess.run([test, '--gtest_filter=*JBIG2*:*Jbig2*'], env=env, stdout=subprocess.DEVNULL, check=False)
        files = sorted(glob.glob(os.path.join(tmp, '*.jb2')), key=os.path.getsize)
        # The smallest stream of each kind (the name's first word).
        chosen = {}
        for path in files:
            chosen.setdefault(os.path.basename(path).split('_')[0], path)
        for path in sorted(chosen.values()):
            data = open(path, 'rb').read()
            # File header (id, flags, page count) and the end-of-file segment
            # off: what remains is the embedded stream of a PDF.
            body = data[13:-11]
            # not an image, no globals
            open(os.path.join(out, os.path.basename(path)[:-4]), 'wb').write(b'\x80\x00' + body)


security()
jbig2()
