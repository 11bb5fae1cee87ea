// zzpdf redact over images of every kind, an encrypted source and one with
// object streams: the image and the word under the box leave no byte in any
// object of the output (streams decoded here, and by qpdf when present), the
// text lacks the word, the page shows the fill or the background, and qpdf
// accepts the file.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PdfBuilder.h"
#include "TempDir.h"
#include "WriterTestUtil.h"
#include "ZzpdfTestUtil.h"
#include "diDAZWriter/Encoder/CCITT4Encoder.h"
#include "diDAZWriter/Encoder/CDCTEncoder.h"
#include "diDAZWriter/Encoder/CXBufferWriter.h"
#include "diDAZWriter/XBuffer.h"
#include "pdf/core/Object.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"

namespace {

using ztest::zzpdf;
using zztest::PdfBuilder;

// Row sizes follow from this: 16 bytes for gray, 48 for RGB, 64 for CMYK, 2 for 1-bit data.
// image() and the fax DecodeParms spell out 16 themselves, so a change here has to be made there
// too.
constexpr int side = 16; // pixels of every image each way

// n bytes that no other object holds: a walk through all byte values,
// different for every seed; high sets the top bit of each (inline data).
std::string pattern(size_t n, int seed, bool high = false) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    // With seed 1 the first bytes are 60, 97 and 134, and the second row starts at 592 + 101 + 53
    // + 7 = 753, which the mask cuts to 241. Each row starts 693 further on than the one above, so
    // neighbouring rows differ.
    const int v = (int)((i * 37 + (i / side) * 101 + (size_t)seed * 53 + 7) & 0xFF);
    s[i] = (char)(high ? v | 0x80 : v);
  }
  return s;
}

// Feeds the encoder one row at a time and returns what reached out, so out must be the buffer
// behind the encoder's own writer. An incomplete last row is not fed. The checks are EXPECT
// because ASSERT works only in functions returning void.
std::string encoded(CEncoder *enc, const std::string &rows, size_t rowBytes, XBuffer &out) {
  EXPECT_EQ(enc->Open(), 1);
  for (size_t at = 0; at + rowBytes <= rows.size(); at += rowBytes) {
    EXPECT_EQ(enc->Encode((unsigned char *)rows.data() + at, (long)rowBytes), (long)rowBytes);
  }
  // Close comes before the copy, since the end of the coded data can be written only once the last
  // row is in.
  EXPECT_EQ(enc->Close(), 1);
  return std::string(static_cast<const char *>(out.GetData()), out.GetLength());
}

// JPEG is lossy, so decoding does not give rgb back byte for byte; fixtures() therefore takes its
// needle from the coded bytes and not from the samples.
std::string jpeg(const std::string &rgb) {
  XBuffer out(4096u, 4096u);
  CDCTEncoder enc(new CXBufferWriter(&out), side, side, 3, 90);
  return encoded(&enc, rgb, side * 3, out);
}

// Eight pixels share a byte, so a row is 2 bytes and a 32-byte pattern makes the 16 rows.
std::string fax(const std::string &packed) {
  XBuffer out(4096u, 4096u);
  CCITT4Encoder enc(new CXBufferWriter(&out), side, side, 0);
  return encoded(&enc, packed, side / 8, out);
}

