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


def content():
    """Content target: flags, image width and height, pattern step, then the
    form, glyph, pattern, soft-mask and image pieces; the rest is the page."""
    out = os.path.join(seeds, 'content')
    os.makedirs(out, exist_ok=True)
    form = b'0 0 1 rg 0 0 50 50 re f BT /F1 12 Tf 5 5 Td (form) Tj ET'
    glyph = b'500 0 0 0 400 600 d1 0 0 400 600 re f'
    cell = b'0 0 5 5 re f 1 0 0 RG 0 0 m 10 10 l S'
    mask = b'0.5 g 0 0 100 100 re f'
    image = bytes(range(16)) * 2
    pages = {
        'paths': b'q 2 w 1 0 0 RG 10 10 m 100 10 l 100 100 90 190 10 100 c h S Q '
                 b'0 0 1 rg 20 20 60 60 re 30 30 20 20 re f* [3 2] 1 d 0 J 1 j 50 50 m 150 150 l s '
                 b'10 10 100 100 re W n 0.5 G 0 0 m 5 5 v 9 9 y b',
        'text': b'BT /F1 12 Tf 14 TL 10 180 Td (Hello) Tj T* [(A) -500 (B) 250 (C)] TJ 2 Tc 3 Tw (a b) \' '
                b'1 2 (x y) " 150 Tz 3 Ts 2 Tr (z) Tj ET BT /F3 20 Tf 50 50 Td (aaa) Tj ET',
        'xobjects': b'q 100 0 0 100 10 10 cm /Im1 Do Q /Fm1 Do q 0.5 0 0 0.5 0 0 cm /Fm1 Do Q '
                    b'BI /W 4 /H 2 /BPC 8 /CS /G ID \x00\x40\x80\xc0\xff\x80\x40\x00 EI Q',
        'patterns': b'/Pattern cs /P1 scn 0 0 200 200 re f /CS2 CS 0.5 /P1 SCN 5 w 20 20 m 180 180 l S '
                    b'/Sh1 sh /CS1 cs 1 sc 10 10 20 20 re f',
        'marked': b'/G1 gs /OC /L1 BDC 0 0 50 50 re f EMC /Span << /ActualText (AB) >> BDC BT /F1 9 Tf (ab) Tj ET EMC '
                  b'/Tag MP /Tag << /A 1 >> DP BX foo EX q q Q EMC 1 2 3 4 5 m',
    }
    for flags, (name, page) in enumerate(sorted(pages.items())):
        seed = bytes([flags * 5 % 32, 3, 3, 17]) + piece(form) + piece(glyph) + piece(cell) + piece(mask)
        seed += piece(image) + page
        open(os.path.join(out, name), 'wb').write(seed)


def pdf_file(objects):
    """A file of numbered objects (bytes) with a classic xref table."""
    out = b'%PDF-1.7\n'
    offsets = []
    for i, body in enumerate(objects):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % (i + 1) + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    out += b''.join(b'%010d 00000 n \n' % o for o in offsets)
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (len(objects) + 1, xref)
    return out


def stream(d, data):
    return b'<< ' + d + b' /Length %d >>\nstream\n' % len(data) + data + b'\nendstream'


def render():
    """Render target: whole small documents of one page (or three)."""
    import zlib
    out = os.path.join(seeds, 'render')
    os.makedirs(out, exist_ok=True)
    res = (b'/Font << /F1 6 0 R /F3 7 0 R >> /XObject << /Fm1 8 0 R /Im1 9 0 R >> /Pattern << /P1 10 0 R >> '
           b'/Shading << /Sh1 11 0 R >> /ExtGState << /G1 12 0 R /G2 13 0 R >>')
    common = [
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>',
        b'<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] '
        b'/CharProcs << /a 14 0 R >> /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 '
        b'/Widths [600] /Resources << >> >>',
        stream(b'/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Group << /S /Transparency /K true >>',
               b'0 0 1 rg 0 0 30 30 re f 1 0 0 rg 10 10 30 30 re f'),
        stream(b'/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceRGB '
               b'/Filter /FlateDecode', zlib.compress(bytes(range(0, 240, 10)))),
        stream(b'/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 12 /YStep 12 /Resources << >>',
               b'0 0 5 5 re f'),
        b'<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Extend [true true] '
        b'/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >>',
        b'<< /ca 0.5 /CA 0.5 /BM /Multiply >>',
        b'<< /SMask << /S /Luminosity /G 15 0 R >> >>',
        stream(b'', b'600 0 0 0 500 700 d1 0 0 500 700 re f'),
        stream(b'/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Group << /S /Transparency /CS /DeviceGray >>',
               b'1 g 0 0 100 200 re f'),
    ]
    pages = {
        'text': b'BT /F1 12 Tf 10 180 Td (Hello, page) Tj 0 -20 Td 2 Tr (outline) Tj ET '
                b'BT /F3 20 Tf 1 0 0 rg 10 120 Td (aaa) Tj ET q BT /F1 30 Tf 7 Tr 10 60 Td (Clip) Tj ET '
                b'0 0 1 rg 0 0 200 100 re f Q',
        'paint': b'q 2 w [3 2] 0 d 1 0 0 RG 10 10 m 100 10 l 100 100 90 190 10 100 c h S Q '
                 b'q 20 20 60 60 re 30 30 20 20 re W* n 0 1 0 rg 0 0 200 200 re f Q '
                 b'q /G1 gs /Fm1 Do Q q /G2 gs 0 0 0.5 rg 0 0 200 200 re f Q '
                 b'q 100 0 0 50 50 120 cm /Im1 Do Q /Pattern cs /P1 scn 120 10 70 70 re f '
                 b'q 100 100 80 80 re W n /Sh1 sh Q '
                 b'BI /W 4 /H 2 /BPC 1 /IM true ID \x50\xa0 EI',
    }
    for name, content in sorted(pages.items()):
        kids = b'[3 0 R]'
        objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids ' + kids + b' /Count 1 >>',
                b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents 4 0 R >>',
                stream(b'', content), b'<< ' + res + b' >>'] + common
        open(os.path.join(out, name + '.pdf'), 'wb').write(pdf_file(objs))
    # Three pages: turned, cropped, and one whose contents are an array.
    objs = [b'<< /Type /Catalog /Pages 2 0 R >>', b'<< /Type /Pages /Kids [3 0 R 16 0 R 17 0 R] /Count 3 >>',
            b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 90 /Resources 5 0 R /Contents 4 0 R >>',
            stream(b'', b'1 0 0 rg 10 10 50 20 re f BT /F1 10 Tf 10 50 Td (turned) Tj ET'),
            b'<< ' + res + b' >>'] + common + [
            b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /CropBox [50 50 150 150] /Resources 5 0 R '
            b'/Contents 4 0 R >>',
            b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources 5 0 R /Contents [4 0 R 18 0 R] >>',
            stream(b'', b'0 0 1 rg 100 100 50 50 re f')]
    open(os.path.join(out, 'pages.pdf'), 'wb').write(pdf_file(objs))


security()
jbig2()
content()
render()
