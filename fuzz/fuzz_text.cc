// A page's content stream through the interpreter into the text device and
// the reading-order analysis, as the text extractor runs it, then the
// queries on it: carets placed and moved from the content's bytes,
// selections, searches for the page's own words in every mode, addresses,
// layout queries and the page's XML (checked for escaping), and the
// composed text's offsets checked against the caret walk. The page's
// resources come from the input's head: Helvetica, a composite font whose
// ToUnicode map is taken from the input, the same font written vertically,
// a Type 3 font, and a non-marking colour space; with flag 64 a second Type
// 3 font (/T4, named ZapfDingbats with flag 128) whose glyph names come from
// the input; /G1, a simple TrueType font named in GBK ("宋体") and so read
// as GBK's double-byte codes. The rest of the input is the page's content. No word may hold a
// control character, and no search may find U+FFFD.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "FuzzSupport.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextCompose.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// A ToUnicode map of up to 32 codes from the input: each entry a code and
// one to three values (two bytes each).
std::string toUnicode(zzfuzz::Input &in) {
  int n = in.byte() % 33;
  std::string body;
  for (int i = 0; i < n; ++i) {
    char buf[48];
    unsigned code = in.u16();
    int k = 1 + in.byte() % 3;
    snprintf(buf, sizeof(buf), "<%04X> <", code);
    body += buf;
    for (int j = 0; j < k; ++j) {
      snprintf(buf, sizeof(buf), "%04X", in.u16());
      body += buf;
    }
    body += ">\n";
  }
  return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /F def 1 begincodespacerange "
         "<0000> <FFFF> endcodespacerange " +
         std::to_string(n) + " beginbfchar\n" + body +
         "endbfchar endcmap CMapName currentdict /CMap defineresource "
         "pop end end";
}

// Up to 16 Differences entries from the input: a code, then a glyph name of
// letters that numeric names begin with, hexadecimal digits and digits.
std::string glyphNames(zzfuzz::Input &in) {
  static const char alphabet[] = "acdgiunxzABCF0123456789.";
  int n = in.byte() % 17;
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += " " + std::to_string(in.byte()) + " /";
    int len = 1 + in.byte() % 9;
    for (int k = 0; k < len; ++k) out += alphabet[in.byte() % (sizeof(alphabet) - 1)];
  }
  return out;
}

// Escaped XML: no raw control byte but the line feed, every ampersand an
// entity.
void checkXml(GString *xml) {
  if (!xml) return;
  const char *s = xml->getCString();
  int n = xml->getLength();
  for (int i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 && c != '\n') std::abort();
    if (c != '&') continue;
    bool entity = false;
    for (const char *e : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
      size_t len = strlen(e);
      entity |= static_cast<size_t>(n - i) >= len && !strncmp(s + i, e, len);
    }
    if (!entity) std::abort();
  }
}

