// The configuration reader of the global parameters: line syntax, keys,
// key bindings and their messages.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "pdf/config/GlobalParams.h"
#include "pdf/font/NameToCharCode.h"
#include "util/CharClass.h"
#include "util/Error.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gfile.h"
#include "util/gmem.h"

namespace {

// Nested includes; loops are caught before this, it only bounds the depth.
constexpr int maxIncludeDepth = 32;

// The cast is unchecked, so this may be used only on lists whose elements are GString pointers,
// and the handlers test the token count before they ask for an index.
GString *tok(GList *tokens, int i) { return static_cast<GString *>(tokens->get(i)); }

// Splits a configuration line into tokens; quoted tokens keep blanks.
GList *tokenize(const char *buf) {
  // The caller owns the returned list and the strings in it, and gives both back through
  // deleteTokens. A blank line yields an empty list, not null.
  GList *tokens = new GList();
  const char *p = buf;
  while (*p) {
    if (isTextSpace(*p)) {
      ++p;
    } else if (*p == '"' || *p == '\'') {
      // A quote is special only at the start of a token and there is no escape character: a"b c"
      // splits into a"b and c", while "b c" stays one token. The other kind of quote may stand
      // inside, so '"x"' gives "x" with its double quotes kept.
      char quote = *p++;
      const char *start = p;
      while (*p && *p != quote) ++p;
      // An empty pair of quotes still appends a token of length zero, so it counts towards the
      // lengths the handlers check.
      tokens->append(new GString(start, static_cast<int>(p - start)));
      // Steps over the closing quote. If the line ended without one, p already stands on the
      // terminator and must not move past it; the token is then the rest of the line.
      if (*p) ++p;
    } else {
      const char *start = p;
      while (*p && !isTextSpace(*p)) ++p;
      // Only blanks end an unquoted token, so commas and hyphens stay inside it, which the key and
      // context syntax of 'bind' relies on.
      tokens->append(new GString(start, static_cast<int>(p - start)));
    }
  }
  return tokens;
}

// Frees the strings before the list that points to them. Pointers obtained through tok are dead
// afterwards, which is why handlers copy whatever they keep.
void deleteTokens(GList *tokens) {
  for (int i = 0; i < tokens->getLength(); ++i) {
    delete tok(tokens, i);
  }
  delete tokens;
}

// The canonical path of an existing file, for recognising it again.
GString *canonicalPath(const char *path) {
  // With a null buffer realpath allocates the result itself. Links and ".." are resolved, so two
  // spellings of one file compare equal.
  char *real = realpath(path, nullptr);
  // If the path can't be resolved the name is used as given, so the caller gets a string to own in
  // either case.
  if (!real) return new GString(path);
  GString *s = new GString(real);
  // The buffer came from malloc, so it has to go back through free, not delete.
  free(real);
  return s;
}

// One row of the yes/no table in parseLine. The key is what the line must start with and can
// differ from the name in messages: a bad psEmbedType1Fonts line is reported as 'psEmbedType1'.
// The member pointer lets one static table serve whichever object is parsing.
struct YesNoKey {
  const char *key;
  const char *name; // the setting, as messages name it
  int GlobalParams::*field;
};

} // namespace

// Reads the file line by line through parseLine, which can come back here by way of parseInclude.
// The stream and the name stay the caller's: neither is closed or freed here.
void GlobalParams::parseFile(GString *fileName, FILE *f) {
  GString *canon = canonicalPath(fileName->getCString());
  // Pushed before the first line is read, so that an include inside this file already finds it on
  // the stack. The stack owns the string until the matching removal below.
  includeStack->append(canon);
  char buf[512];
  int line = 1;
  while (getLine(buf, 511, f)) {
    parseLine(buf, fileName, line);
    ++line;
  }
  // Takes off the entry pushed above; nested calls have removed theirs by now, so it is the last
  // one. Because it goes away, a file may be included twice in a row, and only nesting it within
  // itself is refused.
  delete static_cast<GString *>(includeStack->del(includeStack->getLength() - 1));
}

