// A hostile document through the engine object as the player drives it:
// pushed into a memory stream and opened from it, a page object opened on a
// copy of its stream, the first pages drawn as tiles through renderer
// clones twice (the second time from the page-image cache), annotations and
// fields read and edited, its pages edited (boxes, rotation, the page tree,
// an export to a stream, a punch), the links of the first pages (with the
// addresses of their text) and their actions read through every reader, a
// change saved into the stream and the document reloaded from it, its text
// searched and selected and its layers switched before the pages are drawn
// again; the labels, piece data, document information, actions, threads
// and revisions read before and after the save; the outline walked by
// cursor and by handle, edited and written as XML, the page bookmarks read
// and edited, before and after the reload; attachments and user data
// added, read and removed; then pictures, pages of itself and of a small
// file placed on it as pieces and scraps, listed, moved and deleted, saved
// and reloaded, and drawn again. The same bytes opened as FDF through an
// encoder, its fields and annotations imported and exported, and every
// kind of handle given to the calls of every other kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFacadeAnnots.h"
#include "FuzzSupport.h"
#include "Geometry/TFRect.h"
#include "diDAZWriter/PDFExporter.h"
#include "facade/DiDAZZezevoHelpers.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/action/LinkAction.h"
#include "pdf/config/GlobalParams.h"
#include "textout/TextSelection.h"
#include "util/GList.h"
#include "util/GString.h"

namespace {

constexpr double zoom = 10;
constexpr int tile = 32;
// Pages larger than this at the zoom are left out: the work stays bounded.
constexpr int maxSide = 400;

struct Budget {
  long polls = 0;
  static int check(void *data) { return ++static_cast<Budget *>(data)->polls > 20000; }
};

void drawTiles(DiDAZZezevo_lib &lib) {
  std::vector<unsigned char> buf((size_t)tile * tile * 3);
  for (int page = 1; page <= std::min(lib.GetNumPages(), 2); ++page) {
    int w = lib.GetZoomedPageWidth(page, zoom), h = lib.GetZoomedPageHeight(page, zoom);
    if (w > maxSide || h > maxSide) continue;
    for (int y = 0; y < h; y += tile) {
      for (int x = 0; x < w; x += tile) {
        int id = lib.MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 0, 0);
        if (id <= 0) continue;
        int tw = std::min(tile, w - x), th = std::min(tile, h - y);
        Budget budget;
        lib.RenderPageSlice(page, zoom, x, y, tw, th, buf.data(), tw * 3, 1, 0, Budget::check, &budget, 0, id);
        lib.RemoveRendererClone(id);
      }
    }
  }
}

// Items visited by one walk: a wide outline stays a bounded amount of work.
constexpr int maxItems = 2000;

void walkOutline(DiDAZZezevo_lib &lib) {
  lib.Outline_Root();
  for (int depth = 0; depth < 50 && lib.Outline_Count() > 0; ++depth) {
    lib.Outline_Title(-1);
    lib.Outline_GetType(99);
    lib.Outline_IsOpen(0);
    lib.ReleaseActionHandle(lib.Outline_GetActionHandle(0));
    if (!lib.Outline_Descend(depth)) break;
  }
  lib.Outline_Ascend();
  std::vector<int> pending{lib.OutlineItem_GetRootHandle()}, items;
  while (!pending.empty() && (int)items.size() < maxItems) {
    const int h = pending.back();
    pending.pop_back();
    items.push_back(h);
    lib.OutlineItem_GetTitle(h);
    lib.OutlineItem_StartsOpen(h);
    lib.OutlineItem_GetActionHandle(h);
    const int n = lib.OutlineItem_GetNumChildren(h);
    for (int i = 0; i < n && (int)pending.size() < maxItems; ++i)
      pending.push_back(lib.OutlineItem_GetChildHandle(h, i));
  }
  delete IOS_PDFZezevo_getOutlineXML(&lib);
  const int root = lib.OutlineItem_GetRootHandle();
  const int last = items.back(), first = items.size() > 1 ? items[1] : root;
  lib.OutlineItem_Open(first);
  lib.OutlineItem_AddGoTo(first, 1, L"fuzz", 2);
  lib.OutlineItem_Move(last, root, 3);
  lib.OutlineItem_Move(first, last, 0);
  lib.OutlineItem_SetTitle(last, L"\u00e9");
  lib.OutlineItem_Remove(first);
  delete IOS_PDFZezevo_getOutlineXML(&lib);
}

