// Writes the committed seeds of the decoder and function targets: small valid
// inputs in each target's layout (parameter bytes first, then the data).
// Built and run by fuzz/tools/make_seeds.sh; the seeds are committed.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FilterFixtures.h"
#include "FontBuilder.h"
#include "RenderTestFonts.h"
#include "SortedLayoutBuilder.h"

using namespace filtertest;

namespace {

// Set once by main before the first write call, which builds its paths from it.
std::string outDir;

// Makes the target's folder as needed and replaces a seed of the same name. When the folder or the
// file cannot be made, that seed is skipped and the rest still go out.
void write(const std::string &target, const std::string &name, const std::string &bytes) {
  std::string dir = outDir + "/" + target;
  std::string cmd = "mkdir -p '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) return;
  if (FILE *f = std::fopen((dir + "/" + name).c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// High byte first, and only the low 16 bits are kept: 300 gives 0x01 0x2c. The result may hold
// zero bytes, so it must be joined as a std::string and not as a C string.
std::string u16(int v) { return std::string{char((v >> 8) & 0xff), char(v & 0xff)}; }

const char notImage = '\x80';

std::string sampleText() {
  std::string s;
  for (int i = 0; i < 40; ++i) s += "The quick brown fox " + std::to_string(i) + "\n";
  return s;
}

// Rows from the top, components interleaved, one byte each, w * h * comps bytes in all. Values
// wrap at 256. At x 1, y 2, component 1 the byte is 7 + 6 + 50 = 63. Callers also use it as plain
// filler by passing a row's byte count as w.
std::string gradient(int w, int h, int comps) {
  std::string s;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < comps; ++c) s += char((x * 7 + y * 3 + c * 50) & 0xff);
  return s;
}

// One bit per pixel, leftmost pixel in the high bit, each row padded to whole bytes. For w 64 a
// row is 8 bytes, so pixel (10, 10) on the diagonal is bit 0x20 of byte 81.
std::string bitmap(int w, int h) {
  int rowBytes = (w + 7) / 8;
  std::string s(size_t(rowBytes) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (((x / 5) + (y / 3)) % 3 == 0 || x == y) s[size_t(y) * rowBytes + x / 8] |= char(0x80 >> (x % 8));
  return s;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  outDir = argv[1];
  std::string text = sampleText();

  // Font files: kind, size, flags, four 16-bit codes, program.
  write("fontfile", "truetype",
        std::string{0, 40, 0} + u16(65) + u16(66) + u16(32) + u16(0) + rendertest::testTrueType());
  // Braced char lists keep their zero bytes, where a string literal converted to std::string would
  // stop at the first one.
  write("fontfile", "cff", std::string{1, 24, 2} + u16(65) + u16(66) + u16(32) + u16(1) + rendertest::testCFF());
  write("fontfile", "type1", std::string{2, 60, 1} + u16(65) + u16(66) + u16(32) + u16(3) + rendertest::testType1());
  write("fontfile", "cid-cff",
        std::string{3, 30, 0} + u16(100) + u16(200) + u16(300) + u16(0) + rendertest::testCIDCFF());
  write("fontfile", "opentype-cff",
        std::string{4, 50, 0} + u16(65) + u16(66) + u16(32) + u16(2) + rendertest::testOpenTypeCFF());

  // Subsetter: face index, cmap switch, glyph count, glyphs, font file.
  {
    using zztest::TTGlyph;
    auto box = [](int x0, int y0, int x1, int y1) {
      TTGlyph g;
      g.rects = {{x0, y0, x1, y1}};
      return g;
    };
    zztest::TrueTypeSpec s;
    // Glyphs 0 to 2 are plain boxes, and the two empty ones are filled in below as composites.
    // Glyph 3 uses 1 and 2, and glyph 4 uses 3 and 1, so asking for glyph 4 alone draws in 1, 2
    // and 3 through two levels.
    s.glyphs = {box(50, 0, 450, 700), box(0, 0, 100, 100), box(200, 0, 300, 500), TTGlyph{}, TTGlyph{}};
    s.glyphs[3].components = {zztest::ttComponent(1, 10, 20, false, {}),
                              zztest::ttComponent(2, 300, -400, true, {0.5})};
    s.glyphs[4].components = {zztest::ttComponent(3, 0, 0, false, {0.5, 1.5}),
                              zztest::ttComponent(1, 5, 5, true, {1, 0.25, -0.25, 1})};
    s.cmap = {{'A', 4}};
    s.names = {{3, 1, 0x409, 1, zztest::utf16be("Seed")}, {1, 0, 0, 1, "Seed"}, {3, 1, 0x40c, 4, "x"}};
    write("subset", "composites", std::string{0, 1, 1} + u16(4) + zztest::trueTypeFont(s));
    zztest::TrueTypeSpec shortLoca = s;
    shortLoca.locaFormat = 0;
    // Asks for two glyphs, 3 and 7. The font has glyphs 0 to 4 only, so the second request lies
    // past its end.
    write("subset", "short-loca", std::string{0, 0, 2} + u16(3) + u16(7) + zztest::trueTypeFont(shortLoca));
    // Face index 1 picks the second font of the collection, the one with the short loca table, and
    // asks for its glyph 2.
    write("subset", "collection",
          std::string{1, 0, 1} + u16(2) + zztest::ttc({zztest::trueTypeFont(s), zztest::trueTypeFont(shortLoca)}));
  }

  // Flate and LZW: predictor index, colours, bit-depth index, columns, [early], image byte.
  write("filter_flate", "plain", std::string{0, 1, 3} + u16(0) + notImage + zlibCompress(text));
  std::string rgb = gradient(16, 8, 3);
  // A row is 16 columns of 3 one-byte colours, 48 bytes, and a pixel is 3 bytes. The list names
  // the five PNG row filters, 0 to 4. Columns and colours in the header must match these numbers
  // for the data to decode to the gradient.
  write("filter_flate", "png-predicted",
        std::string{5, 3, 3} + u16(16) + notImage + zlibCompress(pngPredict(rgb, 48, 3, {0, 1, 2, 3, 4})));
  write("filter_flate", "tiff-predicted",
        std::string{1, 3, 3} + u16(16) + notImage + zlibCompress(tiffPredict(rgb, 16, 3, 8)));
  // The early byte has to agree with the last argument of lzwEncode, as it decides when the code
  // width grows. The next seed has 0 in both places.
  write("filter_lzw", "early1", std::string{0, 1, 3} + u16(0) + std::string{1} + notImage + lzwEncode(text, 1));
  write("filter_lzw", "early0", std::string{0, 1, 3} + u16(0) + std::string{0} + notImage + lzwEncode(text, 0));
  write("filter_lzw", "png-predicted",
        std::string{5, 3, 3} + u16(16) + std::string{1} + notImage + lzwEncode(pngPredict(rgb, 48, 3, {1, 2}), 1));

  // Run length and the text codecs: image byte, data.
  write("filter_runlength", "runs",
        std::string{notImage} + std::string("\x02"
                                            "abc"
                                            "\xfd"
                                            "x"
                                            "\x00"
                                            "y"
                                            "\x80",
                                            9));
  // Spaces, a newline and mixed-case digits are all allowed between the pairs, and > ends the
  // data.
  write("filter_asciihex", "hex", std::string{notImage} + "48 65 6c6C 6f\n20>");
  // The z, short for four zero bytes, may stand only between whole groups of five characters; here
  // it follows the third group. The ~> ends the data.
  write("filter_ascii85", "a85", std::string{notImage} + "87cURD]i,\"Ebo80z~>");

  // CCITT: K, width selector, columns, rows, flags, damaged rows, image byte.
  int w = 64, h = 24;
  std::string bits = bitmap(w, h);
  write("filter_ccitt", "g3-1d",
        std::string{0, 0} + u16(w) + u16(h) + std::string{8, 0} + notImage + faxEncode(faxG3OneD, w, h, bits, false));
  write("filter_ccitt", "g3-2d",
        std::string{4, 0} + u16(w) + u16(h) + std::string{8, 0} + notImage + faxEncode(faxG3TwoD, w, h, bits, false));
  // A negative K selects Group 4, zero one-dimensional Group 3 and a positive value mixed Group 3,
  // so each K here goes with its own faxEncode mode.
  write("filter_ccitt", "g4",
        std::string{char(-1), 0} + u16(w) + u16(h) + std::string{8, 0} + notImage +
            faxEncode(faxG4, w, h, bits, false));
  // Flags 11 is the 8 of the other seeds with bits 1 and 2 added, and the encoder's last argument
  // changes along with them.
  write("filter_ccitt", "g4-aligned-black1",
        std::string{char(-1), 0} + u16(w) + u16(h) + std::string{11, 0} + notImage +
            faxEncode(faxG4, w, h, bits, true));

  // DCT: colour-transform byte, image byte (JCS values: 1 gray, 2 RGB, 3 YCbCr, 4 CMYK).
  write("filter_dct", "gray", std::string{0, notImage} + jpegEncode(16, 16, 1, 1, 1, gradient(16, 16, 1), false, true));
  write("filter_dct", "ycc", std::string{2, notImage} + jpegEncode(16, 16, 3, 2, 3, gradient(16, 16, 3), false, true));
  write("filter_dct", "cmyk-adobe",
        std::string{0, notImage} + jpegEncode(8, 8, 4, 4, 4, gradient(8, 8, 4), true, false));
  write("filter_dct", "progressive",
        std::string{1, notImage} + jpegEncode(16, 16, 3, 2, 3, gradient(16, 16, 3), false, true, true));

  // Functions: mode, inputs - 1, outputs - 1, then pieces and evaluation bytes.
  auto piece = [](const std::string &s) { return std::string{char(s.size())} + s; };
  // Evaluation bytes shared by the three function seeds.
  std::string points(32, '\x40');
  // Two inputs and three outputs, as the counts are stored less one. From x y the program leaves x
  // + y, xy and sin(xy), so the stack ends with exactly three values.
  write("function", "postscript",
        std::string{0, 1, 2} + piece("{ 2 copy mul 3 1 roll add exch dup sin }") + piece("") + points);
  // One input and three outputs; the gradient gives 4 * 3 = 12 sample bytes.
  write("function", "sampled", std::string{1, 0, 2, 4, 8, 1} + piece(gradient(4, 1, 3)) + piece("") + points);
  // One dictionary cut across the two pieces, each within the 255 bytes that piece's single length
  // byte can state. Input 0.25 falls in the first function, is encoded to 0.5 and gives 0.5; input
  // 0.75 is also encoded to 0.5, in the second, and gives 1 - 0.25 = 0.75.
  write("function", "stitching",
        std::string{2, 0, 0} +
            piece("<< /FunctionType 3 /Domain [0 1] /Functions [ << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N "
                  "1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 2 >> ] ") +
            piece("/Bounds [0.5] /Encode [0 1 0 1] >>") + points);

  // Images: flags (mask kind, anti-aliasing 8, cache 16, mode << 5, half
  // opacity 128), width, height, bits index (1 2 4 8 16), colour space
  // index, Decode kind, filter index, placements, mask width, mask height,
  // mask bits index, 8 key bytes, 4 Matte or Decode bytes, palette piece,
  // mask piece (16-bit length), data.
  auto image = [&](const std::string &name, int flags, int w, int h, int bitsIdx, int cs, int decode, int filter,
                   int place, int mw, int mh, int mbitsIdx, const std::string &keys, const std::string &palette,
                   const std::string &mask, const std::string &data) {
    std::string head = std::string{char(flags)} + u16(w) + u16(h) +
                       std::string{char(bitsIdx), char(cs), char(decode), char(filter), char(place)} + u16(mw) +
                       u16(mh) + std::string{char(mbitsIdx)};
    std::string k = keys;
    // Pads the 8 key bytes and 4 Matte or Decode bytes to their fixed 12, so callers pass only the
    // leading ones they care about and the fields after them stay in place.
    k.resize(12, '\x80');
    // The palette's length takes one byte, so it can be 255 bytes at most. Masks need the 16-bit
    // length: the 40 by 40 soft mask is 1600 bytes.
    write("image", name, head + k + piece(palette) + u16((int)mask.size()) + mask + data);
  };
  // These are or-ed with the mask kind, which takes the low three bits. The mode starts at bit 5,
  // so mono8 is mode 1 and mono1 mode 2.
  const int cached = 16, aa = 8, mono8 = 32, mono1 = 64, half = 128;
  image("gray8-flate", cached | aa, 64, 48, 3, 0, 0, 1, 0, 0, 0, 0, "", "", "", zlibCompress(gradient(64, 48, 1)));
  image("rgb8-dct", cached, 32, 32, 3, 1, 0, 2, 0, 0, 0, 0, "", "", "",
        jpegEncode(32, 32, 3, 2, 3, gradient(32, 32, 3), false, true));
  image("cmyk8-inverted", aa | half, 16, 16, 3, 2, 1, 0, 0, 0, 0, 0, "", "", "", gradient(16, 16, 4));
  image("stencil", cached | mono8, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, "", "", "", bitmap(64, 64));
  // The run gives 257 - 176 = 81 zero bytes, while 40 by 40 pixels at one bit need 200, so the
  // data ends early.
  image("stencil-mono1", mono1, 40, 40, 0, 0, 1, 4, 0, 0, 0, 0, "", "", "", std::string("\xb0\x00", 2));
  std::string palette;
  // Sixteen entries of three bytes, one for each value of a 4-bit index, 48 bytes in all. The last
  // is 240, 15, 75.
  for (int i = 0; i < 16; ++i) palette += std::string{char(i * 16), char(255 - i * 16), char(i * 5)};
  // At 4 bits a row of 33 pixels takes 16.5 bytes, rounded up to 17, hence the gradient's width.
  image("indexed4", cached | aa, 33, 33, 2, 3, 0, 0, 0, 0, 0, 0, "", palette, "", gradient(17, 33, 1));
  image("keyed-rgb", cached, 32, 32, 3, 1, 0, 0, 0, 0, 0, 0, std::string{0, 60, 0, char(255), 0, char(255)}, "", "",
        gradient(32, 32, 3));
  // Bits index 4 means 16 bits, so 16 pixels make the 32 bytes of a gradient row.
  image("keyed-gray16", 1, 16, 8, 4, 0, 0, 0, 0, 0, 0, 0, std::string{10, 40}, "", "", gradient(32, 8, 1));
  image("explicit-mask", 3 | cached, 32, 32, 3, 1, 0, 0, 0, 64, 64, 0, "", "", bitmap(64, 64), gradient(32, 32, 3));
  image("soft-mask", 4 | cached | aa, 40, 40, 3, 1, 0, 1, 0, 40, 40, 3, "", "", gradient(40, 40, 1),
        zlibCompress(gradient(40, 40, 3)));
  // The mask has 4 bits per pixel, so its 20 columns take 10 bytes. All 12 key bytes are given, so
  // the Matte bytes are 0xc0 and not the padding value.
  image("soft-mask-matte", 5, 20, 20, 3, 0, 0, 0, 0, 20, 20, 2, std::string(12, '\xc0'), "", gradient(10, 20, 1),
        gradient(20, 20, 1));
  image("soft-mask-other-size", 4 | cached, 48, 48, 3, 4, 0, 0, 0, 16, 16, 3, "", "", gradient(16, 16, 1),
        gradient(48, 48, 3));
  image("inline-gray", 6, 16, 16, 3, 0, 0, 0, 3, 0, 0, 0, "", "", "", gradient(16, 16, 1));
  image("inline-stencil", 7 | mono8, 16, 16, 0, 0, 0, 1, 5, 0, 0, 0, "", "", "", zlibCompress(bitmap(16, 16)));
  // The eight zeros fill the key bytes, so that the four after them land in the Decode bytes.
  image("lab-decoded", aa, 8, 8, 3, 5, 2, 0, 0, 0, 0, 0, std::string(8, '\0') + "\x80\xff\x40\x90", "", "",
        gradient(8, 8, 3));
  image("separation", cached | aa, 40, 40, 3, 6, 0, 0, 0, 0, 0, 0, "", "", "", gradient(40, 40, 1));
  // Five bytes that unpack to 256: 128 times 200, 128 times 20, then the end mark.
  image("icc-runlength", cached, 12, 12, 3, 7, 0, 4, 0, 0, 0, 0, "", "", "",
        std::string{char(-127), char(200), char(-127), 20} + std::string("\x80", 1));
  // The header promises 30000 * 30000 = 900 million pixels, while the stream unpacks to only 500
  // bytes.
  image("huge-short", cached | aa, 30000, 30000, 3, 0, 0, 1, 7, 0, 0, 0, "", "", "",
        zlibCompress(std::string(500, 'x')));
  // The path is relative to the output folder, which must therefore sit two levels below the
  // folder that holds tests. When the file cannot be read the string is empty and this one seed is
  // left out.
  std::ifstream jpx(outDir + "/../../tests/data/jpx/rgb8.jp2", std::ios::binary);
  std::string jp2((std::istreambuf_iterator<char>(jpx)), std::istreambuf_iterator<char>());
  if (!jp2.empty()) image("jpx-rgb", cached | aa, 41, 29, 3, 1, 0, 3, 0, 0, 0, 0, "", "", "", jp2);

  // Progressive stream over files in the sorted layout: flags (ranges and a
  // temporary file, so the first section is fetched; 8 preloads), block
  // size 1024, no length delta, an empty script, then the file.
  auto sorted = [](const std::string &name, zztest::SortedLayoutSpec spec, char flags = 5) {
    write("httpstream", name, std::string{flags, 0, 0, 0, 0} + zztest::buildSortedLayout(spec).bytes);
  };
  // Four bytes per number, low byte first, unlike u16: 10 becomes 0a 00 00 00.
  auto table = [](std::vector<unsigned> nums) {
    std::string t;
    for (unsigned v : nums) {
      for (int b = 0; b < 4; ++b) t += char(v >> (8 * b) & 0xff);
    }
    return t;
  };
  zztest::SortedLayoutSpec layout;
  layout.pages = 6;
  layout.filler = 1500;
  layout.geometry = "<< /Rotate [2 2 90] /MediaBox [1 3 [0 0 300 400] 4 3 [0 0 612 792]] /CropBox [5 1 [10 10 200 "
                    "200]] >>";
  sorted("sorted-layout", layout);
  // 13 is the default 5 with the preload bit 8 added.
  sorted("sorted-layout-preload", layout, 13);
  zztest::SortedLayoutSpec nested;
  nested.pages = 5;
  nested.filler = 900;
  nested.nested = true;
  sorted("sorted-layout-nested", nested);
  // A copy of the nested layout, so that only the table differs from the seed before it.
  zztest::SortedLayoutSpec lying = nested;
  // Pages of the nested file are objects 10, 13, 16, 19 and 22: page 1
  // right, then the root, page 2's contents, a node and no object.
  lying.tableBytes = table({10, 4, 12, 6, 0x7fffffffu});
  sorted("sorted-layout-lying", lying);
  zztest::SortedLayoutSpec shortTable = layout;
  // At four bytes a number, 11 bytes are two whole entries and three bytes over, for a file of six
  // pages.
  shortTable.tableBytes = std::string(11, '\x07');
  sorted("sorted-layout-short-table", shortTable);
  return 0;
}
