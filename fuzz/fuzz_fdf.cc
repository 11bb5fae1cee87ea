// An FDF file from memory: header, cross-reference table and trailer, the
// PDF file name and identifiers, the field tree by full name and the
// annotations with their dictionaries. Then the FDF writer writes what it
// read (with every field set again and one added), and the result is read
// again; the annotations are imported into a small document (twice,
// the second time merging by name) and exported from it again; and the
// fuzzed field values are imported into a small form through the form
// manager.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/core/Object.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/stream/Stream.h"
#include "text/WideString.h"
#include "util/GString.h"

namespace {

constexpr int maxFieldsRewritten = 50;

// A full name read (UTF-16 with its mark) as wide text.
std::wstring wideName(GString *utf16) {
  std::wstring out;
  const unsigned char *p = (const unsigned char *)utf16->getCString();
  for (int i = 2; i + 1 < utf16->getLength(); i += 2) out += (wchar_t)(p[i] << 8 | p[i + 1]);
  return out;
}

void rewrite(const uint8_t *data, size_t size, FDFDoc &fdf) {
  XZoFDFWriter w(nullptr);
  if (w.LoadDoc(data, (int)size) != 0) return;
  if (fdf.getPermanentID()) w.SetDocID(fdf.getPermanentID()->getCString());
  if (fdf.getChangingID()) w.SetInstanceID(fdf.getChangingID()->getCString());
  if (FDFFields *fields = fdf.getFields()) {
    for (int i = 0; i < fields->getNumFields() && i < maxFieldsRewritten; ++i) {
      FDFField *f = fields->getField(i);
      std::unique_ptr<wchar_t[]> value(PDFStrToWStr(static_cast<const GString *>(f->getValue())));
      w.AddField(wideName(f->getFullName()).c_str(), value.get());
    }
  }
  w.AddField(L"zz.added.", L"value");
  Object annot, v;
  annot.initDict((XRef *)nullptr);
  annot.dictSet("Subtype", v.initName("Text"));
  w.AddAnnot(&annot);
  w.SetBuffer(new XBuffer(0u, 65536u));
  if (w.Write() != 0) return;
  XBuffer *b = w.GetBuffer();
  if (!b->GetData()) return;
  FDFDoc again(zzfuzz::memStream(static_cast<const uint8_t *>(b->GetData()), b->GetLength()), nullptr);
  if (FDFFields *fields = again.getFields()) {
    for (int i = 0; i < fields->getNumFields(); ++i) fields->findField(fields->getField(i)->getFullName());
  }
}

// Two pages, a note named "n" with a pop-up on the first.
const std::string &smallDocument() {
  static const std::string file = zzfuzz::buildFile({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[5 0 R 6 0 R]>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>",
      "<</Type/Annot/Subtype/Text/Rect[10 10 30 30]/NM(n)/Popup 6 0 R>>",
      "<</Type/Annot/Subtype/Popup/Rect[40 40 90 90]/Parent 5 0 R>>",
  });
  return file;
}

void exchange(FDFDoc &fdf) {
  FDFAnnots *annots = fdf.getAnnots();
  if (!annots) return;
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  const std::string &file = smallDocument();
  XDiDAZIncrementalWriter writer(static_cast<unsigned long>(file.size()));
  if (writer.AttachPDFDoc(new PDFDoc(zzfuzz::memStream((const uint8_t *)file.data(), file.size()))) != 0) return;
  PDFExporter exporter(nullptr, &writer, 0, 1);
  DiDAZAnnotManager m;
  m.Init(writer.GetDoc(), &exporter);
  m.FDF_ImportAnnots(annots, 1, 1, 0, 1, 5, nullptr);
  m.FDF_ImportAnnots(annots, 1, 1, 1, 0, -1, nullptr);
  if (annots->getNumAnnots() > 0) m.FDF_ImportAnnot(annots->getAnnot(0), 1, 0, 0, 1);
  XZoFDFWriter out(nullptr);
  m.FDF_ExportAnnotsInPage(0, &out, 1, 1, nullptr);
  int first = 0;
  m.FDF_ExportAnnotsInPage(1, &first, 1, &out, 1, 1, nullptr);
  out.SetBuffer(new XBuffer(0u, 65536u));
  out.Write();
  m.Close();
}

// A one-page form of a text field, a check box and a list box, whose
// names FDF files commonly carry.
const std::string &smallForm() {
  static const std::string file = zzfuzz::buildFile({
      "<</Type/Catalog/Pages 2 0 R/AcroForm<</Fields[4 0 R 5 0 R 6 0 R]>>>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Annots[4 0 R 5 0 R 6 0 R]>>",
      "<</Type/Annot/Subtype/Widget/FT/Tx/T(name)/Rect[0 0 90 20]/DA(/Helv 0 Tf 0 g)>>",
      "<</Type/Annot/Subtype/Widget/FT/Btn/T(ok)/Rect[0 30 20 50]/AS/Off/AP<</N<</Yes 7 0 R/Off 7 0 R>>>>>>",
      "<</Type/Annot/Subtype/Widget/FT/Ch/T(pick)/Rect[0 60 90 120]/Opt[(a)(b)]/DA(/Helv 9 Tf 0 g)>>",
      zzfuzz::streamObj("<</Subtype/Form/BBox[0 0 20 20]>>", "0 g 0 0 20 20 re f"),
  });
  return file;
}

void importInto(FDFDoc &fdf) {
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  const std::string &file = smallForm();
  XDiDAZIncrementalWriter writer(static_cast<unsigned long>(file.size()));
  if (writer.AttachPDFDoc(new PDFDoc(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(file.data()), file.size()))) !=
      0) {
    return;
  }
  PDFExporter exporter(nullptr, &writer, 0, 1);
  DiDAZAnnotManager annots;
  annots.Init(writer.GetDoc(), &exporter);
  DiDAZFormManager forms(&annots);
  forms.Init(writer.GetDoc(), &exporter);
  forms.FDF_ImportFields(fdf.getFields());
  XZoFDFWriter out(nullptr);
  forms.FDF_ExportFields(&out);
  forms.Close();
  annots.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  FDFDoc fdf(zzfuzz::memStream(data, size), nullptr);
  if (!fdf.isOk()) return 0;
  if (FDFFields *fields = fdf.getFields()) {
    for (int i = 0; i < fields->getNumFields(); ++i) fields->findField(fields->getField(i)->getFullName());
  }
  if (FDFAnnots *annots = fdf.getAnnots()) {
    for (int i = 0; i < annots->getNumAnnots(); ++i) {
      FDFAnnot *a = annots->getAnnot(i);
      Object obj;
      a->getObject(&obj);
      if (a->getName()) annots->findAnnot(a->getName()->getCString());
      Ref r = a->getRef();
      annots->findAnnot(&r);
    }
  }
  rewrite(data, size, fdf);
  importInto(fdf);
  exchange(fdf);
  return 0;
}