// The queries on page 1; b gives the numbers.
void queries(CTextPDF &text, const std::string &b) {
  auto at = [&](size_t i) { return b.empty() ? 0 : static_cast<unsigned char>(b[i % b.size()]); };
  int nWords = text.GetWordCount(1);
  CPDFRect box;
  for (size_t i = 0; i < 4; ++i) {
    GPoint caret{at(i) % (nWords + 2) - 1, at(i + 4) % 12 - 1};
    GPoint step{at(i + 8) % 5 - 2, at(i + 9) % 3 - 1};
    GPoint moved = caret;
    text.MoveCaretPos(1, step, &moved, &box);
    GPoint other{at(i + 12) % (nWords + 2) - 1, at(i + 13) % 12};
    std::unique_ptr<CTextSelection>(text.SelectTextInRange(1, caret, other, (i & 1) != 0));
    std::unique_ptr<CTextSelection>(text.SelectTextInWord(1, caret, nullptr, nullptr));
    GPoint found;
    text.FindCaretPos(1, TFPoint{at(i + 2) * 2.4, at(i + 3) * 3.1}, &found, &box, 20, 10, (i & 2) != 0);
    int pair[2] = {at(i + 5), at(i + 5) + at(i + 6)};
    std::unique_ptr<CTextSelection>(text.SelectTextInCharRanges(1, pair, 1, true));
  }
  CPDFRect rect{0, 0, at(7) * 2.4, at(11) * 3.1};
  std::unique_ptr<CTextSelection>(text.SelectTextInRect(1, &rect));

  // The page's text and the caret walk count the same characters.
  std::unique_ptr<CTextSelection> all(text.SelectTextInRange(1, GPoint{0, 0}, GPoint{INT_MAX, INT_MAX}, true));
  if (all && all->GetTextLength() > 0) {
    GPoint caret{0, 0};
    if (!text.OffsetCaretPos(1, &caret, all->GetTextLength())) std::abort();
    caret = {0, 0};
    if (all->GetTextLength() < INT_MAX && text.OffsetCaretPos(1, &caret, all->GetTextLength() + 1)) std::abort();
  }

  // The page's own words as queries.
  for (int w = 0; w < nWords && w < 6; ++w) {
    std::unique_ptr<CTextSelection> word(text.SelectTextInWord(1, GPoint{w * 7 % nWords, 0}, nullptr, nullptr));
    if (!word) continue;
    std::wstring q(word->GetText(), static_cast<size_t>(word->GetTextLength()));
    int mode = at(w) % 3;
    bool ignore = (at(w + 1) & 1) != 0;
    std::unique_ptr<CTextSelection>(text.FindTextInPage(1, q.c_str(), (w & 1) != 0, (w & 2) != 0, mode, (w & 4) != 0,
                                                        (w & 1) == 0, (at(w) & 8) != 0, ignore));
    text.FastFindTextInPage(1, q.c_str(), false, false, mode, true, ignore);
  }
  GList *links = text.ExtractURILinks(1, nullptr);
  for (int i = 0; links && i < links->getLength(); ++i) delete static_cast<CTextSelection *>(links->get(i));
  delete links;
  std::unique_ptr<CTextSelection>(text.SelectTextInPage(1, false, -1, -1, (at(1) & 1) != 0));
  std::unique_ptr<CTextSelection>(text.SelectTextInPage(1, false, at(2) % 3 - 1, at(3) % 3 - 1, false));
  double x1, y1, x2, y2;
  text.GetTextBlockBBox(1, at(4) % 3 - 1, at(5) % 3 - 1, at(6) % 4, &x1, &y1, &x2, &y2);
  text.GetTextColumnBBox(1, at(4) % 3 - 1, at(5) % 3, &x1, &y1, &x2, &y2);
  text.GetImageBlockBBox(1, 0, &x1, &y1, &x2, &y2);
  std::unique_ptr<GString> xml(text.GetTextInPageAsXML(1, false, -1));
  checkXml(xml.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) {
    // The CMaps and collection maps of the CJK fonts.
    char cfg[] = "/tmp/zz-fuzz-text-XXXXXX";
    const int fd = mkstemp(cfg);
    if (fd >= 0) {
      std::string lines;
#ifdef ZZ_FUZZ_RESOURCE_DIR
      for (const char *c : {"Adobe-GB1", "Adobe-Japan1"}) {
        lines += std::string("cMapDir ") + c + " \"" ZZ_FUZZ_RESOURCE_DIR "/cmap/" + c + "\"\n";
        lines += std::string("cidToUnicode ") + c + " \"" ZZ_FUZZ_RESOURCE_DIR "/cidToUnicode/" + c + "\"\n";
      }
#endif
      if (write(fd, lines.data(), lines.size()) < 0) lines.clear();
      close(fd);
    }
    globalParams = new GlobalParams(fd >= 0 ? cfg : "/dev/null");
    if (fd >= 0) unlink(cfg);
  }

  zzfuzz::Input in(data, size);
  int flags = in.byte();
  std::string cmap = toUnicode(in);
  std::string names = (flags & 64) ? glyphNames(in) : "";
  std::string ordering = (flags & 8) ? "Japan1" : "Identity";
  std::string content(reinterpret_cast<const char *>(in.rest()), in.restSize());

  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + std::string((flags & 16) ? " /Rotate 90" : "") +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R /C1 6 0 R /V1 8 0 R /T3 10 0 R /T4 11 0 R /G1 12 0 R >> "
          "/ColorSpace "
          "<< /N "
          "[/Separation /None /DeviceGray << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>] >> >> >>",
      zzfuzz::streamObj("", content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Type /Font /Subtype /Type0 /BaseFont /Cid /Encoding /Identity-H /DescendantFonts [<< /Subtype "
      "/CIDFontType2 /BaseFont /Cid /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
          ordering + ") /Supplement 0 >> /DW 1000 /W [1 [0 500]] >>] /ToUnicode 7 0 R >>",
      zzfuzz::streamObj("", cmap),
      "<< /Type /Font /Subtype /Type0 /BaseFont /CidV /Encoding /Identity-V /DescendantFonts [<< /Subtype "
      "/CIDFontType2 /BaseFont /CidV /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
          ordering + ") /Supplement 0 >> /DW 1000 /DW2 [880 -1000] >>] /ToUnicode 7 0 R >>",
      zzfuzz::streamObj("", "0 0 10 10 re f"),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a "
      "9 0 R /m 9 0 R >> /Encoding << /Differences [97 /a 109 /m] >> /FirstChar 97 /LastChar 109 /Widths [500 0 0 "
      "0 0 0 0 0 0 0 0 0 600] >>",
      "<< /Type /Font /Subtype /Type3 /BaseFont /" + std::string((flags & 128) ? "ZapfDingbats" : "T4") +
          " /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] /CharProcs << /a 9 0 R >> /Encoding << "
          "/Differences [" +
          names + "] >> /FirstChar 0 /LastChar 0 /Widths [500] >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /#CB#CE#CC#E5 /Encoding /WinAnsiEncoding /FirstChar 64 "
      "/Widths [600 500 500 0 -3 (x)] >>",
  };
  std::string file = zzfuzz::buildFile(objs);

  PDFDoc doc(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(file.data()), file.size()));
  if (!doc.isOk()) return 0;
  CTextPDF text(&doc);
  text.EnableSorting((flags & 1) ? 0 : 1);
  text.EnalbeNonMarkingCS((flags & 2) == 0);
  CTextPageCacheEntry *e = text.LockTextInPage(1, (flags & 4) != 0, true, (flags & 32) == 0);
  if (e && e->words) {
    std::u32string s = ComposePageText(e->words, e->flows != nullptr);
    if (s.size() > (1u << 30)) std::abort();
    for (int i = 0; i < e->words->getLength(); ++i) {
      const TextWord *w = e->words->get(i);
      for (int k = 0; w && k < w->getLength(); ++k) {
        unsigned int c = w->getChar(k);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) std::abort();
      }
    }
  }
  text.UnlockTextInPage(1, e);
  // A glyph without a Unicode value is found by no search.
  for (int mode = 0; mode < 3; ++mode) {
    if (std::unique_ptr<CTextSelection>(
            text.FindTextInPage(1, L"\uFFFD", false, false, mode, false, true, false, (mode & 1) != 0))) {
      std::abort();
    }
  }
  std::unique_ptr<CTextSelection> line(text.GetLineText(1, 1));
  queries(text, content);
  return 0;
}
