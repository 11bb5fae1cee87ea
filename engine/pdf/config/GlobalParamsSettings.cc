// Settings accessors: each takes the parameters mutex for its read or write.
#include <cstring>

#include "pdf/config/GlobalParams.h"
#include "util/GHash.h"
#include "util/GList.h"
#include "util/GString.h"

// Reads and writes the settings for PostScript output, text extraction, screen drawing and
// commands, nearly all under paramsMutex so that threads can share them. Plain values are returned
// by value, and string settings as copies that the caller must delete. The PostScript paper size
// and imageable area are linked: setting the size, width or height also resets the matching part
// of the area, so a custom area must be set last. The quiet flag's getter and the base directory's
// setter take no lock and rely on being settled before the engine runs.
int GlobalParams::getPSPaperWidth() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psPaperWidth;
}

// Like the width, this is -1 after the paper size "match" has been set, so callers must handle a
// value that is not a real length.
int GlobalParams::getPSPaperHeight() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psPaperHeight;
}

int GlobalParams::getPSDuplex() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psDuplex;
}

int GlobalParams::getPSCrop() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psCrop;
}

int GlobalParams::getPSExpandSmaller() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psExpandSmaller;
}

int GlobalParams::getPSShrinkLarger() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psShrinkLarger;
}

int GlobalParams::getPSCenter() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psCenter;
}

int GlobalParams::getPSEmbedType1() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psEmbedType1;
}

int GlobalParams::getPSEmbedTrueType() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psEmbedTrueType;
}

int GlobalParams::getPSEmbedCIDPostScript() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psEmbedCIDPostScript;
}

int GlobalParams::getPSEmbedCIDTrueType() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psEmbedCIDTrueType;
}

int GlobalParams::getPSFontPassthrough() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psFontPassthrough;
}

int GlobalParams::getPSPreload() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psPreload;
}

int GlobalParams::getPSOPI() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psOPI;
}

int GlobalParams::getPSASCIIHex() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psASCIIHex;
}

int GlobalParams::getPSUncompressPreloadedImages() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psUncompressPreloadedImages;
}

int GlobalParams::getPSRasterMono() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psRasterMono;
}

int GlobalParams::getPSAlwaysRasterize() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psAlwaysRasterize;
}

int GlobalParams::getTextPageBreaks() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return textPageBreaks;
}

int GlobalParams::getTextKeepTinyChars() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return textKeepTinyChars;
}

int GlobalParams::getContinuousView() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return continuousView;
}

int GlobalParams::getEnableT1lib() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return enableT1lib;
}

int GlobalParams::getEnableFreeType() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return enableFreeType;
}

int GlobalParams::getDisableFreeTypeHinting() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return disableFreeTypeHinting;
}

int GlobalParams::getAntialias() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return antialias;
}

int GlobalParams::getVectorAntialias() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return vectorAntialias;
}

int GlobalParams::getAntialiasPrinting() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return antialiasPrinting;
}

int GlobalParams::getStrokeAdjust() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return strokeAdjust;
}

int GlobalParams::getScreenSize() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return screenSize;
}

int GlobalParams::getScreenDotRadius() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return screenDotRadius;
}

int GlobalParams::getDrawAnnotations() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return drawAnnotations;
}

int GlobalParams::getOverprintPreview() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return overprintPreview;
}

int GlobalParams::getMapNumericCharNames() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return mapNumericCharNames;
}

int GlobalParams::getMapUnknownCharNames() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return mapUnknownCharNames;
}

int GlobalParams::getPrintCommands() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return printCommands;
}

double GlobalParams::getPSRasterResolution() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psRasterResolution;
}

double GlobalParams::getScreenGamma() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return screenGamma;
}

double GlobalParams::getScreenBlackThreshold() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return screenBlackThreshold;
}

double GlobalParams::getScreenWhiteThreshold() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return screenWhiteThreshold;
}

double GlobalParams::getMinLineWidth() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return minLineWidth;
}

// Null means that no file is set. Otherwise the caller gets a copy to delete, which stays valid
// when setPSFile later frees the stored string.
GString *GlobalParams::getPSFile() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  // The copy is made before the lock guard is destroyed, so a setter cannot free the string
  // halfway through.
  return psFile ? psFile->copy() : nullptr;
}

// Null when no encoding is set; otherwise a copy that the caller deletes.
GString *GlobalParams::getTextEncodingName() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return textEncoding ? textEncoding->copy() : nullptr;
}

GString *GlobalParams::getInitialZoom() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return initialZoom ? initialZoom->copy() : nullptr;
}

// Null when no command is set, so callers must test the result before using it.
GString *GlobalParams::getLaunchCommand() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return launchCommand ? launchCommand->copy() : nullptr;
}

GString *GlobalParams::getURLCommand() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return urlCommand ? urlCommand->copy() : nullptr;
}

GString *GlobalParams::getMovieCommand() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return movieCommand ? movieCommand->copy() : nullptr;
}

// Null is possible only while no language has been stored, because setLanguage turns a null
// argument into an empty string.
GString *GlobalParams::getLanguage() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return language ? language->copy() : nullptr;
}

