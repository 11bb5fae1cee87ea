// The text writer's fonts: the default set, fonts made by name and
// collection, the face cache, preparing resources and choosing the font.
#include "diDAZWriter/PDFTextExporter.h"

#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "diDAZWriter/PDFDisplayFont.h"
#include "diDAZWriter/PDFExporter.h"
#include "fontfile/FontEncodingTables.h"
#include "fontfile/FontFileIdentifier.h"
#include "pdf/config/GlobalParams.h"
#include "pdf/font/BuiltinFontTables.h"
#include "pdf/font/GfxFont.h"
#include "util/GString.h"

namespace {

// Looked up through the same file search as an ordinary font name, so the default fonts exist only
// where that search gives a usable file.
constexpr const char *defaultEmbeddingTT = "__DEFAULT_EMBEDDING_TT__";
constexpr const char *identityH = "Identity-H";
constexpr const char *pdfDocEncodingName = "PDFDocEncoding";
// fsType bit 1: restricted licence embedding.
constexpr unsigned short fsTypeRestricted = 0x0002;
// "ABCDEF+": a subset tag.
constexpr int subsetTagLength = 7;

struct CollectionInfo {
  const char *collection;
  const char *cMapEncoding;
};
// The order here is also the order in which PrepareDisplayFonts tries the collections, and so
// their order in the font set.
const CollectionInfo collections[] = {{"Adobe-Korea1", "UniKS-UCS2-H"},
                                      {"Adobe-Japan1", "UniJIS-UCS2-H"},
                                      {"Adobe-CNS1", "UniCNS-UCS2-H"},
                                      {"Adobe-GB1", "UniGB-UCS2-H"}};

// A NULL or unlisted collection gives NULL, which callers take as having no CMap of its own. The
// result is static text and needs no freeing.
const char *cMapEncodingOf(const char *collection) {
  for (const CollectionInfo &c : collections) {
    if (collection && !strcmp(collection, c.collection)) return c.cMapEncoding;
  }
  return nullptr;
}

// NULL equals NULL.
bool sameText(const GString *a, const char *b) {
  if (!a || !b) return !a && !b;
  return !strcmp(a->getCString(), b);
}

bool inList(const char *const *list, const char *name) {
  for (; *list; ++list) {
    if (!strcmp(*list, name)) return true;
  }
  return false;
}

bool isTrueTypeKind(FontFileKind k) { return k == fontFileTrueType || k == fontFileTrueTypeCollection; }

// A NULL path counts as fontFileError, so isTrueTypeKind is false for it.
FontFileKind kindOf(GString *path) {
  return path ? FontFileIdentifier::identifyFile(path->getCString()) : fontFileError;
}

// The length is tested first so that name[6] is inside the text. "ABCDEF+Gulim" passes;
// "Abcdef+Gulim" fails on its lower-case letters.
bool hasSubsetTag(const char *name) {
  if (strlen(name) < (size_t)subsetTagLength || name[6] != '+') return false;
  for (int i = 0; i < 6; ++i) {
    if (name[i] < 'A' || name[i] > 'Z') return false;
  }
  return true;
}

} // namespace

const char *const PDFTextExporter::displayCCFontsKorean[] = {
    "Gulim",      "GulimChe",     "Dotum",       "DotumChe",      "Batang",        "BatangChe", "Gungsuh",
    "GungsuhChe", "MalgunGothic", "NanumGothic", "NanumMyeongjo", "SamsungKorean", nullptr};
const char *const PDFTextExporter::displayCCFontsJapanese[] = {"DroidSansJapanese", "MSGothic",  "MSPGothic",
                                                               "MSMincho",          "MSPMincho", nullptr};
const char *const PDFTextExporter::displayCCFontsCNS[] = {"MingLiU", "PMingLiU", nullptr};
const char *const PDFTextExporter::displayCCFontsGB[] = {"SimHei", "SimSun", nullptr};

PDFTextExporter::PDFTextExporter(PDFExporter *exporterA) : exporter(exporterA) {}

PDFTextExporter::~PDFTextExporter() {
  // Fonts first: they point at the faces.
  fonts.clear();
  // The map owns each face once, however many fonts share it. Faces go before the library, because
  // FT_Done_FreeType destroys those still open and a later FT_Done_Face would touch freed memory.
  for (auto &entry : faces) FT_Done_Face(entry.second);
  faces.clear();
  if (library) FT_Done_FreeType(library);
}

// NULL and an empty text are stored alike; GetCharCollection gives NULL for both.
void PDFTextExporter::SetCharCollection(const char *collection) { charCollection = collection ? collection : ""; }

