// A hostile document through the annotation and form managers: the
// annotations of its first pages read, moved, resized, recoloured, drawn
// anew, given replies and pop-ups and removed (pop-up, reply and parent
// chains may loop), given actions, images, renditions and connections, the
// annotation format upgraded; then imported from the input's own first page,
// moved between pages and boxes, reordered, exported to FDF and imported
// back, cleared from redaction areas and flattened; the fields read; the
// update written, appended to the input and the result reopened and read
// again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XZoFDFWriter.h"
#include "manager/DiDAZAnnotManager.h"
#include "manager/DiDAZFormManager.h"
#include "pdf/action/Rendition.h"
#include "pdf/annot/Annot.h"
#include "pdf/annot/Annots.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/FDFDoc.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

// Pages one visit walks. reorganise names its page numbers itself and isn't bound by this.
constexpr int maxPages = 3;
// Caps the annotations handled per page and also, in visit, the form fields, so a file with huge
// lists can't stretch a run.
constexpr int maxAnnots = 24;

// Calls the getters for the page visit has locked; n is the count that lock returned. Results are
// thrown away, since only the reading matters, and the ones returned as owned objects are deleted
// here.
void readAnnots(DiDAZAnnotManager &m, int n) {
  for (int i = 0; i < std::min(n, maxAnnots); ++i) {
    double b[4];
    m.GetRect(i, &b[0], &b[1], &b[2], &b[3], 1);
    delete m.GetContents(i);
    delete m.GetAppearanceName(i);
    m.GetReplies(i, nullptr, 0);
    m.GetIRT(i);
    m.GetColor(i, &b[0], &b[1], &b[2]);
    m.GetTextRotate(i);
    m.HasAppearance(i, "N");
    delete m.GetImageStreamFilter(i);
    m.GetImageWidth(i);
    m.GetImageBPP(i);
    m.GetImageMaskColorKey(i, nullptr, 0);
    m.GetImageMaskWidth(i);
    m.GetImageMaskRefNo(i);
    // Four entries, matching the 4 passed below. Kinds 0 to 2 are the same range editExtras writes
    // with i % 3.
    int nums[4];
    for (int kind = 0; kind < 3; ++kind) {
      m.GetConnectedAnnots(i, nums, 4, kind);
      m.GetConnectedAnnotsDuration(i, kind);
    }
  }
}

// The rendition behind annotation i's main action, changed every way.
void editRendition(DiDAZAnnotManager &m, int i) {
  LinkAction *act = m.GetAction(i, nullptr);
  if (!act || act->getKind() != actionRendition) return;
  // The cast holds only because the kind was checked just above.
  auto *ra = static_cast<LinkRendition *>(act);
  m.UpdateRenditionSubtitles(ra);
  m.SetRenditionAnimationRefNum(ra, m.GetRefNum(0), 2);
  m.SetRenditionLangSubtitleRefNum(ra, "en", m.GetRefNum(0));
  // Same language again with 0, so this call runs on what the previous one left.
  m.SetRenditionLangSubtitleRefNum(ra, "en", 0);
  const int rend = ra->getRenditionRef().num;
  Rendition *r = ra->getRendition();
  // Falls back to 0 without a rendition or a media clip; the clip calls below are still made, with
  // that 0.
  const int clip = r && r->getMediaClip() ? r->getMediaClip()->getClipRef().num : 0;
  m.ExportMediaClip(clip, "/dev/null");
  m.SetMediaClipName(clip, L"n", L"f");
  m.UpdateRenditionObj(rend, 0, L"r", 0, 1, 20, 10, 4, 1, L"t", 0.5, 0.5, 0.5, 2);
}