// The value is stored as given, with no range check, as in the other plain number setters here.
void GlobalParams::setPSDuplex(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psDuplex = v;
}

void GlobalParams::setPSCrop(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psCrop = v;
}

void GlobalParams::setPSExpandSmaller(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psExpandSmaller = v;
}

void GlobalParams::setPSShrinkLarger(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psShrinkLarger = v;
}

void GlobalParams::setPSCenter(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psCenter = v;
}

void GlobalParams::setPSEmbedType1(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psEmbedType1 = v;
}

void GlobalParams::setPSEmbedTrueType(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psEmbedTrueType = v;
}

void GlobalParams::setPSEmbedCIDPostScript(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psEmbedCIDPostScript = v;
}

void GlobalParams::setPSEmbedCIDTrueType(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psEmbedCIDTrueType = v;
}

void GlobalParams::setPSFontPassthrough(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psFontPassthrough = v;
}

void GlobalParams::setPSPreload(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psPreload = v;
}

void GlobalParams::setPSOPI(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psOPI = v;
}

void GlobalParams::setPSASCIIHex(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psASCIIHex = v;
}

void GlobalParams::setTextPageBreaks(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  textPageBreaks = v;
}

void GlobalParams::setTextKeepTinyChars(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  textKeepTinyChars = v;
}

void GlobalParams::setContinuousView(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  continuousView = v;
}

void GlobalParams::setScreenSize(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  screenSize = v;
}

void GlobalParams::setScreenDotRadius(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  screenDotRadius = v;
}

void GlobalParams::setMapNumericCharNames(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  mapNumericCharNames = v;
}

void GlobalParams::setMapUnknownCharNames(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  mapUnknownCharNames = v;
}

void GlobalParams::setPrintCommands(int v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  printCommands = v;
}

void GlobalParams::setScreenGamma(double v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  screenGamma = v;
}

// Not compared with the white threshold, so the two can be set in either order and keeping them
// consistent is up to the caller.
void GlobalParams::setScreenBlackThreshold(double v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  screenBlackThreshold = v;
}

void GlobalParams::setScreenWhiteThreshold(double v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  screenWhiteThreshold = v;
}

void GlobalParams::setMinLineWidth(double v) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  minLineWidth = v;
}

// Hands the field's address to parseYesNo2 while the lock is held, so the write is guarded too.
// The result is that function's verdict on the text, and callers should check it.
bool GlobalParams::setEnableT1lib(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return parseYesNo2(s, &enableT1lib);
}

bool GlobalParams::setEnableFreeType(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return parseYesNo2(s, &enableFreeType);
}

bool GlobalParams::setAntialias(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return parseYesNo2(s, &antialias);
}

bool GlobalParams::setVectorAntialias(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return parseYesNo2(s, &vectorAntialias);
}

bool GlobalParams::setStrokeAdjust(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return parseYesNo2(s, &strokeAdjust);
}

// All four edges are read under one lock, so they come from the same setting; four separate
// getters could mix an old edge with a new one. Each pointer must be valid.
void GlobalParams::getPSImageableArea(int *llx, int *lly, int *urx, int *ury) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  *llx = psImageableLLX;
  *lly = psImageableLLY;
  *urx = psImageableURX;
  *ury = psImageableURY;
}

PSLevel GlobalParams::getPSLevel() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return psLevel;
}

// Returns the pointer stored in the table and not a copy, unlike the string getters above, so the
// caller must not delete it. Null when the font has no entry.
GString *GlobalParams::getPSResidentFont(GString *fontName) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return static_cast<GString *>(psResidentFontTable->lookup(fontName));
}

// Collects the table's values, not its keys. The list and the copied strings in it belong to the
// caller, and an empty table gives an empty list, not null.
GList *GlobalParams::getPSResidentFonts() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  GList *names = new GList();
  GHashIter *iter;
  GString *key;
  void *val;
  psResidentFontTable->startIter(&iter);
  // The order of the names is that of the hash table's iteration, so callers should not rely on
  // it.
  while (psResidentFontTable->getNext(&iter, &key, &val)) {
    names->append(static_cast<GString *>(val)->copy());
  }
  return names;
}

// Returns the first entry whose name and writing mode both match, or null. With entries (X, 0) and
// (X, 1), asking for X with mode 1 passes over the first and returns the second. The caller must
// hold paramsMutex, and the entry stays in the list.
static PSFontParam16 *findParam16(GList *list, GString *name, int wMode) {
  for (int i = 0; i < list->getLength(); ++i) {
    auto *p = static_cast<PSFontParam16 *>(list->get(i));
    // cmp gives 0 for equal strings, hence the negation.
    if (!p->name->cmp(name) && p->wMode == wMode) {
      return p;
    }
  }
  return nullptr;
}

// Returns the list's own entry, not a copy, so the caller must not delete it; null means no entry
// with that name and mode.
PSFontParam16 *GlobalParams::getPSResidentFont16(GString *fontName, int wMode) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return findParam16(psResidentFont16List, fontName, wMode);
}