void editBookmarks(DiDAZZezevo_lib &lib) {
  for (int i = 0; i < std::min(lib.Bookmark_GetNumBookmarks(), 50); ++i) {
    double r, g, b;
    lib.Bookmark_GetColor(i, &r, &g, &b);
    lib.Bookmark_GetPageNo(i);
    lib.Bookmark_GetTitle(i);
  }
  lib.Bookmark_FindByPageNo(1);
  lib.Bookmark_Add(0, L"fuzz", -1, 0, 0);
  lib.Bookmark_Add(2, nullptr, 0, 0.5, 1);
  lib.Bookmark_SetTitle(0, L"t");
  lib.Bookmark_SetColor(0, 0, 1, 0);
  lib.Bookmark_Remove(1);
  lib.RefreshPages();
}

// The page operations the player runs, each with its refresh after, under
// a view crop that must follow the pages.
void editPages(DiDAZZezevo_lib &lib) {
  lib.SetCrop(2, 0, 0, 100, 100);
  lib.SetPageRotate(1, 450);
  lib.SetPageCropBox(1, 10, 10, 300, 400);
  lib.SetPageMediaBox(2, 0, 0, 200, 300);
  lib.InsertEmptyPage(0, "InsertedPage", 0);
  lib.CheckPageTag(1, "InsertedPage");
  lib.MovePage(1, 3, 0);
  lib.DuplicatePage(2, 0, 0);
  lib.RemovePage(1, 0);
  GList ranges;
  ranges.append((void *)(intptr_t)1);
  ranges.append((void *)(intptr_t)2);
  const int handle = lib.ExportPages(&ranges, nullptr, 1, 1);
  if (handle > 0) lib.Stream_Delete(handle);
  CPDFRect box{50, 50, 250, 250};
  GList boxes;
  boxes.append(&box);
  lib.PunchPageWithBoxes(1, &boxes, 0, 0, 0, 1, 0, 0, 0);
  lib.PunchPageWithExclusionAnnots(1, nullptr, 1, 0, 0);
  lib.IsCrop(2);
  lib.IsPageCropped(2);
  lib.ReleaseCrop(0);
}

