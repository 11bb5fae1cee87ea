// The marks of checked check boxes and selected radio buttons, drawn as
// paths (no font needed): a caption character picks the shape.
#include <algorithm>
#include <cstring>
#include <memory>

#include "pdf/annot/Annot.h"
#include "pdf/annot/AnnotDATokens.h"
#include "util/GString.h"

namespace {

// One mark: box gives left, bottom, right and top of the path in the path's own units.
struct ButtonAnnotAppearInfo {
  const char *caption;
  unsigned short unicode;
  double box[4];
  const char *path;
};

// The box must match the extent of its path, because drawCheck() scales and centres by it. The
// paths set no colour and save no state; the caller does both.
const ButtonAnnotAppearInfo g_ButtonAnnotAppearInfo[] = {
    {"3",
     0x2713,
     {62, -17, 214, 201},
     "214 196 m 178.667 130.667 150 59.667 128 -17 c 114 -17 l 100 19 82.667 53.667 62 87 c 83 98 l 98.333 69.333 "
     "110.667 41.667 120 15 c 138.667 84.333 162 146.333 190 201 c 214 196 l h f "},
    {"4",
     0x2714,
     {47, -17, 230, 203},
     "230 196 m 190.667 131.333 160 60.333 138 -17 c 101 -17 l 89 15.667 71 49.333 47 84 c 85 103 l 99 76.333 110 "
     "50.667 118 26 c 135.333 90 157.667 149 185 203 c 230 196 l h f "},
    {"H",
     0x2605,
     {30, 18, 786, 738},
     "786 463 m 497 463 l 408 738 l 319 463 l 30 463 l 264 293 l 174 18 l 408 188 l 642 18 l 552 293 l 786 463 l h "
     "f "},
};

// The row of a caption's first character; the heavy check for any other.
const ButtonAnnotAppearInfo &glyphRow(char c) {
  for (const ButtonAnnotAppearInfo &row : g_ButtonAnnotAppearInfo) {
    if (row.caption[0] == c) return row;
  }
  return g_ButtonAnnotAppearInfo[1];
}

} // namespace