//------------------------------------------------------------------------
// The font set
//------------------------------------------------------------------------

int PDFTextExporter::PrepareDisplayFonts() {
  // A set that holds any font counts as built, so a character collection set later adds no entry
  // here. Fonts that cannot be made are left out, so the positions vary with the files found.
  if (!fonts.empty()) return GetNumFonts();
  MakeDisplayFont(defaultEmbeddingTT, nullptr, pdfDocEncodingName);
  for (const CollectionInfo &c : collections) MakeDisplayFont(defaultEmbeddingTT, c.collection, c.cMapEncoding);
  MakeDisplayFont("Helvetica", nullptr, pdfDocEncodingName);
  if (const char *enc = cMapEncodingOf(GetCharCollection())) MakeDisplayFont(nullptr, GetCharCollection(), enc);
  // Identity-H requests that end at the same face and file give back the font already made, so the
  // calls below add no duplicates.
  MakeDisplayFont(defaultEmbeddingTT, nullptr, identityH);
  for (const CollectionInfo &c : collections) MakeDisplayFont(defaultEmbeddingTT, c.collection, identityH);
  MakeDisplayFont("Helvetica", nullptr, identityH);
  for (const CollectionInfo &c : collections) MakeDisplayFont(nullptr, c.collection, identityH);
  for (const CollectionInfo &c : collections) {
    const std::string name = std::string("__TTF__") + c.collection;
    MakeDisplayFont(name.c_str(), nullptr, identityH);
  }
  MakeDisplayFont("NanumGothic", nullptr, identityH);
  MakeDisplayFont("DroidSansFallback", nullptr, identityH);
  // Last resort when no font file could be used: the builtin needs none, so there is still
  // something to write with.
  if (fonts.empty()) MakeBuiltinDisplayFont("Helvetica", pdfDocEncodingName);
  // Worked out once, after the set is built; SelectFont takes a different route depending on it.
  hasDefaultTT = false;
  for (auto &f : fonts) hasDefaultTT |= sameText(f->GetFontName(), defaultEmbeddingTT);
  return GetNumFonts();
}

// Scans the set itself instead of reading hasDefaultTT, which is only worked out when the set is
// built.
bool PDFTextExporter::HasDefaultDisplayTT() {
  PrepareDisplayFonts();
  for (auto &f : fonts) {
    if (sameText(f->GetFontName(), defaultEmbeddingTT)) return true;
  }
  return false;
}

// The cache owns the returned face, so callers must not release it. NULL means no path, no
// FreeType, a file that does not open or a refused licence. Failures are not cached, so such a
// file is opened again on the next request.
FT_Face PDFTextExporter::LoadDisplayTrueTypeFont(const char *path, int faceIndex, int embeddableTest) {
  if (!path) return nullptr;
  // FreeType is started for the first font file, not for every document
  // opened (that would load the library at every start).
  if (!libraryTried) {
    // Set before the attempt, so a failed start is not repeated; later calls return NULL at once.
    libraryTried = true;
    if (FT_Init_FreeType(&library)) library = nullptr;
  }
  if (!library) return nullptr;
  // Index 1 of /f/a.ttc with the test gives "/f/a.ttc::1-1", without it "/f/a.ttc::1-0". The two
  // are separate faces, so a face opened without the licence test is never handed out as a tested
  // one.
  GString *key = GString::format("{0:s}::{1:d}-{2:d}", path, faceIndex, embeddableTest ? 1 : 0);
  const std::string k = key->getCString();
  delete key;
  auto it = faces.find(k);
  if (it != faces.end()) return it->second;
  FT_Face face;
  if (FT_New_Face(library, path, faceIndex, &face)) return nullptr;
  if (embeddableTest) {
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType reports a missing OS/2 table either as NULL or as version 0xffff. Without the table
    // the licence is unknown, so the face is refused.
    if (!os2 || os2->version == 0xffff || (os2->fsType & fsTypeRestricted)) {
      FT_Done_Face(face);
      return nullptr;
    }
  }
  faces[k] = face;
  return face;
}