// Page 1 of 200 by 300: the image drawn over (40, 40)-(120, 120), HIDDEN
// on it, SHOWN at (20, 200). Objects from 10 on are the image's; with
// object streams every object that is not a stream goes into one.
std::string imagePage(const std::string &draw, const std::vector<std::string> &images, bool objStreams = false) {
  PdfBuilder b;
  // A stream cannot lie inside an object stream, so only the dictionaries come through here; the
  // contents and the images are added directly in both modes.
  auto plain = [&](const std::string &body, int num) {
    if (objStreams) {
      b.addCompressedObject(body, num);
    } else {
      b.addObject(body, num);
    }
  };
  plain("<</Type/Catalog/Pages 2 0 R>>", 1);
  plain("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  plain("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>" +
            std::string(images.empty() ? "" : "/XObject<</Im 10 0 R>>") + ">>>>",
        3);
  // The matrix takes the unit square an image is drawn in to (40, 40)-(120, 120). Q undoes it
  // before the text, so the Td operands are plain page units and HIDDEN starts at (50, 80), on the
  // image.
  b.addStream("",
              "q 80 0 0 80 40 40 cm " + draw +
                  " Q BT /F1 10 Tf 50 80 Td (HIDDEN) Tj ET BT /F1 10 Tf 20 200 Td (SHOWN) Tj ET",
              4);
  plain("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  // The order matters: the first image becomes object 10, which the page names Im, and the second
  // object 11, which the first refers to as its SMask or Mask.
  for (size_t i = 0; i < images.size(); ++i) b.addObject(images[i], 10 + (int)i);
  // Objects inside object streams can be located only through a cross-reference stream; a classic
  // table has no kind of entry for them.
  return objStreams ? b.finishXRefStream("/Root 1 0 R") : b.finishClassic("/Root 1 0 R");
}

// When entries names a filter, data has to be encoded already, as the callers do with flate(),
// jpeg() and fax().
std::string image(const std::string &entries, const std::string &data) {
  return PdfBuilder::streamBody("/Type/XObject/Subtype/Image/Width 16/Height 16" + entries, data);
}

// One source document and the byte runs redaction must remove. With an empty password no password
// is passed; otherwise the same one goes to the commands and to the checks on the output.
struct Fixture {
  std::string name;
  std::string doc;
  std::vector<std::string> needles; // what no object of the output may hold
  std::string password = "";
};

// Raw samples serve as needles where decoding returns them: 48 bytes are three gray rows or one
// RGB row. For fax both forms are searched, the bits in the decoded stream and the coded bytes in
// the stored one. The encrypted and object stream cases reuse the gray image, so only the
// container differs from the plain case.
std::vector<Fixture> fixtures() {
  const std::string gray = pattern(side * side, 1), rgb = pattern(side * side * 3, 2);
  const std::string cmyk = pattern(side * side * 4, 3), bits = pattern(side * side / 8, 4);
  const std::string alpha = pattern(side * side, 5), stencil = pattern(side * side / 8, 6);
  const std::string inlineData = pattern(side * side, 7, true);
  const std::string jpg = jpeg(rgb), faxed = fax(bits);
  const std::string grayImage =
      image("/ColorSpace/DeviceGray/BitsPerComponent 8/Filter/FlateDecode", PdfBuilder::flate(gray));
  // A run of stored bytes after the tables, which every image of the same
  // encoder shares: the start of the coded data.
  auto stored = [](const std::string &s, const std::string &after) {
    // After the marker FF DA, the scan header for three components takes 2 bytes of length, 1 of
    // count, 6 of component entries and 3 more, 12 in all. The 16 bytes after it are the first
    // coded ones.
    const size_t at = s.find(after);
    return at == std::string::npos ? s : s.substr(at + after.size() + 12, 16);
  };
  return {
      {"RGB JPEG",
       imagePage("/Im Do", {image("/ColorSpace/DeviceRGB/BitsPerComponent 8/Filter/DCTDecode", jpg)}),
       {stored(jpg, "\xFF\xDA")}},
      {"gray Flate", imagePage("/Im Do", {grayImage}), {gray.substr(0, 48)}},
      {"CMYK", imagePage("/Im Do", {image("/ColorSpace/DeviceCMYK/BitsPerComponent 8", cmyk)}), {cmyk.substr(0, 48)}},
      {"1-bit fax",
       imagePage("/Im Do", {image("/ColorSpace/DeviceGray/BitsPerComponent 1/Filter/CCITTFaxDecode"
                                  "/DecodeParms<</K -1/Columns 16/Rows 16/BlackIs1 true>>",
                                  faxed)}),
       {bits, faxed}},
      {"soft mask",
       imagePage("/Im Do", {image("/ColorSpace/DeviceRGB/BitsPerComponent 8/SMask 11 0 R", rgb),
                            image("/ColorSpace/DeviceGray/BitsPerComponent 8", alpha)}),
       {rgb.substr(0, 48), alpha.substr(0, 48)}},
      {"mask",
       imagePage("/Im Do", {image("/ColorSpace/DeviceGray/BitsPerComponent 8/Mask 11 0 R", gray),
                            image("/ImageMask true/BitsPerComponent 1", stencil)}),
       {gray.substr(0, 48), stencil}},
      {"inline", imagePage("BI /W 16 /H 16 /CS /G /BPC 8 ID\n" + inlineData + "\nEI", {}), {inlineData.substr(0, 48)}},
      {"encrypted source",
       wtest::encryptedCopy(imagePage("/Im Do", {grayImage}), 4, "owner", ""),
       {gray.substr(0, 48)},
       "owner"},
      {"object streams", imagePage("/Im Do", {grayImage}, true), {gray.substr(0, 48)}},
  };
}

// Every stream of the file, decoded and as stored.
std::vector<std::string> streamsOf(PDFDoc *doc) {
  // Only stream objects are collected, so callers add the raw file bytes to cover the rest. An
  // object stream is itself a stream, so what is packed in one shows up in its decoded form. The
  // document must have opened, as its table is used unchecked.
  std::vector<std::string> out;
  XRef *xref = doc->getXRef();
  for (int i = 1; i < xref->getNumObjects(); ++i) {
    XRefEntry *e = xref->getEntry(i);
    if (!e || e->type == xrefEntryFree) continue;
    Object o;
    // An object held in an object stream has generation 0 by definition, so the entry's gen is
    // used only for the other kind.
    if (!xref->fetch(i, e->type == xrefEntryUncompressed ? e->gen : 0, &o)->isStream()) continue;
    // A leftover may be visible in just one of the two forms: Flate data shows its samples only
    // when decoded, a JPEG its coded run only as stored.
    for (Stream *s : {o.getStream(), o.getStream()->getUndecodedStream()}) {
      std::string bytes;
      s->reset();
      // The size is tested before getChar, so a pass ends at 16777216 bytes even if the stream
      // would go on.
      for (int c; bytes.size() < (1u << 24) && (c = s->getChar()) != EOF;) bytes += (char)c;
      s->close();
      out.push_back(bytes);
    }
  }
  return out;
}

// Six bits come in per letter and a byte goes out once eight are waiting; n counts those waiting.
// For TWFu, T and W give 12 bits, so 77 (M) goes out and 4 stay; F makes 10, so 97 (a) goes out
// and 2 stay; u makes 8 and gives 110 (n).
std::string base64Decoded(const std::string &in) {
  std::string out;
  int acc = 0, n = 0;
  for (char ch : in) {
    const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr also matches the terminating null, so a null character is kept from it. Padding and
    // line breaks are not in the alphabet and are skipped.
    const char *at = ch ? std::strchr(abc, ch) : nullptr;
    if (!at) continue;
    acc = (acc << 6) | (int)(at - abc);
    if ((n += 6) >= 8) {
      n -= 8;
      out += (char)((acc >> n) & 0xFF);
    }
  }
  return out;
}

// The streams qpdf reads from the file (decoded where it can), empty when
// qpdf is absent.
std::vector<std::string> qpdfStreams(const std::string &path, const std::string &password) {
  std::vector<std::string> out;
  if (!wtest::haveQpdf()) return out;
  std::vector<std::string> args = {"--json", "--json-stream-data=inline"};
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(path);
  std::string json;
  EXPECT_EQ(wtest::runQpdf(args, &json), 0) << json;
  const std::string key = "\"data\": \"";
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    // Base64 contains no quote, so the next quote ends the value and there are no escapes to undo.
    const size_t from = at + key.size(), to = json.find('"', from);
    if (to == std::string::npos) break;
    out.push_back(base64Decoded(json.substr(from, to - from)));
  }
  // If the key were not found in the JSON, the list would be empty and the caller's searches would
  // pass having looked at nothing.
  EXPECT_FALSE(out.empty()) << json.substr(0, 2000);
  return out;
}

