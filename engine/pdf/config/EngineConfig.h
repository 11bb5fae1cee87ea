// Sets the engine up as the document adapters do on the first open: finds
// the resource folder, writes the engine configuration file
// "LMZPDFConfig.txt" into the per-user cache folder (CMap, collection-map
// and font lines), makes the temporary folder "LMZPDF_TEMP" beside it, and
// creates the global parameters from that file.
#pragma once

class GString;
class GlobalParams;

// The folder holding cmap/ and cidToUnicode/: the source tree's
// resources/ (a build), the install location, then the per-user and system
// data folders. NULL when none has them.
GString *findResourceDir();

// The configuration lines for resources at resDir (may be NULL) and the
// fonts found on this system: the URW Type 1 base-14 substitutes, their
// TrueType metric twins and the CJK fallback folders. Fonts are looked for
// in Debian's folders, then in fontconfig's listing.
GString *makeEngineConfig(const char *resDir);

// The path of a font file of that name in the given folders or, failing
// those, in fontconfig's listing (fc-list); NULL when none.
GString *locateSystemFontFile(const char *fileName);

// Creates globalParams once per process (later calls return it).
GlobalParams *initEngineGlobalParams();
// Deletes globalParams (at the end of the process).
void freeEngineGlobalParams();