// Every reader on one action and, two levels down, on its next actions;
// its media streams read in part under their fixed handles.
void readAction(DiDAZZezevo_lib &lib, LinkAction *a, int depth) {
  double d[4];
  lib.Link_GetType(a);
  lib.Link_GetDestPage(a);
  lib.Link_GetDestURI(a);
  lib.Link_HasStream(a);
  lib.Link_GetContentType(a);
  lib.Link_GetFileDesc(a);
  lib.Link_GetFileCreationDate(a);
  lib.Link_GetFileModDate(a);
  lib.Link_GetFileSize(a);
  lib.Link_GetMediaFile(a);
  lib.Link_GetScreenRect(a, d, d + 1, d + 2, d + 3);
  lib.Link_GetScreenRef(a);
  lib.Link_GetScreenMode(a);
  lib.Link_GetScreenColor(a, d, d + 1, d + 2);
  lib.Link_GetMediaSection(a, d, d + 1);
  lib.Link_GetRenditionName(a);
  lib.Link_GetRenditionRef(a);
  lib.Link_GetRenditionOP(a);
  lib.Link_GetRenditionWinPos(a);
  lib.Link_GetRenditionWinWidth(a);
  lib.Link_GetRenditionWinHeight(a);
  lib.Link_GetRenditionWinTitleBar(a);
  lib.Link_GetRenditionWinRef(a);
  lib.Link_GetRenditionWinResize(a);
  lib.Link_GetRenditionWinTitle(a);
  lib.Link_GetRenditionWinUC(a);
  lib.Link_HasRenditionController(a);
  lib.Link_GetRenditionRepeatCount(a);
  lib.Link_GetMediaClipName(a);
  lib.Link_GetMediaClipRef(a);
  for (int i = 0; i < std::min(lib.Link_GetNumRenditionSubtitles(a), 8); ++i) lib.Link_GetRenditionSubtitle(a, i);
  lib.Link_GetRenditionSubtitles(a);
  for (int k = 0; k < 3; ++k) lib.Link_GetRenditionAnimationRefNum(a, k);
  std::vector<unsigned char> buf(4096);
  for (int i = 0; i < std::min(lib.Link_GetNumRenditionLangSubtitles(a), 4); ++i) {
    GString *lang = lib.Link_GetRenditionLangSubtitleLang(a, i);
    if (!lang) continue;
    lib.Link_GetRenditionLangSubtitleRefNum(a, lang->getCString());
    if (lib.Link_LockRenditionLangSubtitleStream(a, lang->getCString()) == 997) {
      lib.Stream_GetData(997, buf.data(), (int)buf.size());
      lib.Link_UnlockStream(997);
    }
    delete lang;
  }
  if (lib.Link_LockStream(a) == 998) {
    for (int i = 0; i < 16 && lib.Stream_GetData(998, buf.data(), (int)buf.size()) > 0; ++i) {
    }
    lib.Link_UnlockStream(998);
  }
  lib.Link_GetDestArticleRef(a);
  lib.Link_GetDestBeadRef(a);
  lib.Link_GetActionScript(a);
  lib.Link_GetActionScriptDestRef(a);
  lib.Link_GetJavaScript(a);
  lib.Link_GetActionRefNo(a);
  lib.Link_HideGetHide(a);
  lib.Link_SubmitFormGetFlags(a);
  lib.Link_ResetFormGetFlags(a);
  for (int i = 0; i < std::min(lib.Link_GetNumTargets(a), 8); ++i) {
    lib.Link_GetTargetName(a, i);
    lib.Link_GetTargetRefNo(a, i);
  }
  lib.Link_SetOCGState(a);
  const int next = std::min(lib.Link_GetNextCount(a), 4);
  for (int i = 0; i < next && depth < 2; ++i) {
    const int h = lib.Link_GetNextHandle(a, i);
    readAction(lib, lib.MapActionHandle(h), depth + 1);
    lib.ReleaseActionHandle(h);
  }
}

void readLinks(DiDAZZezevo_lib &lib) {
  for (int page = 1; page <= std::min(lib.GetNumPages(), 2); ++page) {
    const int n = lib.Link_LockLinksInPage(page, 1);
    for (int i = 0; i < std::min(n, 16); ++i) {
      double d[4];
      lib.Link_GetRect(i, d, d + 1, d + 2, d + 3);
      lib.Link_GetRefNo(i);
      const int h = lib.GetActionHandle(lib.Link_GetAction(i), false);
      readAction(lib, lib.Link_GetAction(h), 0);
    }
    lib.Link_UnlockLinksInPage();
  }
  readAction(lib, nullptr, 0);
}

// Calls that only read or refuse, on any handle.
void readAnyHandle(DiDAZZezevo_lib &lib, int h) {
  unsigned char buf[64];
  lib.Stream_GetLength(h);
  lib.Stream_GetData(h, buf, (int)sizeof buf);
  delete lib.Stream_GetStringValue(h, "F");
  delete lib.Stream_GetNameValue(h, "Filter");
  lib.FDF_GetPDFName(h);
  lib.FDF_GetDocID(h);
  lib.FDF_GetInstanceID(h);
  lib.FDF_GetAnnots(h);
  lib.FDF_GetFields(h);
  lib.FDF_ExportField(h, L"fuzz.field", L"value");
}