// The colour of the page's pixel at (x, y) in a 72 dpi PPM of a 300-high page.
std::string pixelAt(const std::string &ppm, int x, int y) {
  int w = 0, h = 0, max = 0, used = 0;
  // %n stores the number of characters read and is not counted as a conversion, so a full header
  // gives 3.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || x < 0 || x >= w || y < 1 || y > h) {
    return "<none>";
  }
  // One white space byte follows the header, hence used + 1. Rows run down while page y runs up:
  // in a 200 by 300 image (80, 80) lies in row 220, and its sample starts (220 * 200 + 80) * 3 =
  // 132240 bytes into the data. y = h is the top row and y = 1 the last.
  const size_t at = (size_t)used + 1 + ((size_t)(h - y) * (size_t)w + (size_t)x) * 3;
  if (at + 3 > ppm.size()) return "<none>";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d,%d,%d", (unsigned char)ppm[at], (unsigned char)ppm[at + 1],
                (unsigned char)ppm[at + 2]);
  return buf;
}

TEST(ZzpdfRedactImages, NothingOfTheImageOrWordSurvives) {
  for (const Fixture &f : fixtures()) {
    for (bool clipOut : {false, true}) {
      SCOPED_TRACE(f.name + (clipOut ? ", cut out" : ", filled"));
      zztest::TempDir dir;
      const std::string in = dir.write("in.pdf", f.doc), out = dir.file("out.pdf");
      // The source holds every needle and the word.
      {
        // Without this check a needle missing from the output would prove nothing. The | keeps a
        // match for HIDDEN from spanning two streams.
        auto src = wtest::openBytes(f.doc, f.password.empty() ? nullptr : f.password.c_str());
        ASSERT_TRUE(src && src->isOk());
        std::string all;
        for (const std::string &s : streamsOf(src.get())) all += s + "|";
        for (const std::string &n : f.needles) ASSERT_NE(all.find(n), std::string::npos);
        ASSERT_NE(all.find("HIDDEN"), std::string::npos);
      }
      // The box leaves 5 units round the image and covers HIDDEN, which runs about 38 units from x
      // = 50. SHOWN, at y = 200, lies well above it.
      std::vector<std::string> args = {"redact", in, "1", "35,35,125,125"};
      if (clipOut) {
        args.push_back("--clip-out");
      } else {
        args.insert(args.end(), {"--fill", "255,0,0"});
      }
      if (!f.password.empty()) args.insert(args.end(), {"-p", f.password});
      args.insert(args.end(), {"-o", out});
      std::string said;
      ASSERT_EQ(zzpdf(args, &said), 0) << said;
      const std::string bytes = zztest::TempDir::read(out);
      EXPECT_EQ(wtest::qpdfCheck(bytes, f.password), "");

      auto d = wtest::openBytes(bytes, f.password.empty() ? nullptr : f.password.c_str());
      ASSERT_TRUE(d && d->isOk());
      std::vector<std::string> streams = streamsOf(d.get());
      // The file as a whole covers what is not a stream, and bytes that no object refers to any
      // more.
      streams.push_back(bytes);
      for (const std::string &s : qpdfStreams(out, f.password)) streams.push_back(s);
      for (const std::string &s : streams) {
        for (const std::string &n : f.needles) EXPECT_EQ(s.find(n), std::string::npos);
        EXPECT_EQ(s.find("HIDDEN"), std::string::npos);
      }

      std::vector<std::string> textArgs = {"text", out};
      if (!f.password.empty()) textArgs.insert(textArgs.end(), {"-p", f.password});
      std::string text;
      ASSERT_EQ(zzpdf(textArgs, &text), 0) << text;
      EXPECT_EQ(text.find("HIDDEN"), std::string::npos) << text;
      EXPECT_NE(text.find("SHOWN"), std::string::npos) << text;

      std::vector<std::string> renderArgs = {"render", out, "-o", dir.file("page.ppm"), "--no-aa"};
      if (!f.password.empty()) renderArgs.insert(renderArgs.end(), {"-p", f.password});
      ASSERT_EQ(zzpdf(renderArgs, &said), 0) << said;
      const std::string ppm = zztest::TempDir::read(dir.file("page.ppm"));
      // (80, 80) is the middle of the box, where cutting out leaves the white page; (150, 150)
      // lies outside the box and off both words, so it must stay white either way.
      EXPECT_EQ(pixelAt(ppm, 80, 80), clipOut ? "255,255,255" : "255,0,0");
      EXPECT_EQ(pixelAt(ppm, 150, 150), "255,255,255");
    }
  }
}