// Actions, images and connections of annotation i.
void editExtras(DiDAZAnnotManager &m, PDFExporter *exporter, int i) {
  editRendition(m, i);
  // Odd annotations pass "E" and even ones null, so the removal of "E" below meets both cases.
  m.SetURIAction(i, L"http://x/", i & 1 ? "E" : nullptr);
  m.SetActionRefNo(i, m.GetRefNum(0), "X");
  m.RemoveAction(i, "E");
  m.SetGoToAction(i, i, nullptr);
  m.RefreshAction(i);
  // Indexes with bit 2 set (2, 3, 6, 7) get their own image number back, the others 0.
  m.SetImageRefNo(i, i & 2 ? m.GetImageRefNo(i) : 0);
  // For i = 0 both entries are the same number, which gives a duplicate and an annotation
  // connected to itself.
  int nums[2] = {m.GetRefNum(0), m.GetRefNum(i)};
  m.SetConnectedAnnots(i, nums, 2, i % 3);
  m.SetConnectedAnnotsDuration(i, 3, 0);
  // Once per locked page, as editAnnots starts each page at 0.
  if (i == 0 && exporter) {
    const int h = exporter->StreamEncoder_CreateImageStream(2, 1, 8, 0, nullptr, nullptr, 0, 0, 0);
    unsigned char px[2] = {1, 2};
    exporter->StreamEncoder_PutData(h, px, 2);
    m.SetImage(i, h);
    const int media = exporter->StreamEncoder_Create(1);
    exporter->StreamEncoder_PutData(media, px, 2);
    m.SetRenditionAction(i, L"r", L"c", "video/mp4", L"m.mp4", media, 0, 1, "U");
  }
}

// Edits the locked page in place. The count is taken once, and the reply, pop-up and new square
// are added only after the loop.
void editAnnots(DiDAZAnnotManager &m, PDFExporter *exporter) {
  const int n = std::min(m.GetNumAnnots(), maxAnnots);
  for (int i = 0; i < n; ++i) {
    editExtras(m, exporter, i);
    m.Move(i, 3, -2);
    m.SetRect(i, 10, 10, 40 + i, 30, i & 1);
    m.SetColor(i, 0.2, 0.4, 0.6);
    m.SetTransparency(i, i & 2 ? 0 : 0.5);
    // Toggles the bit: set becomes clear and clear becomes set.
    m.SetFlags(i, m.GetFlags(i) ^ 0x4);
    m.RefreshAppearance(i, 1, 1, nullptr);
    m.SelectAppearance(i, "N0", 1);
  }
  if (m.GetNumAnnots() > 0) {
    m.AddReply(0, 0, 0, 255, 1, L"re", nullptr, -1);
    m.AddPopup(0, 0, 0, 50, 50, 1, 0);
  }
  m.Add("Square", 5, 5, 60, 60, 255, 0, 0, 0.5, L"x", nullptr, 1, -1);
  // The count is read again each time, so the middle index stays valid however many annotations a
  // removal takes; with 5 left it picks index 2.
  for (int k = 0; k < 4 && m.GetNumAnnots() > 0; ++k) m.Remove(m.GetNumAnnots() / 2, 1, 0);
}

// Round trip through memory: export, write to a buffer, parse those bytes as FDF, import the
// result. w is declared before fdf and so outlives it, which keeps the buffer alive while fdf is
// in use.
void exchange(DiDAZAnnotManager &m) {
  XZoFDFWriter w(nullptr);
  m.FDF_ExportAnnotsInPage(0, &w, 1, 1, nullptr);
  w.SetBuffer(new XBuffer(0u, 65536u));
  if (w.Write() != 0 || !w.GetBuffer()->GetData()) return;
  XBuffer *b = w.GetBuffer();
  FDFDoc fdf(zzfuzz::memStream(static_cast<const uint8_t *>(b->GetData()), b->GetLength()), nullptr);
  if (fdf.isOk() && fdf.getAnnots()) m.FDF_ImportAnnots(fdf.getAnnots(), 1, 1, 1, 0, 1, nullptr);
}

