// zzpdf fonts: the fonts of every page and where their glyphs come from.

#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "Commands.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/font/GfxFont.h"

namespace zzpdf {

// Prints a table of fonts by walking each page's resources and, recursively, those of the form
// XObjects they name. listFonts does the walk and writes one row per font, taking the type from
// this name table, the encoding from encodingText and the font file from the font's own lookup.
// Two sets, created anew for each page, keep fonts and forms from being visited twice there.
const char *fontTypeName(GfxFontType t) {
  static const char *const names[] = {"unknown",    "Type1",           "Type1C",        "Type1C (OT)",
                                      "Type3",      "TrueType",        "TrueType (OT)", "CID Type0",
                                      "CID Type0C", "CID Type0C (OT)", "CID TrueType",  "CID TrueType (OT)"};
  return t >= fontUnknownType && t <= fontCIDType2OT ? names[t] : "unknown";
}

// The encoding a font dictionary names: a name, a base encoding with
// Differences, a CMap stream's name, or "builtin" when it names none.
std::string encodingText(XRef *xref, Dict *fontDict) {
  Object enc;
  fontDict->lookup("Encoding", &enc);
  // A predefined encoding or CMap given by name is returned as it stands, such as WinAnsiEncoding
  // or Identity-H.
  if (enc.isName()) return enc.getName();
  if (enc.isStream()) {
    Object name;
    if (enc.streamGetDict()->lookup("CMapName", &name)->isName()) return std::string("embedded CMap ") + name.getName();
    return "embedded CMap";
  }
  if (enc.isDict()) {
    Object base, diffs;
    // A dictionary without BaseEncoding starts from "builtin", so one with just a Differences
    // array gives "builtin + Differences".
    std::string s = enc.dictLookup("BaseEncoding", &base)->isName() ? base.getName() : "builtin";
    if (enc.dictLookup("Differences", &diffs)->isArray()) s += " + Differences";
    return s;
  }
  (void)xref;
  return "builtin";
}

// Prints the fonts of one resource dictionary and, through form XObjects,
// of the resources they use; each font once per page.
void listFonts(XRef *xref, int pageNum, Dict *res, std::set<std::pair<int, int>> *seenFonts,
               std::set<std::pair<int, int>> *seenForms, int depth) {
  // Levels 0 to 32 are listed. The limit backs up seenForms, which records just those forms that
  // are reached through a reference.
  if (!res || depth > 32) return;
  Object fontDictObj, fontDictRef;
  // The entry is read twice: unresolved for its reference and resolved for its dictionary, as the
  // font dictionary below takes both.
  res->lookupNF("Font", &fontDictRef);
  res->lookup("Font", &fontDictObj);
  if (fontDictObj.isDict()) {
    // The -1 pair is a filler; for a direct dictionary a null pointer is passed in place of
    // dictRef.
    Ref dictRef = {fontDictRef.isRef() ? fontDictRef.getRefNum() : -1,
                   fontDictRef.isRef() ? fontDictRef.getRefGen() : -1};
    GfxFontDict fonts(xref, fontDictRef.isRef() ? &dictRef : nullptr, fontDictObj.getDict());
    for (int i = 0; i < fonts.getNumFonts(); ++i) {
      GfxFont *font = fonts.getFont(i);
      Ref id = font->getRef();
      // insert reports false for a pair already in the set, so a font shared by the page and its
      // forms gives one row.
      if (!seenFonts->insert({id.num, id.gen}).second) continue;
      Object entry;
      // The font's own dictionary is fetched again by its tag, because encodingText works on the
      // raw Encoding entry.
      fontDictObj.getDict()->lookup(fonts.getTag(i), &entry);
      std::string enc = entry.isDict() ? encodingText(xref, entry.getDict()) : "?";
      std::string where;
      // Type 3 glyphs are content streams inside the PDF, so there is no font file to look for and
      // locateFont is not called.
      if (font->getType() == fontType3) {
        where = "glyph procedures";
      } else if (GfxFontLoc *loc = font->locateFont(xref, false)) {
        where = loc->locType == gfxFontLocEmbedded ? "embedded" : loc->path ? loc->path->getCString() : "?";
        // A nonzero index within the font file is added to the path, as in "fonts.ttc #2"; index 0
        // adds nothing.
        if (loc->locType != gfxFontLocEmbedded && loc->fontNum) where += " #" + std::to_string(loc->fontNum);
        // The location belongs to the caller. Its path was copied into where above, so it can be
        // deleted here.
        delete loc;
      } else {
        where = "no font file";
      }
      // Numbers from 1 to 0x7ffffe are printed, so 12 shows as 12; values outside that range show
      // as "direct".
      std::string obj = id.num > 0 && id.num < 0x7fffff ? std::to_string(id.num) : "direct";
      std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", pageNum, obj.c_str(),
                  font->getName() ? font->getName()->getCString() : "[none]", fontTypeName(font->getType()),
                  where.c_str(), enc.c_str());
    }
  }
  Object xobjs;
  if (res->lookup("XObject", &xobjs)->isDict()) {
    for (int i = 0; i < xobjs.dictGetLength(); ++i) {
      Object ref, xobj;
      xobjs.dictGetValNF(i, &ref);
      // The reference is recorded before the object is fetched, so a form that leads back to
      // itself is not entered again.
      if (ref.isRef() && !seenForms->insert({ref.getRefNum(), ref.getRefGen()}).second) continue;
      xobjs.dictGetVal(i, &xobj);
      if (!xobj.isStream()) continue;
      Dict *d = xobj.streamGetDict();
      Object subtype, formRes;
      // Images and other XObjects carry no Resources of interest here and are passed over.
      if (!d->lookup("Subtype", &subtype)->isName("Form")) continue;
      // A form without a Resources dictionary of its own ends the descent.
      if (d->lookup("Resources", &formRes)->isDict()) {
        listFonts(xref, pageNum, formRes.getDict(), seenFonts, seenForms, depth + 1);
      }
    }
  }
}

int cmdFonts(int argc, char **argv) {
  DocArgs a;
  // The shared parser accepts more than this command can use, so extra words and the raw and
  // decoded switches are refused here.
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf fonts FILE [-p PASSWORD]\n");
    return 2;
  }
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  XRef *xref = doc->getXRef();
  std::printf("page\tobject\tname\ttype\tfont file\tencoding\n");
  for (int p = 1; p <= doc->getNumPages(); ++p) {
    Page *page = doc->getCatalog()->getPage(p);
    if (!page) continue;
    // Fresh sets per page: a font used on pages 1 and 2 is listed under both.
    std::set<std::pair<int, int>> seenFonts, seenForms;
    listFonts(xref, p, page->getResourceDict(), &seenFonts, &seenForms, 0);
  }
  return 0;
}

} // namespace zzpdf