// Splits the line, picks a handler by the first token and frees the tokens at the end. Handlers
// only borrow the list, and a bad line is reported without stopping the rest of the file.
void GlobalParams::parseLine(char *buf, GString *fileName, int line) {
  GList *tokens = tokenize(buf);
  // The length test has to come first, since a blank line has no token 0. A '#' opens a comment
  // only at the start of the first token; further along the line it is ordinary text.
  if (tokens->getLength() < 1 || tok(tokens, 0)->getChar(0) == '#') {
    deleteTokens(tokens);
    return;
  }
  GString *cmd = tok(tokens, 0);
  const char *c = cmd->getCString();

  // Adding a yes/no setting takes just a row here, provided its field is an int. This table is
  // searched before the chain of comparisons below, so a key listed in both would never reach the
  // chain.
  static const YesNoKey yesNoKeys[] = {
      {"psCrop", "psCrop", &GlobalParams::psCrop},
      {"psExpandSmaller", "psExpandSmaller", &GlobalParams::psExpandSmaller},
      {"psShrinkLarger", "psShrinkLarger", &GlobalParams::psShrinkLarger},
      {"psCenter", "psCenter", &GlobalParams::psCenter},
      {"psDuplex", "psDuplex", &GlobalParams::psDuplex},
      {"psEmbedType1Fonts", "psEmbedType1", &GlobalParams::psEmbedType1},
      {"psEmbedTrueTypeFonts", "psEmbedTrueType", &GlobalParams::psEmbedTrueType},
      {"psEmbedCIDPostScriptFonts", "psEmbedCIDPostScript", &GlobalParams::psEmbedCIDPostScript},
      {"psEmbedCIDTrueTypeFonts", "psEmbedCIDTrueType", &GlobalParams::psEmbedCIDTrueType},
      {"psFontPassthrough", "psFontPassthrough", &GlobalParams::psFontPassthrough},
      {"psPreload", "psPreload", &GlobalParams::psPreload},
      {"psOPI", "psOPI", &GlobalParams::psOPI},
      {"psASCIIHex", "psASCIIHex", &GlobalParams::psASCIIHex},
      {"psUncompressPreloadedImages", "psUncompressPreloadedImages", &GlobalParams::psUncompressPreloadedImages},
      {"psRasterMono", "psRasterMono", &GlobalParams::psRasterMono},
      {"psAlwaysRasterize", "psAlwaysRasterize", &GlobalParams::psAlwaysRasterize},
      {"textPageBreaks", "textPageBreaks", &GlobalParams::textPageBreaks},
      {"textKeepTinyChars", "textKeepTinyChars", &GlobalParams::textKeepTinyChars},
      {"continuousView", "continuousView", &GlobalParams::continuousView},
      {"enableT1lib", "enableT1lib", &GlobalParams::enableT1lib},
      {"enableFreeType", "enableFreeType", &GlobalParams::enableFreeType},
      {"disableFreeTypeHinting", "disableFreeTypeHinting", &GlobalParams::disableFreeTypeHinting},
      {"antialias", "antialias", &GlobalParams::antialias},
      {"vectorAntialias", "vectorAntialias", &GlobalParams::vectorAntialias},
      {"antialiasPrinting", "antialiasPrinting", &GlobalParams::antialiasPrinting},
      {"strokeAdjust", "strokeAdjust", &GlobalParams::strokeAdjust},
      {"drawAnnotations", "drawAnnotations", &GlobalParams::drawAnnotations},
      {"overprintPreview", "overprintPreview", &GlobalParams::overprintPreview},
      {"mapNumericCharNames", "mapNumericCharNames", &GlobalParams::mapNumericCharNames},
      {"mapUnknownCharNames", "mapUnknownCharNames", &GlobalParams::mapUnknownCharNames},
      {"printCommands", "printCommands", &GlobalParams::printCommands},
      {"errQuiet", "errQuiet", &GlobalParams::errQuiet},
  };
  // Keys are compared whole and with case, so "pscrop" does not match "psCrop".
  for (const YesNoKey &k : yesNoKeys) {
    if (!strcmp(c, k.key)) {
      // Applying the member pointer to this object gives the address of the int that parseYesNo
      // fills in.
      parseYesNo(k.name, &(this->*k.field), tokens, fileName, line);
      // This path returns early and skips the cleanup at the end of the function, so it frees the
      // tokens itself.
      deleteTokens(tokens);
      return;
    }
  }

  if (!strcmp(c, "include")) {
    parseInclude(tokens, fileName, line);
  } else if (!strcmp(c, "nameToUnicode")) {
    parseNameToUnicode(tokens, fileName, line);
  } else if (!strcmp(c, "cidToUnicode")) {
    parseCIDToUnicode(tokens, fileName, line);
  } else if (!strcmp(c, "unicodeToUnicode")) {
    parseUnicodeToUnicode(tokens, fileName, line);
  } else if (!strcmp(c, "unicodeMap")) {
    parseUnicodeMap(tokens, fileName, line);
  } else if (!strcmp(c, "cMapDir")) {
    parseCMapDir(tokens, fileName, line);
  } else if (!strcmp(c, "toUnicodeDir")) {
    parseToUnicodeDir(tokens, fileName, line);
  } else if (!strcmp(c, "fontFile") || !strcmp(c, "displayFontTT") || !strcmp(c, "displayNamedCIDFontTT")) {
    // Three keywords share one handler, and its messages say 'fontFile' whichever of them was
    // written.
    parseFontFile(tokens, fileName, line);
  } else if (!strcmp(c, "fontDir")) {
    parseFontDir(tokens, fileName, line);
  } else if (!strcmp(c, "fontFileCC") || !strcmp(c, "displayCIDFontTT")) {
    // Both spellings fill the same table, and errors are reported under the name 'fontFileCC'.
    parseFontFileCC(tokens, fileName, line);
  } else if (!strcmp(c, "psFile")) {
    parsePSFile(tokens, fileName, line);
  } else if (!strcmp(c, "psPaperSize")) {
    parsePSPaperSize(tokens, fileName, line);
  } else if (!strcmp(c, "psImageableArea")) {
    parsePSImageableArea(tokens, fileName, line);
  } else if (!strcmp(c, "psLevel")) {
    parsePSLevel(tokens, fileName, line);
  } else if (!strcmp(c, "psResidentFont")) {
    parsePSResidentFont(tokens, fileName, line);
  } else if (!strcmp(c, "psResidentFont16")) {
    parsePSResidentFont16(tokens, fileName, line);
  } else if (!strcmp(c, "psResidentFontCC")) {
    parsePSResidentFontCC(tokens, fileName, line);
  } else if (!strcmp(c, "psRasterResolution")) {
    // Plain numbers need no handler of their own: the name is passed for the message and the
    // address for the result.
    parseFloat("psRasterResolution", &psRasterResolution, tokens, fileName, line);
  } else if (!strcmp(c, "textEncoding")) {
    parseTextEncoding(tokens, fileName, line);
  } else if (!strcmp(c, "textEOL")) {
    parseTextEOL(tokens, fileName, line);
  } else if (!strcmp(c, "initialZoom")) {
    parseInitialZoom(tokens, fileName, line);
  } else if (!strcmp(c, "screenType")) {
    parseScreenType(tokens, fileName, line);
  } else if (!strcmp(c, "screenSize")) {
    parseInteger("screenSize", &screenSize, tokens, fileName, line);
  } else if (!strcmp(c, "screenDotRadius")) {
    parseInteger("screenDotRadius", &screenDotRadius, tokens, fileName, line);
  } else if (!strcmp(c, "screenGamma")) {
    parseFloat("screenGamma", &screenGamma, tokens, fileName, line);
  } else if (!strcmp(c, "screenBlackThreshold")) {
    parseFloat("screenBlackThreshold", &screenBlackThreshold, tokens, fileName, line);
  } else if (!strcmp(c, "screenWhiteThreshold")) {
    parseFloat("screenWhiteThreshold", &screenWhiteThreshold, tokens, fileName, line);
  } else if (!strcmp(c, "minLineWidth")) {
    parseFloat("minLineWidth", &minLineWidth, tokens, fileName, line);
  } else if (!strcmp(c, "launchCommand")) {
    parseCommand("launchCommand", &launchCommand, tokens, fileName, line);
  } else if (!strcmp(c, "urlCommand")) {
    parseCommand("urlCommand", &urlCommand, tokens, fileName, line);
  } else if (!strcmp(c, "movieCommand")) {
    parseCommand("movieCommand", &movieCommand, tokens, fileName, line);
  } else if (!strcmp(c, "bind")) {
    parseBind(tokens, fileName, line);
  } else if (!strcmp(c, "unbind")) {
    parseUnbind(tokens, fileName, line);
  } else if (!strcmp(c, "tempDir")) {
    if (tokens->getLength() == 2) {
      setTempDir(tok(tokens, 1)->getCString());
    }
  } else {
    // The message prints cmd, which points into the token list, so the list may be freed only
    // after this branch.
    error(errConfig, -1, "Unknown config file command '{0:t}' ({1:t}:{2:d})", cmd, fileName, line);
    // Some keys get a second message that explains why they are not accepted. It comes in addition
    // to the general one above, and the line has no other effect.
    if (!strcmp(c, "displayFontX") || !strcmp(c, "displayNamedCIDFontX") || !strcmp(c, "displayCIDFontX")) {
      error(errConfig, -1, "X fonts are no longer supported");
    } else if (!strcmp(c, "t1libControl") || !strcmp(c, "freetypeControl")) {
      error(errConfig, -1,
            "The t1libControl and freetypeControl options have been replaced by the enableT1lib, enableFreeType, "
            "and antialias options");
    } else if (!strcmp(c, "fontpath") || !strcmp(c, "fontmap")) {
      error(errConfig, -1, "The config file format has changed since an earlier version");
    }
  }
  deleteTokens(tokens);
}