// Finds or makes a font, which the set owns. Encodings other than "Identity-H" are matched by
// collection, encoding and name before any file search; Identity-H fonts are matched by face and
// file after it. The pointer survives growth of the set, since the vector holds unique_ptrs, but
// not removeFont.
PDFDisplayFont *PDFTextExporter::MakeDisplayFont(const char *fontName, const char *collection, const char *encoding) {
  if (!encoding || !globalParams) return nullptr;
  int faceIndex = 0;
  if (strcmp(encoding, identityH)) {
    for (auto &f : fonts) {
      if (sameText(f->GetCollection(), collection) && sameText(f->GetEncoding(), encoding) &&
          sameText(f->GetFontName(), fontName))
        return f.get();
    }
    GString *path = nullptr;
    BuiltinFont *builtin = nullptr;
    // Without a name, the collection alone decides the file.
    if (!fontName) {
      if (!collection) return nullptr;
      GString coll(collection);
      path = globalParams->findCCFontFile(&coll, &faceIndex);
    } else {
      GString name(fontName);
      path = globalParams->findFontFile(&name, &faceIndex);
      if (path) {
        // The builtin table is consulted only when findFontFile had a file; a font from the system
        // search must load through FreeType.
        builtin = getBuiltinFont(fontName);
      } else {
        SysFontType type;
        path = globalParams->findSystemFontFile(&name, &type, &faceIndex);
      }
    }
    FT_Face face = nullptr;
    if (path) {
      const FontFileKind kind = kindOf(path);
      // Without a builtin, only TrueType and CID-keyed OpenType CFF files are opened. With one,
      // Type 1 files are opened too.
      if (isTrueTypeKind(kind) || !builtin) {
        if (isTrueTypeKind(kind) || kind == fontFileOpenTypeCFFCID)
          face = LoadDisplayTrueTypeFont(path->getCString(), faceIndex, 0);
      } else if (kind == fontFileType1PFA || kind == fontFileType1PFB) {
        face = LoadDisplayTrueTypeFont(path->getCString(), faceIndex, 0);
      }
      // A TrueType file replaces the builtin, so if its face fails to load there is nothing to
      // fall back on and no font is made. With a Type 1 file the builtin stays and is enough
      // without a face.
      if (isTrueTypeKind(kind)) builtin = nullptr;
    }
    delete path;
    if (!face && !builtin) return nullptr;
    fonts.push_back(std::make_unique<PDFDisplayFont>(face, fontName, collection, encoding, nullptr, builtin));
    return fonts.back().get();
  }

  // An embedded subset needs a TrueType file.
  if (!collection && !fontName) return nullptr;
  GString *path = nullptr;
  if (!fontName) {
    GString coll(collection);
    path = globalParams->findCCFontFile(&coll, &faceIndex);
  } else {
    GString name(fontName);
    path = globalParams->findFontFile(&name, &faceIndex);
    // Dropping another kind of file here, such as a Type 1 one, lets the system search below still
    // look for a TrueType version.
    if (path && !isTrueTypeKind(kindOf(path))) {
      delete path;
      path = nullptr;
    }
    if (!path) {
      SysFontType type;
      path = globalParams->findSystemFontFile(&name, &type, &faceIndex);
      // The type is read only when a path came back, as it has no starting value.
      if (path && type != sysFontTTF && type != sysFontTTC) {
        delete path;
        path = nullptr;
      }
    }
    // For "NanumGothic" this looks up "__TTF__NanumGothic". Requests that name a collection skip
    // this step.
    if (!path && !collection) {
      GString alias("__TTF__");
      alias.append(fontName);
      path = globalParams->findFontFile(&alias, &faceIndex);
    }
  }
  // Checks the file's content for all routes, including the collection and alias searches, whose
  // results have not been checked yet.
  if (path && !isTrueTypeKind(kindOf(path))) {
    delete path;
    path = nullptr;
  }
  FT_Face face = path ? LoadDisplayTrueTypeFont(path->getCString(), faceIndex, 1) : nullptr;
  if (!face) {
    delete path;
    return nullptr;
  }
  // Two names that lead to one file share one font, which keeps the name it was first made with.
  // Different members of a collection file have different faces and stay apart. Fonts of other
  // encodings have no font file stored and do not match.
  for (auto &f : fonts) {
    if (f->GetFace() == face && sameText(f->GetFontFile(), path->getCString())) {
      delete path;
      return f.get();
    }
  }
  fonts.push_back(std::make_unique<PDFDisplayFont>(face, fontName, collection, encoding, path->getCString(), nullptr));
  delete path;
  return fonts.back().get();
}

PDFDisplayFont *PDFTextExporter::MakeBuiltinDisplayFont(const char *fontName, const char *encoding) {
  BuiltinFont *builtin = fontName ? getBuiltinFont(fontName) : nullptr;
  if (!builtin) return nullptr;
  // Only builtins based on the standard encoding get a default. Others keep a NULL encoding, which
  // PrepareBuiltinFontInternal uses to tell them from display fonts.
  if (!encoding && builtin->defaultBaseEnc == &standardEncoding) encoding = pdfDocEncodingName;
  for (auto &f : fonts) {
    // Matches on the table entry alone, so a font already made with this builtin is reused with
    // its existing encoding.
    if (f->GetBuiltin() == builtin) return f.get();
  }
  fonts.push_back(std::make_unique<PDFDisplayFont>(nullptr, fontName, nullptr, encoding, nullptr, builtin));
  return fonts.back().get();
}