// Calls that consume or free a handle of their own kind, given one of
// another kind: each must leave it alone.
void misuseHandle(DiDAZZezevo_lib &lib, int h, bool stream, bool encoder, bool fdf, bool writer) {
  unsigned char byte = 0;
  if (!encoder) {
    lib.StreamEncoder_PutData(h, &byte, 1);
    lib.StreamEncoder_SetNameValue(h, "K", "N");
    lib.StreamEncoder_SetStringValue(h, "K", new GString("v"));
    lib.StreamEncoder_Delete(h);
    lib.FDF_OpenStream(h);
  }
  if (!stream) lib.Stream_Delete(h);
  if (!fdf) {
    lib.FDF_ImportFields(h);
    lib.FDF_ImportAnnots(h, 1, 1, 0, 0, 0, nullptr);
    lib.FDF_Close(h);
  }
  if (!writer) {
    lib.FDF_ExportFields(h);
    lib.FDF_ExportAnnotsInPage(h, 1, nullptr, 0, 1, 1, nullptr);
    lib.FDF_Save(h, nullptr);
    lib.FDF_FreeWriter(h);
  }
}

// The input as FDF through an encoder; its data imported into the open
// document (when there is one) and exported again.
void fdfAndHandles(DiDAZZezevo_lib &lib, const uint8_t *data, size_t size) {
  const int enc = lib.StreamEncoder_Create((int)(size & 1), 0);
  lib.StreamEncoder_PutData(enc, const_cast<unsigned char *>(data), (int)size);
  const int fdf = lib.FDF_OpenStream(enc);
  if (fdf) {
    lib.FDF_ImportFields(fdf);
    lib.FDF_ImportAnnots(fdf, 1, 1, size & 2 ? 1 : 0, 1, 0, nullptr);
  }
  const int writer = lib.FDF_CreateWriter(L"fuzz.pdf", "0a1b", nullptr);
  lib.FDF_ExportFields(writer);
  lib.FDF_ExportAnnotsInPage(writer, 1, nullptr, 0, 1, 1, nullptr);
  const int saved = lib.FDF_Save(writer, nullptr);
  const int encoder = lib.StreamEncoder_Create(1, 0);
  const int image = lib.StreamEncoder_CreateImageStream(2, 2, 8, 0, nullptr, nullptr, 0, 0, 1);

  const int handles[] = {fdf, writer, saved, encoder, image, enc, 999, 998, 997, 5, 0, -1, 4242};
  for (int h : handles) readAnyHandle(lib, h);
  for (int h : handles) {
    misuseHandle(lib, h, h == saved, h == encoder || h == image, h == fdf, h == writer);
  }
  // The fixed handle: only its holder's unlock releases it.
  if (lib.LockDocStream() == 999) {
    unsigned char head[16];
    lib.Stream_GetData(999, head, (int)sizeof head);
    lib.UnlockDocStream(5);
    lib.UnlockDocStream(999);
  }

  lib.FDF_Close(fdf);
  lib.FDF_FreeWriter(writer);
  lib.Stream_Delete(saved);
  lib.StreamEncoder_Delete(encoder);
  // The image encoder is left for Close or the engine's end to destroy.
}