// Appends the mark to the buffer in coordinates whose origin is the lower left corner of the
// rectangle. Whatever is already in the buffer stays in front of it.
void Annot::drawCheck(GString *caption, GString *da, int rotation, int bordered) {
  if (!appearanceBuffer) appearanceBuffer = std::make_unique<GString>();
  GString *out = appearanceBuffer.get();
  // A button without a border still keeps a margin of 1 on each side.
  const double bw = bordered && borderStyle ? borderStyle->width : 1;
  double r = 0, g = 0, b = 0;
  AnnotDATokens tokens(da);
  tokens.getFillColor(&r, &g, &b);
  const double fs = tokens.getFontSize();
  const double W = xMax - xMin, H = yMax - yMin;
  const double iw = W - 2 * bw, ih = H - 2 * bw;
  const double cx = W / 2, cy = H / 2;
  // With a font size the mark follows it; otherwise d is the smaller of iw and ih / 1.2. A 20 by
  // 20 button with a margin of 1 has iw = ih = 18 and so d = 15.
  const double d = fs > 0 ? fs / 1.2 : ih >= 1.2 * iw ? iw : ih / 1.2;
  // An absent or empty caption gives a zero character, which matches no case or row and ends as
  // the heavy check.
  const char c = caption && caption->getLength() > 0 ? caption->getChar(0) : '\0';

  switch (c) {
  case 'l':
    out->appendf("{0:.3f} {1:.3f} {2:.3f} rg ", r, g, b);
    drawCircle(cx, cy, 0.4 * d, 1);
    return;
  case '8': {
    // Line width, dash and stroke colour change here, so the state is saved and restored. The
    // cross spans the shorter inner side and ignores the font size.
    out->append("q 1 w [] 0 d ");
    out->appendf("{0:.3f} {1:.3f} {2:.3f} RG ", r, g, b);
    const double s = std::min(iw, ih) / 2;
    out->appendf("{0:.2f} {1:.2f} m {2:.2f} {3:.2f} l ", cx - s, cy - s, cx + s, cy + s);
    out->appendf("{0:.2f} {1:.2f} m {2:.2f} {3:.2f} l s ", cx - s, cy + s, cx + s, cy - s);
    out->append("Q\n");
    return;
  }
  case 'm':
    out->append("q 1 w [] 0 d ");
    out->appendf("{0:.3f} {1:.3f} {2:.3f} RG ", r, g, b);
    drawEllipse(cx, cy, iw / 2, ih / 2, 0, 1);
    out->append("Q\n");
    return;
  case 'n': {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} rg ", r, g, b);
    // With d = 15 the square has a side of 12 and runs from 4 to 16 in a 20 by 20 button.
    const double side = 0.8 * d;
    out->appendf("{0:.3f} {1:.3f} {2:.3f} {3:.3f} re f\n", cx - side / 2, cy - side / 2, side, side);
    return;
  }
  case 'u': {
    out->appendf("{0:.3f} {1:.3f} {2:.3f} rg ", r, g, b);
    const double e = 0.45 * d;
    out->appendf("{0:.2f} {1:.2f} m {2:.2f} {3:.2f} l ", cx, cy - e, cx + e, cy);
    out->appendf("{0:.2f} {1:.2f} l {2:.2f} {3:.2f} l h f\n", cx, cy + e, cx - e, cy);
    return;
  }
  default: break;
  }

  const ButtonAnnotAppearInfo &row = glyphRow(c);
  const double bx0 = row.box[0], by0 = row.box[1];
  const double gw = row.box[2] - bx0, gh = row.box[3] - by0;
  // On a quarter turn the glyph's width lies along the button's height, so the two extents swap
  // before the scale is chosen.
  const bool odd = (rotation / 90) % 2 != 0;
  const double ew = odd ? gh : gw, eh = odd ? gw : gh;
  // Without a font size the mark fills at most 90 percent of the inner area. The heavy check is
  // 183 by 220 units; in an 18 by 18 area the height decides, giving 16.2 / 220, about 0.0736.
  const double s = fs > 0 ? (fs / 1.2) / eh : std::min(0.9 * iw / ew, 0.9 * ih / eh);
  const char *second = "{0:.4f} {1:.4f} {2:.4f} {3:.4f} {4:.4f} {5:.4f} cm ";
  // The first matrix turns the axes and moves the origin to an inner corner; the second scales and
  // centres within them. After a quarter turn x runs along the height, hence ih goes with gw.
  // Subtracting s times the box corner cancels the path's own offset.
  if (rotation == 90 || rotation == 270) {
    if (rotation == 90) {
      out->appendf("q 0 1 -1 0 {0:.4f} {1:.4f} cm ", W - bw, bw);
    } else {
      out->appendf("q 0 -1 1 0 {0:.4f} {1:.4f} cm ", bw, H - bw);
    }
    out->appendf(second, s, 0.0, 0.0, s, (ih - gw * s) / 2 - s * bx0, (iw - gh * s) / 2 - s * by0);
  } else if (rotation == 180) {
    out->appendf("q -1 0 0 -1 {0:.4f} {1:.4f} cm ", W - bw, H - bw);
    out->appendf(second, s, 0.0, 0.0, s, (iw - gw * s) / 2 - s * bx0, (ih - gh * s) / 2 - s * by0);
  } else {
    // No turn comes first here, so the margin bw is added in this one matrix. A rotation other
    // than 90, 180 or 270 is also drawn upright.
    out->appendf("q {0:.4f} {1:.4f} {2:.4f} {3:.4f} {4:.4f} {5:.4f} cm ", s, 0.0, 0.0, s,
                 (iw - gw * s) / 2 + bw - s * bx0, (ih - gh * s) / 2 + bw - s * by0);
  }
  out->appendf("{0:.3f} {1:.3f} {2:.3f} rg ", r, g, b);
  out->append(row.path);
  out->append("Q\n");
}