PDFDisplayFont *PDFTextExporter::systemDisplayFont(const std::string &path, int faceIndex) {
  for (auto &f : fonts) {
    if (f->IsIdentityH() && sameText(f->GetFontFile(), path.c_str())) return f.get();
  }
  GString p(path.c_str());
  if (!isTrueTypeKind(kindOf(&p))) return nullptr;
  FT_Face face = LoadDisplayTrueTypeFont(path.c_str(), faceIndex, 1);
  if (!face) return nullptr;
  const char *ps = FT_Get_Postscript_Name(face);
  // FreeType gives NULL for a face without a PostScript name; the family name is next and may be
  // NULL as well, hence the fixed name at the end.
  const char *name = ps ? ps : face->family_name;
  fonts.push_back(
      std::make_unique<PDFDisplayFont>(face, name ? name : "SystemFont", nullptr, identityH, path.c_str(), nullptr));
  return fonts.back().get();
}

// Lists are matched exactly, but any name containing "Korean" or "Japanese" also counts, so
// "DroidSansKorean" gives "Adobe-Korea1". The result is static text.
const char *PDFTextExporter::GetCollectionOfKnownFont(const char *fontName) {
  if (!fontName) return nullptr;
  if (inList(displayCCFontsKorean, fontName) || strstr(fontName, "Korean")) return "Adobe-Korea1";
  if (inList(displayCCFontsJapanese, fontName) || strstr(fontName, "Japanese")) return "Adobe-Japan1";
  if (inList(displayCCFontsCNS, fontName)) return "Adobe-CNS1";
  if (inList(displayCCFontsGB, fontName)) return "Adobe-GB1";
  return nullptr;
}

int PDFTextExporter::findFont(PDFDisplayFont *font) const {
  for (size_t i = 0; i < fonts.size(); ++i) {
    if (fonts[i].get() == font) return (int)i;
  }
  return -1;
}

// The index must be valid. The selection keeps pointing at the same font: with 5 selected,
// removing 3 makes it 4, and removing 5 clears it. Other indices held by callers are not adjusted.
void PDFTextExporter::removeFont(int index) {
  if (selected == index) {
    selected = -1;
  } else if (selected > index) {
    --selected;
  }
  fonts.erase(fonts.begin() + index);
}

// A font without an encoding never passes. Modes other than 0 and 2 let every other font through.
bool PDFTextExporter::PassesEmbeddingFilter(PDFDisplayFont *font) const {
  if (!font || !font->GetEncoding()) return false;
  const bool identity = font->IsIdentityH();
  if (embedding == 0 && identity) return false;
  if (embedding == 2 && !identity) return font->GetBuiltin() && builtinAsEmbedding;
  return true;
}

//------------------------------------------------------------------------
// Resources
//------------------------------------------------------------------------

int PDFTextExporter::PrepareBuiltinFontInternal(const char *fontName, const char *encoding, const char *resName) {
  // Must come first: a builtin added to an empty set would make it look built, and the default
  // fonts would never be added.
  PrepareDisplayFonts();
  PDFDisplayFont *font = MakeBuiltinDisplayFont(fontName, encoding);
  if (!font) return -1;
  font->CreateFontObject(exporter, resName);
  const int index = findFont(font);
  if (font->GetEncoding() && font->GetEncoding()->getLength() > 0) return index;
  // Symbol and ZapfDingbats keep their resource but are no display font.
  removeFont(index);
  return -1;
}

GString *PDFTextExporter::PrepareBuiltinFont(const char *fontName, const char *encoding, const char *resName) {
  const int i = PrepareBuiltinFontInternal(fontName, encoding, resName);
  return i >= 0 ? fonts[(size_t)i]->GetResName() : nullptr;
}

// Does not build the default set itself; PrepareDisplayFont and SelectFont do that before calling.
// Mode 2 forces Identity-H even for a known collection. In mode 1 "Adobe-GB1" gives
// "UniGB-UCS2-H", and a NULL collection gives "PDFDocEncoding".
int PDFTextExporter::PrepareDisplayFontInternal(const char *collection, const char *fontName) {
  const char *encoding = embedding == 2               ? identityH
                         : cMapEncodingOf(collection) ? cMapEncodingOf(collection)
                                                      : pdfDocEncodingName;
  PDFDisplayFont *font = MakeDisplayFont(fontName, collection, encoding);
  if (!font) return -1;
  font->CreateFontObject(exporter, nullptr);
  return findFont(font);
}