// Page 1 of 200 by 300 with a Redact annotation over (35, 35)-(125, 125):
// draw on it, SHOWN at (20, 200); the form Fm (object 8) draws formDraw,
// the image Im (object 10) is given.
std::string redactPage(const std::string &draw, const std::string &formDraw, const std::string &img) {
  // The annotation and the form are present in each document, even if draw never uses the form.
  // The form has its own coordinates: moved by (40, 40), its text at (10, 40) lands at (50, 80),
  // inside the area.
  PdfBuilder b;
  b.addObject("<</Type/Catalog/Pages 2 0 R>>", 1);
  b.addObject("<</Type/Pages/Kids[3 0 R]/Count 1/MediaBox[0 0 200 300]>>", 2);
  b.addObject("<</Type/Page/Parent 2 0 R/Contents 4 0 R/Annots[7 0 R]/Resources<</Font<</F1 5 0 R>>"
              "/XObject<</Fm 8 0 R" +
                  std::string(img.empty() ? "" : "/Im 10 0 R") + ">>>>>>",
              3);
  b.addStream("", draw + " BT /F1 10 Tf 20 200 Td (SHOWN) Tj ET", 4);
  b.addObject("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>", 5);
  b.addObject("<</Type/Annot/Subtype/Redact/Rect[35 35 125 125]/IC[0 0 0]>>", 7);
  b.addStream("/Type/XObject/Subtype/Form/BBox[0 0 100 100]/Resources<</Font<</F1 5 0 R>>>>",
              formDraw.empty() ? "0 0 1 1 re f" : formDraw, 8);
  if (!img.empty()) b.addObject(img, 10);
  return b.finishClassic("/Root 1 0 R");
}