// Works out the path, opens the file, refuses loops and too deep nesting, then hands over to
// parseFile. Each failure is reported and the including file carries on with its next line.
void GlobalParams::parseInclude(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 2) {
    error(errConfig, -1, "Bad 'include' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // A relative name is taken from the including file's folder, never from
  // the working directory.
  GString *incFile = tok(tokens, 1)->copy();
  // For example, "b.cfg" included from "/etc/a.cfg" becomes "/etc/b.cfg". An absolute name is used
  // as it stands.
  if (!isAbsolutePath(incFile->getCString())) {
    GString *dir = grabPath(fileName->getCString());
    // The folder is empty when the including file was itself given by a bare name; the included
    // name is then left unchanged.
    if (dir->getLength() > 0) {
      appendToPath(dir, incFile->getCString());
      delete incFile;
      // The folder string has been extended into the full path and takes over as incFile, so the
      // single delete at the end frees the right string.
      incFile = dir;
    } else {
      delete dir;
    }
  }
  FILE *f = openFile(incFile->getCString(), "r");
  if (!f) {
    // The message shows the name as written in the line, not the path built from it, so that it
    // can be found again in the file.
    error(errConfig, -1, "Couldn't find included config file: '{0:t}' ({1:t}:{2:d})", tok(tokens, 1), fileName, line);
    delete incFile;
    return;
  }
  // Worked out in the same way as the entries parseFile pushes, since the comparison below is only
  // meaningful between paths of the same form.
  GString *canon = canonicalPath(incFile->getCString());
  bool loop = false;
  for (int i = 0; i < includeStack->getLength(); ++i) {
    // A result of zero from cmp means equal. The whole stack is compared, not just its top, so a
    // loop through several files (a includes b, b includes a) is caught as well.
    loop |= !canon->cmp(static_cast<GString *>(includeStack->get(i)));
  }
  delete canon;
  if (loop) {
    error(errConfig, -1, "Config file '{0:t}' includes itself ({1:t}:{2:d})", tok(tokens, 1), fileName, line);
  } else if (includeStack->getLength() >= maxIncludeDepth) {
    error(errConfig, -1, "Config files included too deeply at '{0:t}' ({1:t}:{2:d})", tok(tokens, 1), fileName, line);
  } else {
    parseFile(incFile, f);
  }
  // Reached after a refusal as well as after parsing, so the stream opened above is closed once on
  // each of these paths.
  fclose(f);
  delete incFile;
}

// Reads the named file at once, unlike cidToUnicode and its relatives, which only record a file
// name. Each line holds a hexadecimal code and then a glyph name.
void GlobalParams::parseNameToUnicode(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 2) {
    error(errConfig, -1, "Bad 'nameToUnicode' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  GString *name = tok(tokens, 1);
  FILE *f = openFile(name->getCString(), "r");
  if (!f) {
    error(errConfig, -1, "Couldn't open 'nameToUnicode' file '{0:t}'", name);
    return;
  }
  char buf[256];
  // Counts lines of the mapping file for its own messages; the parameter line belongs to the
  // configuration file.
  int line2 = 1;
  while (getLine(buf, sizeof(buf), f)) {
    char *ctx = nullptr;
    // strtok_s writes terminators into buf and keeps its position in ctx, so both fields point
    // into buf and last only until the next line is read.
    char *tok1 = strtok_s(buf, " \t\r\n", &ctx);
    // The second call is made only if there was a first field. A blank line leaves both null and
    // is reported as bad.
    char *tok2 = tok1 ? strtok_s(nullptr, " \t\r\n", &ctx) : nullptr;
    char *end = nullptr;
    // Base 16 applies with or without a 0x prefix: "0041 A" stores 65 under the name "A". The end
    // pointer shows where the number stopped, so "00g1" fails the test below because 'g' is left
    // over.
    unsigned long u = tok1 ? strtoul(tok1, &end, 16) : 0;
    // A first field that is no hexadecimal number counts as a bad line.
    if (tok1 && tok2 && end && !*end && u <= 0x10ffff) {
      // The limit tested above, 0x10ffff, is the highest Unicode code point. It also makes the
      // narrowing to unsigned int lossless, and turns away overflowing input, for which strtoul
      // returns ULONG_MAX.
      glyphNameToUnicode->add(tok2, static_cast<unsigned int>(u));
    } else {
      error(errConfig, -1, "Bad line in 'nameToUnicode' file ({0:t}:{1:d})", name, line2);
    }
    ++line2;
  }
  fclose(f);
}

void GlobalParams::parseCIDToUnicode(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 3) {
    error(errConfig, -1, "Bad 'cidToUnicode' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // Removes an earlier entry for the same collection first, so that a later line replaces it.
  // Deleting is harmless if nothing was there, as remove then yields null.
  delete static_cast<GString *>(collectionToUnicodeFiles->remove(tok(tokens, 1)));
  // Key and value are copied because the tokens are freed as soon as parseLine finishes.
  collectionToUnicodeFiles->add(tok(tokens, 1)->copy(), tok(tokens, 2)->copy());
}

void GlobalParams::parseUnicodeToUnicode(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 3) {
    error(errConfig, -1, "Bad 'unicodeToUnicode' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // As with cidToUnicode, the last line for a name wins, and the file named is not opened here.
  delete static_cast<GString *>(unicodeToUnicodeFileTable->remove(tok(tokens, 1)));
  unicodeToUnicodeFileTable->add(tok(tokens, 1)->copy(), tok(tokens, 2)->copy());
}

void GlobalParams::parseUnicodeMap(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 3) {
    error(errConfig, -1, "Bad 'unicodeMap' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // The old file name is freed before the new one goes in, so that a repeated encoding name keeps
  // a single entry.
  delete static_cast<GString *>(unicodeMapFileTable->remove(tok(tokens, 1)));
  unicodeMapFileTable->add(tok(tokens, 1)->copy(), tok(tokens, 2)->copy());
}

void GlobalParams::parseCMapDir(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 3) {
    error(errConfig, -1, "Bad 'cMapDir' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // Unlike the single-file tables, a collection can have several folders: repeated lines add to
  // its list in the order they are read.
  GList *list = static_cast<GList *>(cMapFoldersByCollection->lookup(tok(tokens, 1)));
  if (!list) {
    list = new GList();
    // The table keeps the pointer to the list, so the append below reaches it without storing it
    // again.
    cMapFoldersByCollection->add(tok(tokens, 1)->copy(), list);
  }
  list->append(tok(tokens, 2)->copy());
}

void GlobalParams::parseToUnicodeDir(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 2) {
    error(errConfig, -1, "Bad 'toUnicodeDir' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // Folders pile up in reading order; a repeated line adds an entry and replaces none.
  toUnicodeFolders->append(tok(tokens, 1)->copy());
}

void GlobalParams::parseFontFile(GList *tokens, GString *fileName, int line) {
  parseFontFileEntry(&uncheckedFontFiles, "fontFile", tokens, fileName, line);
}

void GlobalParams::parseFontDir(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 2) {
    error(errConfig, -1, "Bad 'fontDir' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  fontFolderList->append(tok(tokens, 1)->copy());
}

void GlobalParams::parseFontFileCC(GList *tokens, GString *fileName, int line) {
  parseFontFileEntry(&uncheckedCCFontFiles, "fontFileCC", tokens, fileName, line);
}

// "NAME FILE [FACE]": kept unchecked until the name is looked up
// (settleFontFiles), where the first entry whose file opens wins.
void GlobalParams::parseFontFileEntry(UncheckedFontFiles *pending, const char *cmd, GList *tokens, GString *fileName,
                                      int line) {
  // The count includes the keyword, so three tokens mean name and file, and four add the face.
  if (tokens->getLength() != 3 && tokens->getLength() != 4) {
    error(errConfig, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmd, fileName, line);
    return;
  }
  // The face defaults to 0, and atoi also gives 0 for text that doesn't start with a number. The
  // entry is then added behind earlier ones of the same name, which matters because the first
  // usable one wins.
  int faceIndex = tokens->getLength() == 4 ? atoi(tok(tokens, 3)->getCString()) : 0;
  (*pending)[tok(tokens, 1)->getCString()].emplace_back(tok(tokens, 2)->getCString(), faceIndex);
}

void GlobalParams::parsePSFile(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 2) {
    error(errConfig, -1, "Bad 'psFile' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // The previous value is freed only after the token count has been checked, so a bad line leaves
  // the old setting in place.
  delete psFile;
  psFile = tok(tokens, 1)->copy();
}

// Accepts either one paper name or a width and a height. The successful paths return early, so
// reaching the end means a wrong count or a name that was not accepted.
void GlobalParams::parsePSPaperSize(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() == 2) {
    // Held across the call below and released at the end of this block, so the error at the bottom
    // is reported without the mutex.
    std::lock_guard<std::mutex> lock(paramsMutex);
    if (setPSPaperSizeLocked(tok(tokens, 1)->getCString())) {
      return;
    }
  } else if (tokens->getLength() == 3) {
    psPaperWidth = atoi(tok(tokens, 1)->getCString());
    psPaperHeight = atoi(tok(tokens, 2)->getCString());
    // The imageable area is reset to the full page: "psPaperSize 612 792" gives 0, 0, 612, 792. A
    // psImageableArea line must therefore follow the numeric size, or its values are overwritten.
    psImageableLLX = psImageableLLY = 0;
    psImageableURX = psPaperWidth;
    psImageableURY = psPaperHeight;
    return;
  }
  error(errConfig, -1, "Bad 'psPaperSize' config file command ({0:t}:{1:d})", fileName, line);
}

void GlobalParams::parsePSImageableArea(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 5) {
    error(errConfig, -1, "Bad 'psImageableArea' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // The order is lower left x and y, then upper right x and y. The values are stored as read,
  // without being compared with the paper size.
  psImageableLLX = atoi(tok(tokens, 1)->getCString());
  psImageableLLY = atoi(tok(tokens, 2)->getCString());
  psImageableURX = atoi(tok(tokens, 3)->getCString());
  psImageableURY = atoi(tok(tokens, 4)->getCString());
}

void GlobalParams::parsePSLevel(GList *tokens, GString *fileName, int line) {
  // The position in this array is cast straight to PSLevel, so the order must follow that of the
  // enumerators, and the loop bound of 6 must follow the number of names.
  static const char *const levels[] = {"level1", "level1sep", "level2", "level2sep", "level3", "level3Sep"};
  if (tokens->getLength() == 2) {
    for (int i = 0; i < 6; ++i) {
      // For example, "level2" matches at index 2 and stores the enumerator with value 2.
      if (!tok(tokens, 1)->cmp(levels[i])) {
        psLevel = static_cast<PSLevel>(i);
        return;
      }
    }
  }
  error(errConfig, -1, "Bad 'psLevel' config file command ({0:t}:{1:d})", fileName, line);
}

void GlobalParams::parsePSResidentFont(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 3) {
    error(errConfig, -1, "Bad 'psResidentFont' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  psResidentFontTable->add(tok(tokens, 1)->copy(), tok(tokens, 2)->copy());
}

void GlobalParams::parsePSResidentFont16(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 5) {
    error(errConfig, -1, "Bad 'psResidentFont16' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  int wMode;
  // The writing mode is given as a letter and stored as a number, 0 for H and 1 for V. It is
  // checked before anything is allocated, so the early return has nothing to free.
  if (!tok(tokens, 2)->cmp("H")) {
    wMode = 0;
  } else if (!tok(tokens, 2)->cmp("V")) {
    wMode = 1;
  } else {
    error(errConfig, -1, "Bad wMode in psResidentFont16 config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // The entry gets its own copies of the three strings, as the tokens won't outlive this line of
  // the configuration.
  psResidentFont16List->append(
      new PSFontParam16(tok(tokens, 1)->copy(), wMode, tok(tokens, 3)->copy(), tok(tokens, 4)->copy()));
}

void GlobalParams::parsePSResidentFontCC(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 5) {
    error(errConfig, -1, "Bad 'psResidentFontCC' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  // The syntax is that of psResidentFont16, but the entries go to a separate list.
  int wMode;
  if (!tok(tokens, 2)->cmp("H")) {
    wMode = 0;
  } else if (!tok(tokens, 2)->cmp("V")) {
    wMode = 1;
  } else {
    error(errConfig, -1, "Bad wMode in psResidentFontCC config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  psResidentFontCCList->append(
      new PSFontParam16(tok(tokens, 1)->copy(), wMode, tok(tokens, 3)->copy(), tok(tokens, 4)->copy()));
}

void GlobalParams::parseTextEncoding(GList *tokens, GString *fileName, int line) {
  // Any single token is stored as it is; whether such an encoding exists is not checked here.
  parseCommand("textEncoding", &textEncoding, tokens, fileName, line);
}

// A known word returns straight away, so the message at the end covers both a wrong count and an
// unknown word, and textEOL then keeps its earlier value.
void GlobalParams::parseTextEOL(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() == 2) {
    GString *s = tok(tokens, 1);
    if (!s->cmp("unix")) {
      textEOL = eolUnix;
      return;
    }
    if (!s->cmp("dos")) {
      textEOL = eolDOS;
      return;
    }
    if (!s->cmp("mac")) {
      textEOL = eolMac;
      return;
    }
  }
  error(errConfig, -1, "Bad 'textEOL' config file command ({0:t}:{1:d})", fileName, line);
}

void GlobalParams::parseInitialZoom(GList *tokens, GString *fileName, int line) {
  // The zoom is kept as text and is not interpreted here.
  parseCommand("initialZoom", &initialZoom, tokens, fileName, line);
}

void GlobalParams::parseScreenType(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() == 2) {
    GString *s = tok(tokens, 1);
    if (!s->cmp("dispersed")) {
      screenType = screenDispersed;
      return;
    }
    if (!s->cmp("clustered")) {
      screenType = screenClustered;
      return;
    }
    if (!s->cmp("stochasticClustered")) {
      screenType = screenStochasticClustered;
      return;
    }
  }
  // Reached for a wrong count or an unknown word; screenType is unchanged in both cases.
  error(errConfig, -1, "Bad 'screenType' config file command ({0:t}:{1:d})", fileName, line);
}

void GlobalParams::parseCommand(const char *cmdName, GString **val, GList *tokens, GString *fileName, int line) {
  // Exactly one value is allowed, so a command with arguments has to be quoted: launchCommand "run
  // -x" has two tokens, without the quotes there would be three.
  if (tokens->getLength() != 2) {
    error(errConfig, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName, fileName, line);
    return;
  }
  // *val must be null or a string owned by the setting, because it is freed here before the copy
  // replaces it.
  delete *val;
  *val = tok(tokens, 1)->copy();
}

void GlobalParams::parseYesNo(const char *cmdName, int *flag, GList *tokens, GString *fileName, int line) {
  // The count is tested first, so token 1 is fetched only if it exists. On failure the flag keeps
  // its value.
  if (tokens->getLength() != 2 || !parseYesNo2(tok(tokens, 1)->getCString(), flag)) {
    error(errConfig, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName, fileName, line);
  }
}

// Only the exact lower-case words count. For anything else the flag is not written, which lets
// parseYesNo report the line and keep the earlier setting.
bool GlobalParams::parseYesNo2(const char *token, int *flag) {
  if (!strcmp(token, "yes")) {
    *flag = 1;
  } else if (!strcmp(token, "no")) {
    *flag = 0;
  } else {
    return false;
  }
  return true;
}

// The text is checked character by character before it is converted, because strtol alone would
// accept "12abc" as 12. A leading plus sign is refused too.
void GlobalParams::parseInteger(const char *cmdName, int *val, GList *tokens, GString *fileName, int line) {
  bool ok = tokens->getLength() == 2 && tok(tokens, 1)->getLength() > 0;
  if (ok) {
    const char *s = tok(tokens, 1)->getCString();
    if (*s == '-') ++s;
    for (; *s && ok; ++s) ok = *s >= '0' && *s <= '9';
  }
  if (!ok) {
    error(errConfig, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName, fileName, line);
    return;
  }
  // Values beyond int are clamped, not wrapped: with a 64-bit long, 3000000000 becomes 2147483647.
  // Where long is no wider than int, strtol already stops at the same limits.
  long v = strtol(tok(tokens, 1)->getCString(), nullptr, 10);
  *val = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

void GlobalParams::parseFloat(const char *cmdName, double *val, GList *tokens, GString *fileName, int line) {
  bool ok = tokens->getLength() == 2 && tok(tokens, 1)->getLength() > 0;
  if (ok) {
    const char *s = tok(tokens, 1)->getCString();
    if (*s == '-') ++s;
    // Only digits and points may follow the sign, so exponent forms such as "1e3" are rejected
    // although atof could read them.
    for (; *s && ok; ++s) ok = (*s >= '0' && *s <= '9') || *s == '.';
  }
  if (!ok) {
    error(errConfig, -1, "Bad '{0:s}' config file command ({1:t}:{2:d})", cmdName, fileName, line);
    return;
  }
  *val = atof(tok(tokens, 1)->getCString());
}

//------------------------------------------------------------------------
// key bindings

GList *GlobalParams::keyBindings() {
  if (!bindingList) {
    // Has to be set before the defaults are made, since they are appended through this member.
    bindingList = new GList();
    createDefaultKeyBindings();
  }
  return bindingList;
}

void GlobalParams::createDefaultKeyBindings() {
  // Wraps one or two commands in a new list, which is handed to the binding. The defaults are
  // appended without a search for duplicates, so each combination of code, modifiers and context
  // should be listed once.
  auto bind = [this](int code, int mods, int context, const char *cmd1, const char *cmd2 = nullptr) {
    GList *cmds = new GList();
    cmds->append(new GString(cmd1));
    if (cmd2) cmds->append(new GString(cmd2));
    bindingList->append(new KeyBinding(code, mods, context, cmds));
  };
  bind(keyCodeMousePress1, 0, 0, "startSelection");
  // A binding can carry several commands, kept in this order.
  bind(keyCodeMouseRelease1, 0, 0, "endSelection", "followLinkNoSel");
  bind(keyCodeMousePress1 + 1, 0, 0, "startPan");
  bind(keyCodeMouseRelease1 + 1, 0, 0, "endPan");
  bind(keyCodeMousePress1 + 2, 0, 0, "postPopupMenu");
  // Mouse buttons count up from the code of the first: an offset of 3 is button 4, which a
  // configuration line writes as mousePress4.
  bind(keyCodeMousePress1 + 3, 0, 0, "scrollUpPrevPage(16)");
  bind(keyCodeMousePress1 + 4, 0, 0, "scrollDownNextPage(16)");
  bind(keyCodeMousePress1 + 5, 0, 0, "scrollLeft(16)");
  bind(keyCodeMousePress1 + 6, 0, 0, "scrollRight(16)");
  bind(keyCodeHome, keyModCtrl, 0, "gotoPage(1)");
  bind(keyCodeHome, 0, 0, "scrollToTopLeft");
  bind(keyCodeEnd, keyModCtrl, 0, "gotoLastPage");
  bind(keyCodeEnd, 0, 0, "scrollToBottomRight");
  bind(keyCodePgUp, 0, 0, "pageUp");
  bind(keyCodeBackspace, 0, 0, "pageUp");
  bind(keyCodeDelete, 0, 0, "pageUp");
  bind(keyCodePgDn, 0, 0, "pageDown");
  bind(' ', 0, 0, "pageDown");
  bind(keyCodeLeft, 0, 0, "scrollLeft(16)");
  bind(keyCodeRight, 0, 0, "scrollRight(16)");
  bind(keyCodeUp, 0, 0, "scrollUp(16)");
  bind(keyCodeDown, 0, 0, "scrollDown(16)");
  // Character codes keep their case, so a letter that should work in both cases needs two entries.
  bind('o', 0, 0, "open");
  bind('O', 0, 0, "open");
  bind('r', 0, 0, "reload");
  bind('R', 0, 0, "reload");
  bind('f', 0, 0, "find");
  bind('F', 0, 0, "find");
  bind('f', keyModCtrl, 0, "find");
  bind('g', keyModCtrl, 0, "findNext");
  bind('p', keyModCtrl, 0, "print");
  // The same key appears twice with different contexts, so the command depends on the state of
  // scroll lock.
  bind('n', 0, keyContextScrLockOff, "nextPage");
  bind('N', 0, keyContextScrLockOff, "nextPage");
  bind('n', 0, keyContextScrLockOn, "nextPageNoScroll");
  bind('N', 0, keyContextScrLockOn, "nextPageNoScroll");
  bind('p', 0, keyContextScrLockOff, "prevPage");
  bind('P', 0, keyContextScrLockOff, "prevPage");
  bind('p', 0, keyContextScrLockOn, "prevPageNoScroll");
  bind('P', 0, keyContextScrLockOn, "prevPageNoScroll");
  bind('v', 0, 0, "goForward");
  bind('b', 0, 0, "goBackward");
  bind('g', 0, 0, "focusToPageNum");
  bind('0', 0, 0, "zoomPercent(125)");
  bind('+', 0, 0, "zoomIn");
  bind('-', 0, 0, "zoomOut");
  bind('z', 0, 0, "zoomFitPage");
  bind('w', 0, 0, "zoomFitWidth");
  bind('f', keyModAlt, 0, "toggleFullScreenMode");
  bind('l', keyModCtrl, 0, "redraw");
  bind('w', keyModCtrl, 0, "closeWindow");
  bind('?', 0, 0, "about");
  bind('q', 0, 0, "quit");
  bind('Q', 0, 0, "quit");
}

// Replaces the binding for one exact combination of key, modifiers and context. The commands start
// at token 3, hence the minimum of four tokens.
void GlobalParams::parseBind(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() < 4) {
    error(errConfig, -1, "Bad 'bind' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  int code, mods, context;
  // The three results are uninitialised until parseKey returns true, so they must not be used
  // after a failure.
  if (!parseKey(tok(tokens, 1), tok(tokens, 2), &code, &mods, &context, "bind", tokens, fileName, line)) {
    return;
  }
  // Fetching the list this way makes sure the defaults exist before the line is applied; otherwise
  // they couldn't be overridden. It also guarantees that bindingList is set for the append below.
  GList *bindings = keyBindings();
  for (int i = 0; i < bindings->getLength(); ++i) {
    auto *binding = static_cast<KeyBinding *>(bindings->get(i));
    // All three parts must be equal. A binding of the same key for another context stays, even if
    // the two contexts overlap.
    if (binding->code == code && binding->mods == mods && binding->context == context) {
      delete static_cast<KeyBinding *>(bindings->del(i));
      // Deleting changes the indices, so the loop stops at once; one match is enough, as this
      // function replaces an existing entry instead of adding a second.
      break;
    }
  }
  GList *cmds = new GList();
  for (int i = 3; i < tokens->getLength(); ++i) {
    cmds->append(tok(tokens, i)->copy());
  }
  bindingList->append(new KeyBinding(code, mods, context, cmds));
}

void GlobalParams::parseUnbind(GList *tokens, GString *fileName, int line) {
  if (tokens->getLength() != 3) {
    error(errConfig, -1, "Bad 'unbind' config file command ({0:t}:{1:d})", fileName, line);
    return;
  }
  int code, mods, context;
  if (!parseKey(tok(tokens, 1), tok(tokens, 2), &code, &mods, &context, "unbind", tokens, fileName, line)) {
    return;
  }
  // Creates the defaults if need be, so that an unbind line can remove one of them even when no
  // bind line came before it.
  GList *bindings = keyBindings();
  for (int i = 0; i < bindings->getLength(); ++i) {
    auto *binding = static_cast<KeyBinding *>(bindings->get(i));
    if (binding->code == code && binding->mods == mods && binding->context == context) {
      delete static_cast<KeyBinding *>(bindings->del(i));
      // Stops after the one match. If there is none, the line has no effect and no message is
      // given.
      break;
    }
  }
}

bool GlobalParams::parseKey(GString *modKeyStr, GString *contextStr, int *code, int *mods, int *context,
                            const char *cmdName, GList *, GString *fileName, int line) {
  // p moves past the modifier prefixes and then marks the key name. The name is tried as a named
  // key, a function key, a mouse button and finally a single character.
  const char *p = modKeyStr->getCString();
  *mods = keyModNone;
  // Prefixes may come in any order, and repeating one changes nothing because the bits are
  // combined with OR. "ctrl-shift-a" sets two bits and leaves "a".
  while (true) {
    if (!strncmp(p, "shift-", 6)) {
      *mods |= keyModShift;
      p += 6;
    } else if (!strncmp(p, "ctrl-", 5)) {
      *mods |= keyModCtrl;
      p += 5;
    } else if (!strncmp(p, "alt-", 4)) {
      *mods |= keyModAlt;
      p += 4;
    } else {
      break;
    }
  }
  static const struct {
    const char *name;
    int code;
  } named[] = {{"space", ' '},
               {"tab", keyCodeTab},
               {"return", keyCodeReturn},
               {"enter", keyCodeEnter},
               {"backspace", keyCodeBackspace},
               {"insert", keyCodeInsert},
               {"delete", keyCodeDelete},
               {"home", keyCodeHome},
               {"end", keyCodeEnd},
               {"pgup", keyCodePgUp},
               {"pgdn", keyCodePgDn},
               {"left", keyCodeLeft},
               {"right", keyCodeRight},
               {"up", keyCodeUp},
               {"down", keyCodeDown}};
  bool found = false;
  for (const auto &n : named) {
    // The rest of the string must match entirely, so "homex" is not taken for "home".
    if (!strcmp(p, n.name)) {
      *code = n.code;
      found = true;
    }
  }
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  // The digit test keeps a plain "f" out of this branch, so it can still be read as a character
  // below.
  if (!found && p[0] == 'f' && isDigit(p[1])) {
    // Accepts f1 to f9; the next two cases take f10 to f29 and f30 to f35. Code keyCodeF1 stands
    // for f1, hence the -1 there: f12 gives 10 + 2 - 1 = 11 above it, and f35 gives 30 + 5 - 1 =
    // 34.
    if (p[1] >= '1' && p[2] == '\0') {
      *code = keyCodeF1 + (p[1] - '1');
      found = true;
    } else if ((p[1] == '1' || p[1] == '2') && isDigit(p[2]) && p[3] == '\0') {
      *code = keyCodeF1 + 10 * (p[1] - '0') + (p[2] - '0') - 1;
      found = true;
    } else if (p[1] == '3' && p[2] >= '0' && p[2] <= '5' && p[3] == '\0') {
      *code = keyCodeF1 + 30 + (p[2] - '0') - 1;
      found = true;
    }
  }
  if (!found) {
    int base = 0;
    const char *q = nullptr;
    if (!strncmp(p, "mousePress", 10)) {
      // One below the first button, so that adding the button number gives the code directly:
      // mousePress3 becomes keyCodeMousePress1 + 2.
      base = keyCodeMousePress1 - 1;
      q = p + 10;
    } else if (!strncmp(p, "mouseRelease", 12)) {
      base = keyCodeMouseRelease1 - 1;
      q = p + 12;
    }
    // q is null unless one of the two prefixes matched. One or two digits must follow and then the
    // string must end, which also keeps atoi within small numbers.
    if (q && isDigit(q[0]) && (q[1] == '\0' || (isDigit(q[1]) && q[2] == '\0'))) {
      int btn = atoi(q);
      // Button 0 and numbers above 32 are refused, so the codes stay within a block of 32 per kind
      // of event.
      if (btn >= 1 && btn <= 32) {
        *code = base + btn;
        found = true;
      }
    }
  }
  // A single printable ASCII character is its own code, and case is kept: "a" and "A" are
  // different keys. A blank can be written as "space" or as a quoted token.
  if (!found && p[0] >= 0x20 && p[0] <= 0x7e && p[1] == '\0') {
    *code = p[0];
    found = true;
  }
  if (!found) {
    error(errConfig, -1, "Bad key/modifier in '{0:s}' config file command ({1:t}:{2:d})", cmdName, fileName, line);
    return false;
  }

  const char *c = contextStr->getCString();
  // "any" is valid only on its own; it is not in the table below, so "any,window" is reported as a
  // bad context.
  if (!strcmp(c, "any")) {
    *context = keyContextAny;
    return true;
  }
  static const struct {
    const char *name;
    int bit;
  } contexts[] = {{"fullScreen", keyContextFullScreen}, {"window", keyContextWindow},
                  {"continuous", keyContextContinuous}, {"singlePage", keyContextSinglePage},
                  {"overLink", keyContextOverLink},     {"offLink", keyContextOffLink},
                  {"outline", keyContextOutline},       {"mainWin", keyContextMainWin},
                  {"scrLockOn", keyContextScrLockOn},   {"scrLockOff", keyContextScrLockOff}};
  *context = keyContextAny;
  // Reads a comma-separated list and collects one bit per name: "fullScreen,overLink" sets two. An
  // empty string never enters the loop and leaves keyContextAny.
  while (*c) {
    bool matched = false;
    for (const auto &ctx : contexts) {
      size_t n = strlen(ctx.name);
      // The character after the name must be a comma or the end, so "windowed" doesn't pass as
      // "window". Reading c[n] stays within the string, since the n characters before it have just
      // matched.
      if (!strncmp(c, ctx.name, n) && (c[n] == ',' || c[n] == '\0')) {
        *context |= ctx.bit;
        c += n;
        if (*c == ',') ++c;
        matched = true;
        break;
      }
    }
    // One unknown name rejects the whole line. The outputs may already be partly written by then,
    // so callers rely on the return value alone.
    if (!matched) {
      error(errConfig, -1, "Bad context in '{0:s}' config file command ({1:t}:{2:d})", cmdName, fileName, line);
      return false;
    }
  }
  return true;
}