// What the player reads around the pages: labels, piece values, the
// document information and actions, threads and the revision list.
void walkDocument(DiDAZZezevo_lib &lib) {
  const int pages = std::min(lib.GetNumPages(), 8);
  wchar_t label[64];
  for (int page = 0; page <= pages + 1 && lib.HasPageLabel(); ++page) {
    lib.GetPageLabel(page, nullptr, 0);
    if (lib.GetPageLabel(page, label, 64) >= 0) lib.GetPageNoByLabel(label);
  }
  int out[4];
  for (int page = 0; page <= std::min(pages, 2); ++page) {
    for (const char *category : {"diDAZZezevo_Update", "diDAZPlayer", "App"}) {
      for (const char *key : {"Private", "lumPDF.Version", "value"}) {
        lib.PagePiece_GetValueType(page, category, key);
        delete lib.PagePiece_GetStringValue(page, category, key);
        delete lib.PagePiece_GetNameValue(page, category, key);
        lib.PagePiece_GetRealValue(page, category, key, 0);
        lib.PagePiece_GetBooleanValue(page, category, key);
        lib.PagePiece_GetRefArrayValue(page, category, key, out, 4);
        lib.PagePiece_GetIntArrayValue(page, category, key, out, 4);
      }
    }
    lib.PageThumb_GetRef(page);
  }
  // The page weight the page view reads before its first image.
  for (int page = 0; page <= pages + 1; ++page) {
    long long content = 0, pixels = 0;
    lib.GetPageWeight(page, content, pixels);
  }
  delete lib.LookupDocInfo("Title");
  delete[] lib.LookupIDInTrailer(0);
  delete[] lib.LookupIDInTrailer(1);
  delete lib.LookupNameTypeViewerPreference("Direction");
  delete lib.LookupPageLayout();
  delete lib.LookupPageMode();
  for (int i = 0; i < std::min(lib.GetDocumentJSActionNum(), 4); ++i) {
    lib.ReleaseActionHandle(lib.GetDocumentJSActionHandle(i));
  }
  lib.ReleaseActionHandle(lib.GetDocumentActionHandle(nullptr));
  lib.ReleaseActionHandle(lib.GetDocumentActionHandle("WC"));
  lib.ReleaseActionHandle(lib.GetPageActionHandle(1, "O"));
  for (int t = 0; t < std::min(lib.Article_GetNumArticles(), 4); ++t) {
    double r[4];
    for (int b = -1; b <= std::min(lib.Article_GetNumBeadsInArticle(t), 4); ++b) {
      lib.Article_FindBead(t, lib.Article_GetRefNum(t, b));
      lib.Article_GetRect(t, b, &r[0], &r[1], &r[2], &r[3]);
      lib.Article_GetPage(t, b);
    }
    delete lib.Article_GetInfo(t, "Title");
  }
  for (int i = 0; i < lib.GetRevisionList(); ++i) {
    lib.Revision_GetRevisionNumber(i);
    lib.Revision_GetModDate(i);
    lib.Revision_GetDocLength(i);
  }
}

// Attachments and user data read, added, replaced and removed.
void attachAndStore(DiDAZZezevo_lib &lib) {
  unsigned char bytes[] = "fuzzed attachment";
  const int count = std::min(lib.Attachment_GetCount(), 8);
  for (int i = 0; i < count; ++i) {
    delete lib.Attachment_GetName(i);
    delete lib.Attachment_GetFileName(i);
    delete lib.Attachment_GetType(i);
    lib.Attachment_GetSize(i);
    lib.Stream_Delete(lib.Attachment_GetData(i));
  }
  lib.Attachment_Find(L"a", nullptr, nullptr);
  // Keys before, among and after the file's, made ones, and a repeat: the
  // tree's own order or its lack decides how each finds its place.
  for (const wchar_t *key : {L"a", L"", L"a", L"\x00e9", L"Untitled 2", L"~", L""}) {
    const int h = lib.Attachment_CreateStreamEncoder(17, "text/plain", "D:2024", "", 1);
    lib.StreamEncoder_PutData(h, bytes, 17);
    lib.Attachment_Put(key, "a.txt", L"a.txt", L"fuzz", h);
  }
  lib.Stream_Delete(lib.Attachment_Get(L"a", nullptr, nullptr));
  lib.Attachment_PutRefNum(L"b", "b.txt", nullptr, nullptr, lib.Attachment_GetDataRefNum(0));
  lib.Attachment_Delete(L"a", nullptr, nullptr);
  lib.Attachment_DeleteData(0);
  lib.Attachment_PutRefNum(L"", "c.txt", nullptr, nullptr, lib.Attachment_GetDataRefNum(0));
  for (const char *category : {"eBook", "Fuzz"}) {
    for (int i = 0; i < std::min(lib.UserData_GetCount(category), 4); ++i) {
      delete lib.UserData_GetName(category, i);
      lib.Stream_Delete(lib.UserData_GetData(category, i));
    }
    lib.Stream_Delete(lib.UserData_Get(category, nullptr));
    for (int encrypt = 0; encrypt <= 1; ++encrypt) {
      const int h = lib.UserData_CreateStreamEncoder(encrypt, encrypt);
      lib.StreamEncoder_PutData(h, bytes, 17);
      lib.UserData_Put(category, encrypt ? "t" : nullptr, h);
    }
    lib.Stream_Delete(lib.UserData_Get(category, "t"));
  }
}

