#!/usr/bin/env python3
# Writes the hand-made PDFs of this folder that the window checks of form
# widgets and highlights open (run by hand, results committed):
#   form.pdf        two pages; on page 1 at the top left a label, two text
#                   fields (framed boxes, the second with a value and no
#                   appearance stream of its own) and a grey push button.
#   highlights.pdf  black bars and words under a blue and a red highlight,
#                   each with its own appearance (multiply, the red one at
#                   opacity 0.5), and a yellow one with none.
import os


def pdf(objects):
    out = bytearray(b"%PDF-1.6\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def stream(dict_text, data):
    return b"<< " + dict_text + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def form():
    helv = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    page1 = (b"BT /F1 14 Tf 40 747 Td (Name:) Tj ET\n"
             b"BT /F1 14 Tf 40 707 Td (City:) Tj ET\n"
             b"BT /F1 24 Tf 40 400 Td (A form of two pages) Tj ET\n")
    page2 = b"BT /F1 24 Tf 40 700 Td (Page two) Tj ET\n"
    # The first field's appearance: white inside a black frame.
    name_ap = b"1 g 0 0 200 22 re f 0 G 1 w 0.5 0.5 199 21 re S\n"
    # The button's: light grey, a darker frame, its caption.
    button_ap = (b"0.75 g 0 0 80 24 re f 0.5 G 1 w 0.5 0.5 79 23 re S\n"
                 b"BT 0 g /Helv 12 Tf 30 8 Td (Go) Tj ET\n")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /AcroForm 9 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 7 0 R >> >> /Annots [10 0 R 11 0 R 12 0 R] >>",
        stream(b"", page1),
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R"
        b" /Resources << /Font << /F1 7 0 R >> >> >>",
        stream(b"", page2),
        helv,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Fields [10 0 R 11 0 R 12 0 R] /DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 8 0 R >> >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /Rect [100 740 300 762] /P 3 0 R"
        b" /DA (/Helv 12 Tf 0 g) /MK << /BC [0] /BG [1] >> /AP << /N 13 0 R >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (city) /F 4 /V (Seoul) /Rect [100 700 300 722] /P 3 0 R"
        b" /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 1] /BG [0.9 0.9 1] >> >>",
        b"<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /F 4 /Rect [320 739 400 763] /P 3 0 R"
        b" /DA (/Helv 12 Tf 0 g) /MK << /BC [0.5] /BG [0.75] /CA (Go) >> /AP << /N 14 0 R >> >>",
        stream(b"/Type /XObject /Subtype /Form /BBox [0 0 200 22]", name_ap),
        stream(b"/Type /XObject /Subtype /Form /BBox [0 0 80 24] /Resources << /Font << /Helv 8 0 R >> >>",
               button_ap),
    ]
    return pdf(objects)


def highlights():
    # Black bars (ten points high) and black words, each under a highlight.
    content = (b"0 g 60 690 300 12 re f 60 590 300 12 re f 60 490 300 12 re f\n"
               b"BT /F1 16 Tf 380 690 Td (blue) Tj 0 -100 Td (red) Tj 0 -100 Td (yellow) Tj ET\n")

    def quad(y):
        return b"[50 %d 460 %d 50 %d 460 %d]" % (y + 20, y + 20, y - 6, y - 6)

    def multiply_ap(rgb, y, alpha):
        gs = b"/Resources << /ExtGState << /G0 << /BM /Multiply /ca %s /CA %s >> >> >>" % (alpha, alpha)
        data = b"/G0 gs %s rg 50 %d 410 26 re f\n" % (rgb, y - 6)
        return stream(b"/Type /XObject /Subtype /Form /BBox [50 %d 460 %d] " % (y - 6, y + 20) + gs, data)

    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        b" /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R] >>",
        stream(b"", content),
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Annot /Subtype /Highlight /F 4 /Rect [50 684 460 710] /C [0.3 0.6 1] /QuadPoints "
        + quad(690) + b" /AP << /N 9 0 R >> >>",
        b"<< /Type /Annot /Subtype /Highlight /F 4 /Rect [50 584 460 610] /C [1 0.2 0.2] /CA 0.5 /QuadPoints "
        + quad(590) + b" /AP << /N 10 0 R >> >>",
        b"<< /Type /Annot /Subtype /Highlight /F 4 /Rect [50 484 460 510] /C [1 1 0] /QuadPoints "
        + quad(490) + b" >>",
        multiply_ap(b"0.3 0.6 1", 690, b"1"),
        multiply_ap(b"1 0.2 0.2", 590, b"0.5"),
    ]
    return pdf(objects)


here = os.path.dirname(os.path.abspath(__file__))
for name, data in (("form.pdf", form()), ("highlights.pdf", highlights())):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
