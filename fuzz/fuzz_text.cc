// A page's content stream through the interpreter into the text device and
// the reading-order analysis, as the text extractor runs it. The page's
// resources come from the input's head: Helvetica, a composite font whose
// ToUnicode map is taken from the input, the same font written vertically,
// a Type 3 font, and a non-marking colour space. The rest of the input is
// the page's content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/PDFDoc.h"
#include "textout/TextCompose.h"
#include "textout/TextPDF.h"
#include "textout/TextWord.h"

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");

  zzfuzz::Input in(data, size);
  int flags = in.byte();
  std::string cmap = toUnicode(in);
  std::string ordering = (flags & 8) ? "Japan1" : "Identity";
  std::string content(reinterpret_cast<const char *>(in.rest()), in.restSize());

  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]" + std::string((flags & 16) ? " /Rotate 90" : "") +
          " /Contents 4 0 R /Resources << /Font << /F1 5 0 R /C1 6 0 R /V1 8 0 R /T3 10 0 R >> /ColorSpace << /N "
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
  }
  text.UnlockTextInPage(1, e);
  std::unique_ptr<CTextSelection> line(text.GetLineText(1, 1));
  return 0;
}
