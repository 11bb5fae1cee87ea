// Form fields of a generated form: Fields built for 1,000 fields on 10
// pages, with widgets naming their page (/P) and without (the pages then
// searched for them); and 100 widgets of each kind drawn anew through the
// exporter and its text writer (text, comb, list box, check box, radio
// button, push button with a caption). Through the form manager: 1,000
// fields filled and saved, a 1,000-field form flattened, and a signature
// prepared in a 100 MB file
// (three saves and the digest of the signed ranges).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchEditing.h"
#include "EngineParams.h"
#include "MemStreams.h"
#include "PdfBuilder.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/form/Fields.h"
#include "util/Error.h"

namespace {

// kFields must be a multiple of kPages. With 1005 fields, formFile would still put 100 on a page,
// and field 1004 would name page index 10, an object that is never written.
constexpr int kPages = 10;
constexpr int kFields = 1000;
// A hundred widgets just fill the page in widgetFile's grid: the twentieth row ends at y = 766 of
// 800, and a row more would end at 804.
constexpr int kWidgets = 100;

// Drops every message, so that no time goes into printing errors while a loop is timed.
void quiet(void *, ErrorCategory, int, const char *) {}

// Built on the first call and kept until the process ends, so the benchmarks share one instance
// whichever of them runs first.
zztest::EngineParams &params() {
  static zztest::EngineParams p;
  return p;
}

// kFields text fields spread over kPages pages; objects from 100.
std::string formFile(bool withP) {
  // Object numbers are fixed by hand: catalog 1, page tree 2, pages 3 to 12, fields 100 to 1099.
  // The ranges must not meet, and BM_FieldsFilledAndSaved and BM_FormFlattened use the same
  // layout.
  zztest::PdfBuilder b;
  std::string fields, kids;
  for (int i = 0; i < kFields; ++i) fields += std::to_string(100 + i) + " 0 R ";
  b.addObject("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /DA (/Helv 0 Tf 0 g) >> >>", 1);
  for (int p = 0; p < kPages; ++p) kids += std::to_string(3 + p) + " 0 R ";
  b.addObject("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) + " >>", 2);
  const int perPage = kFields / kPages;
  for (int p = 0; p < kPages; ++p) {
    std::string annots;
    // Page p lists the fields from p * perPage on. The loop below derives the page back as i /
    // perPage, so /Annots and /P agree: field 250 is on page index 2, object 5, either way.
    for (int k = 0; k < perPage; ++k) annots += std::to_string(100 + p * perPage + k) + " 0 R ";
    b.addObject("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [" + annots + "] >>", 3 + p);
  }
  for (int i = 0; i < kFields; ++i) {
    const int page = i / perPage, k = i % perPage;
    // Five columns, 110 points apart, and rows 38 apart. The last field of a page, k = 99, is in
    // column 4 and row 19, which gives [450 732 550 762], inside the 600 x 800 page.
    const std::string rect = "[" + std::to_string(10 + (k % 5) * 110) + " " + std::to_string(10 + (k / 5) * 38) + " " +
                             std::to_string(110 + (k % 5) * 110) + " " + std::to_string(40 + (k / 5) * 38) + "]";
    // Field and widget share one dictionary, so each field has exactly one widget, which
    // BM_FieldsBuilt checks. Without /P, only the pages' /Annots arrays tie a widget to its page.
    b.addObject("<< /Type /Annot /Subtype /Widget /T (f" + std::to_string(i) + ") /FT /Tx /V (value " +
                    std::to_string(i) + ") /Rect " + rect + (withP ? " /P " + std::to_string(3 + page) + " 0 R" : "") +
                    " >>",
                100 + i);
  }
  return b.finishClassic("/Root 1 0 R");
}

void BM_FieldsBuilt(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string file = formFile(state.range(0) != 0);
  for (auto _ : state) {
    // Opening the document is part of the measured time. Fields is given the document's address
    // and is declared after it, so it is destroyed first.
    PDFDoc doc(zztest::memStream(file));
    Fields fields(&doc);
    // The count is tested first, so the last field is asked for only when all are there.
    // SkipWithError does not leave the loop by itself, hence the break.
    if (fields.getNumFields() != kFields || fields.getField(kFields - 1)->getNumAnnots() != 1) {
      state.SkipWithError("the form was not read whole");
      break;
    }
    benchmark::DoNotOptimize(fields.getField(0));
  }
  state.SetItemsProcessed(state.iterations() * kFields);
  state.SetLabel(state.range(0) ? "with /P" : "pages searched");
}
BENCHMARK(BM_FieldsBuilt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The widget dictionaries of each kind.
const char *const kKinds[] = {
    "/FT /Tx /V (Some text in a field) /MK << /BC [0] /BG [1 1 0.9] >> /DA (/Helv 10 Tf 0 g)",
    "/FT /Tx /Ff 16777216 /MaxLen 8 /V (12345678) /MK << /BC [0] >> /DA (/Helv 0 Tf 0 g)",
    "/FT /Ch /Opt [(one) (two) (three) (four) (five) (six)] /I [1 3] /MK << /BC [0] >> /DA (/Helv 0 Tf 0 g)",
    "/FT /Btn /V /Yes /AS /Yes /MK << /BC [0] /CA (4) >> /DA (/ZaDb 0 Tf 0 g)",
    "/FT /Btn /Ff 49152 /V /A /AS /A /MK << /BC [0] >> /BS << /S /B /W 2 >>",
    "/FT /Btn /Ff 65536 /MK << /BC [0] /BG [0.8] /CA (Press here) >> /DA (/Helv 0 Tf 0 g)",
};
// Indexed by the same number as kKinds, so the two arrays must keep the same order and length.
const char *const kKindNames[] = {"text", "comb", "list", "check box", "radio", "push button"};

std::string widgetFile(int kind) {
  std::string annots;
  std::map<int, std::string> objs;
  for (int i = 0; i < kWidgets; ++i) {
    annots += std::to_string(100 + i) + " 0 R ";
    // The same grid as in formFile, but with boxes 34 high, which leaves 4 points between rows.
    const int x = 10 + (i % 5) * 110, y = 10 + (i / 5) * 38;
    objs[100 + i] = "<< /Type /Annot /Subtype /Widget /T (w" + std::to_string(i) + ") /Rect [" + std::to_string(x) +
                    " " + std::to_string(y) + " " + std::to_string(x + 100) + " " + std::to_string(y + 34) + "] " +
                    kKinds[kind] + " >>";
  }
  // Written after the loop because its /Annots needs the finished list of widget references.
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /Annots [" + annots + "] >>";
  return zztest::PdfBuilder::documentWith(1, "/AcroForm << /DA (/Helv 0 Tf 0 g) >>", objs);
}

void BM_WidgetsRegenerated(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const int kind = (int)state.range(0);
  // The kind is part of the name, so each of the six runs has a file of its own.
  const std::string path = benchedit::tempFile("forms", std::string("widgets") + std::to_string(kind) + ".pdf");
  benchedit::writeFile(path, widgetFile(kind));
  benchedit::Edited e(path);
  std::vector<std::unique_ptr<Annot>> annots;
  std::vector<Object> dicts(kWidgets);
  for (int i = 0; i < kWidgets; ++i) {
    // The numbers follow widgetFile, where widget i is object 100 + i. Fetching and building the
    // annotations stay outside the timed loop, which measures the drawing alone.
    e.doc->getXRef()->fetch(100 + i, 0, &dicts[(size_t)i]);
    Ref r{100 + i, 0};
    annots.push_back(std::make_unique<Annot>(e.doc, dicts[(size_t)i].getDict(), &r, 1, 1));
  }
  Dict *acroForm = e.doc->getCatalog()->getAcroForm()->getDict();
  for (auto _ : state) {
    for (int i = 0; i < kWidgets; ++i) {
      Dict *d = dicts[(size_t)i].getDict();
      // The dictionary is passed twice because widgetFile merges field and widget into one. All
      // rounds draw the same widgets through the same exporter, which is not renewed between them.
      if (!annots[(size_t)i]->generateFieldAppearance(d, d, acroForm, &e.exporter, -1)) {
        state.SkipWithError("a widget was not drawn");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * kWidgets);
  state.SetLabel(kKindNames[kind]);
}
// Both ends of DenseRange count, so this runs kinds 0 to 5; a new entry in kKinds needs a higher
// end here.
BENCHMARK(BM_WidgetsRegenerated)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The annotation and form managers bound to an edited file.
struct Managed {
  explicit Managed(const std::string &path) : e(path) {
    annots.Init(e.doc, &e.exporter);
    forms.Init(e.doc, &e.exporter);
  }
  ~Managed() {
    // Closed in the reverse order of Init, and in the destructor body, while the document and
    // exporter in e still exist.
    forms.Close();
    annots.Close();
  }
  // The order of these members matters: e is built first and destroyed last, and forms takes the
  // address of annots.
  benchedit::Edited e;
  DiDAZAnnotManager annots;
  DiDAZFormManager forms{&annots};
};

void BM_FieldsFilledAndSaved(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string path = benchedit::tempFile("forms", "fill.pdf"), out = benchedit::tempFile("forms", "filled.pdf");
  benchedit::writeFile(path, formFile(true));
  for (auto _ : state) {
    // Opening the file and closing the managers are timed along with the filling. The save goes to
    // a second file, so each round reads the same unfilled form.
    Managed m(path);
    for (int i = 0; i < kFields; ++i) {
      // The text differs from the "value i" that formFile wrote, so each call changes its field.
      // The local string keeps the pointer valid during the call.
      const std::wstring value = L"filled " + std::to_wstring(i);
      if (!m.forms.Field_SetValue(i, value.c_str())) {
        state.SkipWithError("a field was not filled");
        return;
      }
    }
    if (m.e.exporter.SaveIncremental(out.c_str(), 0) != 1) {
      state.SkipWithError("the form was not saved");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_FieldsFilledAndSaved)->Unit(benchmark::kMillisecond);

void BM_FormFlattened(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string path = benchedit::tempFile("forms", "flatten.pdf");
  const std::string bytes = formFile(true);
  for (auto _ : state) {
    state.PauseTiming();
    // Written again for each round, with the clock stopped, so that every round starts from a form
    // with all its fields.
    benchedit::writeFile(path, bytes);
    state.ResumeTiming();
    Managed m(path);
    // One call with index -1 has to deal with all 1,000 fields, so the count afterwards must be 0
    // as well as the result 1.
    if (m.forms.Field_Flatten(-1, 0, 0, 0) != 1 || m.forms.Field_GetNumFields() != 0) {
      state.SkipWithError("the form was not flattened");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kFields);
}
BENCHMARK(BM_FormFlattened)->Unit(benchmark::kMillisecond);

// A one-page file of about 100 MB: the page draws nothing, an unused stream
// carries the bulk.
std::string bigFile() {
  std::map<int, std::string> objs;
  objs[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] >>";
  // 100u << 20 is 104,857,600 bytes of data.
  objs[10] = zztest::PdfBuilder::streamBody("", std::string(100u << 20, 'x'));
  return zztest::PdfBuilder::documentWith(1, "/Bulk 10 0 R", objs);
}

void BM_SignaturePrepared(benchmark::State &state) {
  params();
  setErrorCallback(quiet, nullptr);
  const std::string source = benchedit::tempFile("forms", "big.pdf"), path = benchedit::tempFile("forms", "sign.pdf");
  const std::string bytes = bigFile();
  benchedit::writeFile(source, bytes);
  for (auto _ : state) {
    state.PauseTiming();
    // Each round signs a fresh copy; writing these 100 MB is kept out of the time.
    benchedit::writeFile(path, bytes);
    state.ResumeTiming();
    Managed m(path);
    unsigned char digest[20];
    // Only a negative result counts as failure; 0 is accepted.
    if (m.forms.Sig_AddHidden(L"Signature1", L"Bench", nullptr, nullptr, digest, 8, nullptr) < 0) {
      state.SkipWithError("the signature was not prepared");
      return;
    }
    benchmark::DoNotOptimize(digest[0]);
  }
  // Counts the input once a round, so the rate is file size over total time, not the bytes written
  // by the saves.
  state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
}
// The fixed count stops the library from adding rounds to reach its minimum time, each with
// another untimed 100 MB write.
BENCHMARK(BM_SignaturePrepared)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
