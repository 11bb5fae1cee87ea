// Hostile XFDF imported into a document with markup and form fields: the
// annotations (matched by name, updated or added) and the field values,
// then the document exported again, saved, and the saved file read back.
// Nothing may crash, hang, allocate without bound, reach the network or a
// file, or leave an annotation lock behind.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "HeadlessPlatform.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "facade/DiDAZZezevo_lib.h"

namespace {

std::string root() { return zzfuzz::headlessRoot("fuzz_xfdf"); }

void check(bool ok) {
  if (!ok) std::abort();
}

// Ten Courier glyphs at size 12 are 7.2 wide each, so the text runs from x 20 to 92, within the
// fixture's highlight quad, which spans 20 to 94.
const char *const kContent = "BT /F1 12 Tf 20 100 Td (Some words) Tj ET";

// Two pages of 200 x 200 with text; page 1 holds a square, a highlight, an
// ink and a note (named q, h, i, n), and three text fields a, a.a and b.
std::string fixture() {
  // The position in this array is the object number less one: the catalog is object 1, the font 5,
  // the content stream 6. Reordering the entries breaks the references written inside them.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [20 0 R 21 0 R 22 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> /Contents 6 0 R "
      "/Annots [10 0 R 11 0 R 12 0 R 13 0 R 20 0 R 21 0 R 22 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
      "<< /Length " + std::to_string(std::string(kContent).size()) + " >>\nstream\n" + kContent + "\nendstream",
  };
  // These carry their own numbers, which must agree with /Annots on page 1 and /Fields in the
  // catalog. All must stay below 23, the size the table and trailer state.
  const std::pair<int, std::string> annots[] = {
      {10, "<< /Type /Annot /Subtype /Square /NM (q) /Rect [10 10 40 40] /C [1 0 0] >>"},
      {11, "<< /Type /Annot /Subtype /Highlight /NM (h) /Rect [19 97 95 110] /QuadPoints [20 110 94 110 20 97 94 97] "
           "/C [1 1 0] >>"},
      {12, "<< /Type /Annot /Subtype /Ink /NM (i) /Rect [50 50 90 90] /InkList [[50 50 90 90]] /C [0 0 1] >>"},
      {13, "<< /Type /Annot /Subtype /Text /NM (n) /Rect [150 150 170 170] /Name /Comment >>"},
      {20, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (x) /Rect [10 150 60 170] /P 3 0 R >>"},
      {21, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (a.a) /Rect [10 120 60 140] /P 3 0 R >>"},
      {22, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (b) /Opt [(one) (two)] /Rect [70 150 120 170] "
           "/P 3 0 R >>"},
  };
  std::string out = "%PDF-1.7\n";
  std::map<int, long> offsets;
  for (int i = 0; i < 6; ++i) {
    // Taken before the object is appended, so it is the byte position of its "N 0 obj" line, which
    // is what the cross-reference table must hold.
    offsets[i + 1] = static_cast<long>(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  for (const auto &[num, body] : annots) {
    offsets[num] = static_cast<long>(out.size());
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const long xref = static_cast<long>(out.size());
  out += "xref\n0 23\n0000000000 65535 f \n";
  for (int num = 1; num < 23; ++num) {
    char line[32];
    // Asks with count because offsets[num] would insert a zero offset for a missing number.
    // Numbers 7 to 9 and 14 to 19 have no object and become free entries.
    if (offsets.count(num)) {
      // Each entry must be exactly 20 bytes, since readers find entry n by multiplying: 10 digits,
      // a space, 5 digits, a space, the letter, a space and the newline.
      std::snprintf(line, sizeof line, "%010ld 00000 n \n", offsets[num]);
    } else {
      std::snprintf(line, sizeof line, "0000000000 65535 f \n");
    }
    out += line;
  }
  out += "trailer\n<< /Size 23 /Root 1 0 R /ID [<01020304> <05060708>] >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  zzfuzz::startHeadless(root());
  // The process id keeps fuzzing processes that run side by side from overwriting each other's
  // files.
  const std::string folder = root() + "/" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  const std::string in = folder + "/forms.pdf", out = folder + "/saved.pdf";
  // One process handles many inputs in the same folder, so the file saved for an earlier input has
  // to go first.
  std::filesystem::remove(out);
  {
    FILE *f = std::fopen(in.c_str(), "wb");
    check(f != nullptr);
    // The bytes are built once per process, but the file is written anew for each input, so every
    // run starts from the same document.
    static const std::string bytes = fixture();
    check(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
  }
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPageConfig(std::make_shared<LMPageConfig>());
  doc->open(in, "");
  check(doc->isOpened());
  auto param = std::make_shared<LMXFDFParam>();
  // The length is passed explicitly, so zero bytes in the input are kept rather than ending the
  // string.
  param->setData(std::make_shared<const std::string>(reinterpret_cast<const char *>(data), size));
  // Whether the import succeeds is not checked, as malformed input may be refused. The lock checks
  // below hold in either case.
  doc->importXFDF(param);
  check(LMAnnotPageLock::heldPage(doc->mainEngine()) == 0);
  check(doc->mainEngine()->Annot_GetLockedPage() == 0);
  auto again = std::make_shared<LMXFDFParam>();
  check(doc->exportXFDF(again));
  // Saves only when the document reports a change. An empty result from save counts as not saved,
  // which skips the second reading.
  const bool saved = doc->modify() ? doc->save(out).value_or(false) : false;
  doc->close();
  if (saved) {
    auto reread = std::make_shared<LMZPDFDocument>();
    reread->setPageConfig(std::make_shared<LMPageConfig>());
    reread->open(out, "");
    if (reread->isOpened()) {
      // Pages count from 1, and a page that cannot be had is passed over. The annotations are
      // fetched only to make the reader parse them.
      for (int n = 1; n <= reread->getPageCount(); ++n) {
        if (std::shared_ptr<LMPage> p = reread->page(n)) p->getAnnotations();
      }
      reread->getForms();
    }
    reread->close();
  }
  return 0;
}
