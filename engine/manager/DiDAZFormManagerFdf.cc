// Field values exchanged with FDF files by full name, and the fields that
// make up a quiz: found by name prefix and by question fields lying on the
// test's area.
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>

#include "diDAZWriter/XZoFDFWriter.h"
#include "manager/DiDAZAnnotManagerInternal.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/annot/Annot.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/form/Fields.h"
#include "text/WideString.h"

using namespace annotmgr;

namespace {

// Names of the system's own quiz fields.
const char quizPrefix[] = "ZAZIZEZEZ_";
// Compared with the UTF-8 form of full field names; only fields starting with it are tested
// against a test's area.
const char questionPrefix[] = "REROVERIZ_OD_";
const wchar_t areaSuffix[] = L".AREA";

// Goes by way of wide characters. Null, empty or unconvertible text gives an empty string, so
// callers can compare without a null test.
std::string utf8Of(const GString *pdfText) {
  if (!pdfText || pdfText->getLength() == 0) return "";
  std::unique_ptr<wchar_t[]> w(PDFStrToWStr(pdfText));
  std::unique_ptr<GString> u(w ? WStrToUTF8Str(w.get()) : nullptr);
  return u ? std::string(u->getCString(), (size_t)u->getLength()) : "";
}

// A string shorter than the prefix does not match, while an empty prefix matches everything.
bool startsWith(const std::string &s, const std::string &prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Both must be on the same page. Edges count as contact: x ranges 10 to 20 and 20 to 30 touch.
bool touches(const Annot *a, const Annot *w) {
  return a->getPageNum() == w->getPageNum() && w->getXMin() <= a->getXMax() && a->getXMin() <= w->getXMax() &&
         w->getYMin() <= a->getYMax() && a->getYMin() <= w->getYMax();
}

} // namespace

int DiDAZFormManager::FDF_ImportFields(FDFFields *list) {
  if (!list || !fields) return 0;
  int found = 0;
  for (int e = 0; e < list->getNumFields(); ++e) {
    FDFField *entry = list->getField(e);
    if (!entry->getFullName()) continue;
    const int i = fields->findField(entry->getFullName());
    if (i < 0) continue;
    // An entry without a value empties the field. Entries without a name, or naming no field here,
    // were skipped above and are not counted.
    std::unique_ptr<wchar_t[]> value(entry->getValue() ? PDFStrToWStr(static_cast<const GString *>(entry->getValue()))
                                                       : nullptr);
    Field_SetValue(i, value ? value.get() : L"");
    ++found;
  }
  return found;
}

int DiDAZFormManager::FDF_ExportFields(XZoFDFWriter *fdf) {
  if (!fdf || !fields) return 0;
  DocLock lock(doc);
  int added = 0;
  for (int i = 0; i < fields->getNumFields(); ++i) {
    Field *f = fields->getField(i);
    Object d;
    if (!doc->getXRef()->fetch(f->getRef().num, f->getRef().gen, &d)->isDict()) continue;
    std::unique_ptr<GString> v(f->getValue(d.getDict()));
    std::unique_ptr<wchar_t[]> name(PDFStrToWStr(static_cast<const GString *>(f->getName())));
    // Button values are names: their bytes are the text.
    std::unique_ptr<wchar_t[]> value;
    if (v && f->isType("Btn")) {
      value.reset(UTF8StrToWStr(v->getCString()));
    } else if (v) {
      value.reset(PDFStrToWStr(static_cast<const GString *>(v.get())));
    }
    // Only the fields the writer accepts are counted; a missing name or value is passed as empty
    // text.
    if (fdf->AddField(name ? name.get() : L"", value ? value.get() : L"")) ++added;
  }
  return added;
}

// Lists the questions on the area first, then the fields with the name prefix. The result is the
// full count and may exceed max: with 12 matches and max 10, ten are stored and 12 returned. A
// null out just counts.
int DiDAZFormManager::Field_GetFieldsInTest(const wchar_t *testName, int *out, int max) {
  if (!fields || !annotManager) return 0;
  std::unordered_set<int> found;
  int count = 0;
  // Remembering each index keeps a field from being listed twice, for example when it lies on two
  // area widgets or also has the prefix.
  auto take = [&](int j) {
    found.insert(j);
    if (out && count < max) out[count] = j;
    ++count;
  };
  const bool named = testName && *testName;
  std::string prefix = quizPrefix;
  int area = -1;
  if (named) {
    std::unique_ptr<GString> p(WStrToUTF8Str(testName));
    prefix.assign(p->getCString(), (size_t)p->getLength());
    std::wstring areaName = std::wstring(testName) + areaSuffix;
    // The test "Quiz1" has its area in the field "Quiz1.AREA". Without a test name no area is
    // looked for and the system prefix is used.
    area = Field_Find(areaName.c_str());
  }
  if (area >= 0) {
    Field *af = fields->getField(area);
    for (int a = 0; a < af->getNumAnnots(); ++a) {
      for (int j = 0; j < fields->getNumFields(); ++j) {
        Field *fj = fields->getField(j);
        if (j == area || found.count(j) || !startsWith(utf8Of(fj->getName()), questionPrefix)) continue;
        for (int w = 0; w < fj->getNumAnnots(); ++w) {
          if (touches(af->getAnnot(a), fj->getAnnot(w))) {
            take(j);
            // One touching widget is enough to take the field, so its remaining widgets need no
            // test.
            break;
          }
        }
      }
    }
  }
  for (int j = 0; j < fields->getNumFields(); ++j) {
    if (j == area || found.count(j)) continue;
    if (startsWith(utf8Of(fields->getField(j)->getName()), prefix)) take(j);
  }
  return count;
}