TEST(ZzpdfRedactImages, RedactionAnnotationsTakeOutWhatLiesUnderThem) {
  const std::string gray = pattern(side * side, 9);
  const std::string grayImage = image("/ColorSpace/DeviceGray/BitsPerComponent 8", gray);
  // Works for one byte a pixel; to is exclusive. For the partly covered image a pixel is 60 / 16 =
  // 3.75 units: the area ends 25 units in, so column 6 (22.5 to 26.25) straddles its edge, as does
  // row 9 (y 122.5 to 126.25). Neither is tested.
  auto row = [&](int r, int from, int to) { return gray.substr((size_t)(r * side + from), (size_t)(to - from)); };
  struct Fixture {
    const char *name;
    std::string doc;
    std::vector<std::string> gone; // in no stream and not in the text
    std::vector<std::string> kept; // in a decoded stream still
  } fixtures[] = {
      {"a string", redactPage("BT /F1 10 Tf 50 80 Td (PLAINSECRET) Tj ET", "", ""), {"PLAINSECRET"}, {}},
      {"a kerned TJ",
       redactPage("BT /F1 10 Tf 50 80 Td [(KERNED) -120 (SECRET)] TJ ET", "", ""),
       {"KERNED", "SECRET"},
       {}},
      {"a form",
       redactPage("q 1 0 0 1 40 40 cm /Fm Do Q", "BT /F1 10 Tf 10 40 Td (FORMSECRET) Tj ET", ""),
       {"FORMSECRET"},
       {}},
      {"invisible text",
       redactPage("BT 3 Tr /F1 10 Tf 50 80 Td (INVISIBLESECRET) Tj ET", "", ""),
       {"INVISIBLESECRET"},
       {}},
      {"actual text",
       redactPage("/Span<</ActualText(ACTUALSECRET)>> BDC BT /F1 10 Tf 50 80 Td (shown) Tj ET EMC", "", ""),
       {"ACTUALSECRET"},
       {}},
      {"an image wholly under", redactPage("q 60 0 0 60 50 50 cm /Im Do Q", "", grayImage), {gray.substr(0, 48)}, {}},
      // Drawn over (100, 100)-(160, 160): rows 10 to 15, columns 0 to 5
      // lie wholly under the area; the rest is kept.
      {"an image partly under",
       redactPage("q 60 0 0 60 100 100 cm /Im Do Q", "", grayImage),
       {row(10, 0, 6), row(12, 0, 6), row(15, 0, 6)},
       {row(2, 0, 16), row(12, 8, 16)}},
  };
  for (const Fixture &f : fixtures) {
    // Both commands have to remove the same things, so they share the expectations below.
    for (const char *command : {"redact", "flatten"}) {
      SCOPED_TRACE(std::string(f.name) + ", " + command);
      zztest::TempDir dir;
      const std::string in = dir.write("in.pdf", f.doc), out = dir.file("out.pdf");
      const std::vector<std::string> args = std::string(command) == "redact"
                                                ? std::vector<std::string>{"redact", in, "1", "--annots", "-o", out}
                                                : std::vector<std::string>{"flatten", in, "--redact", "-o", out};
      std::string said;
      ASSERT_EQ(zzpdf(args, &said), 0) << said;
      const std::string bytes = zztest::TempDir::read(out);
      EXPECT_EQ(wtest::qpdfCheck(bytes), "");
      auto d = wtest::openBytes(bytes);
      ASSERT_TRUE(d && d->isOk());
      std::vector<std::string> streams = streamsOf(d.get());
      std::string text;
      ASSERT_EQ(zzpdf({"text", out}, &text), 0) << text;
      EXPECT_NE(text.find("SHOWN"), std::string::npos) << text;
      streams.push_back(bytes);
      // With the extracted text in the list, the loop over gone covers it as well.
      streams.push_back(text);
      for (const std::string &s : streams) {
        for (const std::string &g : f.gone) EXPECT_EQ(s.find(g), std::string::npos) << s.substr(0, 200);
      }
      for (const std::string &k : f.kept) {
        // A kept run needs to turn up in one place only, whereas a gone run must be absent from
        // each.
        bool found = false;
        for (const std::string &s : streams) found = found || s.find(k) != std::string::npos;
        EXPECT_TRUE(found) << "what lies outside the area stays";
      }
      // Nothing left to redact: the Redact annotation is gone.
      EXPECT_EQ(zzpdf({"redact", out, "1", "--annots", "-o", dir.file("again.pdf")}, &said), 1) << said;
    }
  }
}

} // namespace