// The same search over the collection list, where an entry's name is a character collection and
// not a font.
PSFontParam16 *GlobalParams::getPSResidentFontCC(GString *collection, int wMode) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return findParam16(psResidentFontCCList, collection, wMode);
}

EndOfLineKind GlobalParams::getTextEOL() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return textEOL;
}

ScreenType GlobalParams::getScreenType() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  return screenType;
}

// Read without the lock: it does not change once the engine runs.
int GlobalParams::getErrQuiet() { return errQuiet; }

GString *GlobalParams::getBaseDir() {
  std::lock_guard<std::mutex> lock(paramsMutex);
  // Copied without a null test, so baseDirectory must have been set before this is called.
  return baseDirectory->copy();
}

void GlobalParams::setPSFile(const char *file) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  // The old string is freed before the new one is made, so file must not point into it. A null
  // file clears the setting, and getPSFile then returns null.
  delete psFile;
  psFile = file ? new GString(file) : nullptr;
}

// Drops the result of the lookup, so an unknown size name leaves the paper settings as they were
// without telling the caller. The work is in the Locked form because paramsMutex cannot be taken
// twice by one thread.
void GlobalParams::setPSPaperSize(const char *size) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  setPSPaperSizeLocked(size);
}

// The caller must hold paramsMutex. Returns false, with nothing changed, when the name is not in
// the table.
bool GlobalParams::setPSPaperSizeLocked(const char *size) {
  // Sizes are in points, 72 to the inch: letter is 8.5 by 11 inches, which gives 612 by 792. The
  // "match" row holds -1 for both sides in place of a real size.
  static const struct {
    const char *name;
    int w, h;
  } sizes[] = {{"match", -1, -1}, {"letter", 612, 792}, {"legal", 612, 1008}, {"A4", 595, 842}, {"A3", 842, 1190}};
  for (const auto &s : sizes) {
    // The comparison is exact and minds case: "A4" is found, "a4" is not.
    if (!strcmp(size, s.name)) {
      psPaperWidth = s.w;
      psPaperHeight = s.h;
      // The imageable area becomes the whole sheet, so any area set earlier is lost. For "A4" it
      // runs from 0, 0 to 595, 842; for "match" the upper corner is -1, -1.
      psImageableLLX = psImageableLLY = 0;
      psImageableURX = psPaperWidth;
      psImageableURY = psPaperHeight;
      return true;
    }
  }
  return false;
}

// Resets only the horizontal edges: a width of 500 gives an area from 0 to 500 across, while the
// bottom and top edges stay as they were.
void GlobalParams::setPSPaperWidth(int width) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psPaperWidth = width;
  psImageableLLX = 0;
  psImageableURX = psPaperWidth;
}

// The vertical counterpart of setPSPaperWidth: the left and right edges are untouched, so the two
// can be called in either order to set a full custom sheet.
void GlobalParams::setPSPaperHeight(int height) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psPaperHeight = height;
  psImageableLLY = 0;
  psImageableURY = psPaperHeight;
}

// Stores the edges without comparing them with each other or with the paper size. Call it after
// the paper setters, which would overwrite these values.
void GlobalParams::setPSImageableArea(int llx, int lly, int urx, int ury) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psImageableLLX = llx;
  psImageableLLY = lly;
  psImageableURX = urx;
  psImageableURY = ury;
}

void GlobalParams::setPSLevel(PSLevel level) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  psLevel = level;
}

// Stores the name without checking that such an encoding exists. The argument must not point into
// the old string, which is freed first.
void GlobalParams::setTextEncoding(const char *encodingName) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  delete textEncoding;
  textEncoding = new GString(encodingName);
}

// Accepts exactly "unix", "dos" or "mac" in lower case. Any other text returns false and keeps the
// previous line ending; s must not be null, as strcmp reads it.
bool GlobalParams::setTextEOL(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  if (!strcmp(s, "unix")) {
    textEOL = eolUnix;
  } else if (!strcmp(s, "dos")) {
    textEOL = eolDOS;
  } else if (!strcmp(s, "mac")) {
    textEOL = eolMac;
  } else {
    return false;
  }
  return true;
}

// The text is kept as given and not parsed here, so a wrong zoom value is not reported by this
// call.
void GlobalParams::setInitialZoom(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  delete initialZoom;
  initialZoom = new GString(s);
}

void GlobalParams::setScreenType(ScreenType t) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  screenType = t;
}

// The getter reads without the mutex, so this lock only orders the write against other locked
// code. Set the flag before other threads are at work.
void GlobalParams::setErrQuiet(int quiet) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  errQuiet = quiet;
}

void GlobalParams::setLanguage(const char *s) {
  std::lock_guard<std::mutex> lock(paramsMutex);
  delete language;
  // A null argument is stored as an empty string, so from here on getLanguage returns a string and
  // not null.
  language = new GString(s ? s : "");
}

// Without the lock, as its callers set it before the engine runs.
void GlobalParams::setBaseDir(const char *dir) {
  // Readers in getBaseDir copy this string under the mutex, which gives no protection against this
  // delete; that is why the call belongs before the engine runs.
  delete baseDirectory;
  baseDirectory = new GString(dir);
}