// Values of every kind written into the document's piece data, one removed.
void editPieces(DiDAZZezevo_lib &lib) {
  const int refs[] = {1, 2};
  lib.PagePiece_SetIntValue(1, "Fuzz", "int", 3);
  lib.PagePiece_SetStringValue(0, "Fuzz", "text", L"\x65e5");
  lib.PagePiece_SetRefArrayValue(1, "Fuzz", "refs", refs, 2);
  lib.PagePiece_RemoveValue(1, "Fuzz", "int");
  lib.SetPageLayout("TwoColumnLeft");
}

// Text of the first pages searched, selected and hit with carets.
void useText(DiDAZZezevo_lib &lib) {
  for (int page = 1; page <= std::min(lib.GetNumPages(), 2); ++page) {
    delete lib.FindTextInPage(page, L"the", false, false, 0, true, false, true, false);
    lib.FastFindTextInPage(page, L"a b", true, true, 1, false, true);
    delete lib.SelectTextInPage(page, -1, -1, 0);
    delete lib.SelectTextInRange(page, GPoint{0, 0}, GPoint{3, 2}, true);
    GPoint caret, first, last;
    CPDFRect box;
    lib.FindCaretPos(page, zoom, GPoint{20, 20}, &caret, &box);
    lib.GetCaretBox(page, GPoint{1, 1}, &box);
    lib.OffsetCaretPos(page, &caret, 5);
    lib.GetLineCaretPos(page, 1, &first, &last);
    delete lib.GetTextInPageAsXML(page, -1);
    if (GList *urls = lib.ExtractURILinksFromTextInPage(page, nullptr)) {
      for (int i = 0; i < urls->getLength(); ++i) delete static_cast<CTextSelection *>(urls->get(i));
      delete urls;
    }
  }
}

// Layers of the panel switched off and on, then all, then back to the
// first context; the walk stops after a budget of nodes.
void switchLayers(DiDAZZezevo_lib &lib) {
  std::vector<int> nodes;
  if (int root = lib.OCD_GetRoot()) nodes.push_back(root);
  for (size_t i = 0; i < nodes.size() && nodes.size() < 200; ++i) {
    for (int k = 0; k < lib.OCD_GetNumChildren(nodes[i]) && nodes.size() < 200; ++k) {
      nodes.push_back(lib.OCD_GetChild(nodes[i], k));
    }
    if (int layer = lib.OCD_GetOCG(nodes[i])) {
      lib.OCG_SetState(layer, !lib.OCG_GetState(layer));
      lib.OCD_GetName(nodes[i]);
      lib.OCG_GetName(layer);
    }
  }
  lib.OCG_SetAllState(0);
  lib.OCG_SetAutoState("View");
  lib.OCG_SetStateContext(1);
  lib.OCG_SetAllStateToDefault();
}

// A finished encoder of a 2 x 2 image, with a soft mask when sMask > 0.
int imageEncoder(DiDAZZezevo_lib &lib, int bpp, int sMask) {
  const int handle = lib.StreamEncoder_CreateImageStream(2, 2, bpp, 0, nullptr, nullptr, 0, sMask, 0);
  unsigned char row[6] = {255, 0, 0, 0, 0, 255};
  for (int y = 0; handle && y < 2; ++y) lib.StreamEncoder_PutData(handle, row, bpp == 24 ? 6 : 2);
  return handle;
}

// Frees a list of GString.
void freeNames(GList *names) {
  for (int i = 0; names && i < names->getLength(); ++i) delete static_cast<GString *>(names->get(i));
  delete names;
}

// A page with a square and a text field, pasted as a scrap.
const char *const scrapSource =
    "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Annots [5 0 R 6 0 R] >>\nendobj\n"
    "5 0 obj\n<< /Type /Annot /Subtype /Square /Rect [20 30 60 90] /F 4 >>\nendobj\n"
    "6 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Tx /T (f) /Rect [100 200 180 220] >>\nendobj\n"
    "trailer\n<< /Root 1 0 R >>\n%%EOF\n";