GString *PDFTextExporter::PrepareDisplayFont(const char *collection, const char *fontName) {
  PrepareDisplayFonts();
  // The caller's collection wins, then the one the font name implies, then the preferred one.
  if (!collection) collection = GetCollectionOfKnownFont(fontName);
  if (!collection) collection = GetCharCollection();
  const int i = PrepareDisplayFontInternal(collection, fontName);
  return i >= 0 ? fonts[(size_t)i]->GetResName() : nullptr;
}

//------------------------------------------------------------------------
// Choice and updates
//------------------------------------------------------------------------

int PDFTextExporter::SelectFont(GfxFontDict *fontDict, const char *resName) {
  if (!resName || !*resName) {
    selected = -1;
    return selected;
  }
  PrepareDisplayFonts();
  // Cleared before the search, so every step below can take a negative value as nothing found yet.
  selected = -1;
  const char *preferred = GetCharCollection();
  if (hasDefaultTT) {
    for (size_t i = 0; i < fonts.size(); ++i) {
      PDFDisplayFont *f = fonts[i].get();
      if (!PassesEmbeddingFilter(f) || !sameText(f->GetFontName(), defaultEmbeddingTT)) continue;
      // Identity-H fonts suit any collection; others must match the preferred one. With all
      // default fonts made, mode 1 and "Adobe-Japan1", the plain and Korean entries are skipped
      // and index 2 is chosen; with no preference it is index 0.
      if (preferred && !f->IsIdentityH() && !sameText(f->GetCollection(), preferred)) continue;
      selected = (int)i;
      break;
    }
    // With a default font in the set the resource name no longer matters, and the result is -1 if
    // no default font passes.
    return selected;
  }
  const bool builtinAllowed = !(embedding == 2 && !builtinAsEmbedding);
  GString *cidCollection = nullptr;
  if (GfxFont *gfxFont = fontDict ? fontDict->lookup(resName) : nullptr) {
    GString *base = gfxFont->getName();
    if (!gfxFont->isCIDFont() && builtinAllowed && base)
      selected = PrepareBuiltinFontInternal(base->getCString(), nullptr, resName);
    // Reached when builtins are not allowed, the name is not a builtin, or the builtin has no
    // encoding and was removed again.
    if (selected < 0 && base) {
      const char *name = base->getCString();
      // The tag belongs to the embedded subset, not to the font's name: "ABCDEF+Gulim" is looked
      // up as "Gulim".
      if (gfxFont->getType() == fontCIDType2 && hasSubsetTag(name)) name += subsetTagLength;
      if (gfxFont->isCIDFont()) cidCollection = static_cast<GfxCIDFont *>(gfxFont)->getCollection();
      selected = PrepareDisplayFontInternal(cidCollection ? cidCollection->getCString() : nullptr, name);
    }
  }
  // The resource name may itself be a builtin font's name, with or without an entry in the
  // dictionary.
  if (selected < 0 && getBuiltinFont(resName)) {
    if (builtinAllowed) selected = PrepareBuiltinFontInternal(resName, nullptr, nullptr);
    if (selected < 0) selected = PrepareDisplayFontInternal(nullptr, resName);
  }
  if (selected < 0) {
    // Looks for a font already in the set under this name. The filter matters here, since one name
    // can be present both with Identity-H and with another encoding.
    for (size_t i = 0; i < fonts.size() && selected < 0; ++i) {
      if (PassesEmbeddingFilter(fonts[i].get()) && sameText(fonts[i]->GetFontName(), resName)) selected = (int)i;
    }
  }
  if (selected < 0) {
    // The document font's own collection comes first, then the one the name implies, then the
    // preferred one. "SimSun" without a dictionary entry gives "Adobe-GB1" here. If this fails
    // too, the selection stays -1.
    const char *collection = cidCollection ? cidCollection->getCString() : GetCollectionOfKnownFont(resName);
    selected = PrepareDisplayFontInternal(collection ? collection : preferred, resName);
  }
  return selected;
}

void PDFTextExporter::UpdateFonts() {
  for (auto &f : fonts) {
    // A font that is not a CID font is passed over even when marked dirty.
    if (f->IsCIDFont() && f->IsDirty()) f->UpdateDisplayCIDFont(exporter);
  }
}