// Runs after visit's page loop, with no page locked, and takes its own lock on page 1 for the
// calls that go by index.
void reorganise(DiDAZAnnotManager &m, PDFDoc *doc, const zzfuzz::TempFile &self) {
  GString mark("zz");
  if (self.ok) {
    // A copy, because the import takes a writable char pointer and self is const.
    std::string path = self.path;
    m.ImportAnnotsFromPDFPage(1, 0, 0, 100, 80, path.data(), 1, 1, "ALL", nullptr, "DIDAZ_SCRAP_ID", &mark);
    m.ImportAnnotsFromPDFPage(1, 5, 5, 5, 5, path.data(), 2, 0, "Popup", "Link", nullptr, nullptr);
  }
  // from equals the import rectangle above. to runs from x 300 down to 200, so the target box is
  // mirrored as well as stretched.
  double from[4] = {0, 0, 100, 80}, to[4] = {300, 10, 200, 210};
  m.MoveMarkedAnnots(1, "DIDAZ_SCRAP_ID", &mark, from, to);
  Annots *list = doc->getCatalog()->getPage(1) ? doc->getCatalog()->getPage(1)->getAnnotList(nullptr, 0, 1) : nullptr;
  if (list && list->getNumAnnots() > 1) {
    // Last annotation first, then the first one, then a number taken from neither; with more than
    // two, the middle ones are left out.
    int order[3] = {list->getAnnot(list->getNumAnnots() - 1)->getRef().num, list->getAnnot(0)->getRef().num, 99999};
    m.SetTabOrder(1, order, 3);
  }
  if (m.LockAnnotsInPage(1) > 0) {
    m.FixAnnotPageRef();
    m.GetAppearanceAsXForm(0);
    m.MoveToPage(0, 2);
    // The move may have taken the page's only annotation, so the count is checked again before
    // index 0 is used.
    if (m.GetNumAnnots() > 0) m.Flatten(0, "zz", 1, 0);
  }
  m.UnlockAnnotsInPage();
  exchange(m);
  CPDFRect box{0, 0, 120, 120};
  GList boxes;
  boxes.append(&box);
  m.RemoveAnnotsWithExclusionBoxes(2, &boxes);
  m.RemoveAnnotsWithExclusionAnnots(0, nullptr);
  m.FlattenExclusionAnnotsInPage(0, nullptr, "zz", 0);
  m.FlattenPage(0, nullptr, nullptr, 0, 0);
}

// Reads each page before editing it, so the getters see the file's own data first. A negative
// count from the lock skips the page without an unlock. Without edit only the reading calls and
// the page number refresh run, and exporter may be null.
void visit(PDFDoc *doc, PDFExporter *exporter, bool edit, const zzfuzz::TempFile *self = nullptr) {
  DiDAZAnnotManager annots;
  annots.Init(doc, exporter);
  for (int page = 1; page <= std::min(doc->getNumPages(), maxPages); ++page) {
    const int n = annots.LockAnnotsInPage(page);
    if (n < 0) continue;
    readAnnots(annots, n);
    if (edit) editAnnots(annots, exporter);
    annots.UnlockAnnotsInPage();
    annots.HasAnnotsToDisplay(page, nullptr);
  }
  if (edit && self) reorganise(annots, doc, *self);
  annots.RefreshPageNo();
  if (edit) annots.UpgradeLumPDFVersion(2);
  DiDAZFormManager forms(&annots);
  forms.Init(doc, exporter);
  for (int i = 0; i < std::min(forms.Field_GetNumFields(), maxAnnots); ++i) {
    delete forms.Field_GetStringValue(i, "V");
    forms.Field_GetIntValue(i, "Ff", 0);
    if (edit) forms.Field_SetIntValue(i, "Q", 1);
  }
}

} // namespace

// Edits the input through an incremental writer, appends the written update to the input bytes,
// then reopens the whole and reads it without editing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  std::string saved;
  {
    // Given the input's length, because the update is placed directly after the input's bytes.
    XDiDAZIncrementalWriter writer(static_cast<unsigned long>(size));
    if (writer.AttachPDFDoc(new PDFDoc(zzfuzz::memStream(data, size))) != 0) return 0;
    {
      // Exporter and temporary file live in this inner block, so both are gone before the update
      // is written.
      PDFExporter exporter(nullptr, &writer, 0, 1);
      const zzfuzz::TempFile self(std::string(reinterpret_cast<const char *>(data), size));
      visit(writer.GetDoc(), &exporter, true, &self);
    }
    writer.SetBuffer(new XBuffer(0u, 65536u));
    if (writer.Write() != 0) return 0;
    XBuffer *b = writer.GetBuffer();
    saved.assign(reinterpret_cast<const char *>(data), size);
    // With no update data, saved stays the plain input and is still reopened.
    if (b->GetData()) saved.append(static_cast<const char *>(b->GetData()), b->GetLength());
  }
  PDFDoc again(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(saved.data()), saved.size()));
  if (again.isOk()) visit(&again, nullptr, false);
  return 0;
}