// Pictures and forms placed as pieces on the first page, scraps of the
// document itself and of a small file, all read back, moved and removed.
void placePieces(DiDAZZezevo_lib &lib, const std::string &self) {
  if (lib.GetNumPages() < 1) return;
  const int last = std::min(lib.GetNumPages(), 2);
  const int mask = lib.AppendAlphaImage(imageEncoder(lib, 8, 0), 0);
  lib.AppendImage(imageEncoder(lib, 24, mask), 1, 0, 0, 0, 0, "FuzzPic", 0);
  const int image = lib.CreateImageObj(imageEncoder(lib, 24, 0), "FuzzPic");
  lib.AppendXFormRotated(image, last, 10, 10, 60, 40, 90, 1, "FuzzPic", 0);
  int w, h, bpp;
  lib.Image_GetSize(image, &w, &h, &bpp);
  delete lib.Image_GetFilters(image);
  const int form = lib.GetPageAsXForm(last, "FuzzForm");
  lib.AppendXForm(form, 1, 100, 100, 200, 200, "FuzzForm", 0);
  lib.AppendXForm(form, 1, 100, 100, 200, 200, "FuzzForm", 1);
  lib.AppendXForm(lib.CreateWrapperXForm(form, 0.5, "Multiply", nullptr, "FuzzForm", 0), 1, 0, 0, 50, 50, "FuzzForm",
                  0);
  double fw, fh;
  lib.XForm_GetSize(form, &fw, &fh);
  freeNames(lib.GetMarkedContentsFromPage(1, "FuzzPic", nullptr));
  lib.DeleteMarkedContentFromPage(1, "FuzzPic", nullptr, nullptr);
  zzfuzz::TempFile source(scrapSource);
  GString id("fuzz");
  for (const std::string &path : {self, source.path}) {
    lib.Scrap_ImportPDFPage(path.c_str(), 1, 1, 300, 300, 400, 450, &id);
  }
  GList *tags = lib.Scrap_GetTagsFromPage(1);
  for (int i = 0; tags && i < tags->getLength() && i < 8; ++i) {
    const char *tag = static_cast<GString *>(tags->get(i))->getCString();
    double b[4];
    lib.Scrap_GetBBox(1, tag, &b[0], &b[1], &b[2], &b[3]);
    lib.Scrap_SetBBox(1, tag, 10, 10, 110, 60);
    if (i % 2) lib.Scrap_Delete(1, tag);
  }
  freeNames(tags);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  if (!globalParams) globalParams = new GlobalParams("/dev/null");
  if (size > (1u << 20)) return 0;
  DiDAZZezevo_lib main(nullptr, nullptr, nullptr);
  main.StreamCreate(8, true, 0, 0);
  main.StreamPutData(data, (int)size, -1);
  const bool opened = main.OpenStream("", "", nullptr, nullptr, 24, true, 0, 0);
  fdfAndHandles(main, data, size);
  if (!opened) return 0;
  readLinks(main);
  {
    DiDAZZezevo_lib pages(nullptr, nullptr, nullptr);
    if (pages.OpenStreamCopy(&main, "", 24, true)) {
      drawTiles(pages);
      drawTiles(pages);
    }
  }
  walkDocument(main);
  walkOutline(main);
  editBookmarks(main);
  {
    // Where the exported annotations go; removed afterwards.
    zzfuzz::TempFile exported("");
    zzfuzz::editAnnotsAndFields(main, exported.path);
  }
  main.LockDoc();
  GString title("fuzz");
  main.GetExporter()->SetDocInfo("Title", &title);
  main.UnlockDoc();
  editPieces(main);
  attachAndStore(main);
  editPages(main);
  drawTiles(main);
  main.Reload(1, 1);
  // Reloading read the revision list again, the new record at its head.
  walkDocument(main);
  useText(main);
  switchLayers(main);
  drawTiles(main);
  walkOutline(main);
  zzfuzz::TempFile self(std::string(reinterpret_cast<const char *>(data), size));
  if (self.ok) placePieces(main, self.path);
  main.Reload(1, 1);
  drawTiles(main);
  return 0;
}
