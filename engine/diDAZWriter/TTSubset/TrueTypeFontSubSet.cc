/*
 * Builds a reduced TrueType font in an output stream from the tables of a source font. process
 * drives it in a fixed order: load the loca offsets, set the glyf length, add the components of
 * composite glyphs, rebuild glyf and loca, rebuild the name table, then write the directory and
 * the tables. The glyph map prevents duplicates while the list beside it supplies the order of
 * work. readTable switches the shared current reader, so code that needs a certain table has to
 * select it again after calling anything that reads another one. The output position lives in
 * fontPtr and moves on with every write.
 */
#include "diDAZWriter/TTSubset/TrueTypeFontSubSet.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "diDAZWriter/TTSubset/TrueTypeTables.h"
#include "pdf/stream/CachedBlockStream.h"

namespace {

// Composite glyph component flags.
constexpr int ARG_1_AND_2_ARE_WORDS = 0x0001;
constexpr int WE_HAVE_A_SCALE = 0x0008;
constexpr int MORE_COMPONENTS = 0x0020;
constexpr int WE_HAVE_AN_X_AND_Y_SCALE = 0x0040;
constexpr int WE_HAVE_A_TWO_BY_TWO = 0x0080;

// Where indexToLocFormat sits in head.
constexpr int headLocaFormatOffset = 50;
// Format, record count and storage offset, two bytes each.
constexpr int nameHeaderSize = 6;
// Six 16-bit fields: platform, encoding, language, name ID, string length and string offset.
constexpr int nameRecordSize = 12;
constexpr int windowsEnglish = 0x0409;
constexpr int lastKeptNameID = 7;
constexpr int zeroChunk = 4096;

// Rounds up to a multiple of 4, so 5 gives 8 and 8 stays 8. The result overflows for n above
// INT_MAX - 3, which is why createNewGlyphTables checks its total against that limit first.
int round4(int n) { return (n + 3) & ~3; }

unsigned short be16At(const unsigned char *p) { return (unsigned short)((p[0] << 8) | p[1]); }

void putBE16(std::vector<unsigned char> &v, int x) {
  v.push_back((unsigned char)(x >> 8));
  v.push_back((unsigned char)x);
}

// Name IDs whose text is replaced by the subset's name; other kept IDs retain their source string.
bool isTaggedNameID(int id) { return id == 1 || id == 3 || id == 4 || id == 6; }

// Reads the records of a name table (the table's reader at position 0).
// False when the table is shorter than its records say; a string that
// would start inside the records or end past the table gets length 0.
bool tt_face_load_names(RandomAccessFileOrArray *rf, int tableLength, st_MTT_NameTableRec *rec) {
  if (tableLength < nameHeaderSize) return false;
  ByteArray bytes(tableLength);
  rf->seek(0);
  if (rf->readFully(&bytes) != tableLength) return false;
  const unsigned char *p = bytes.data;
  rec->format = be16At(p);
  rec->numNameRecords = be16At(p + 2);
  rec->storageOffset = be16At(p + 4);
  // Three records end at 6 + 3 * 12 = 42. Even 65535 records give 786426, so the product fits an
  // int.
  const int recordsEnd = nameHeaderSize + nameRecordSize * rec->numNameRecords;
  if (tableLength < recordsEnd) return false;
  rec->names = new st_MTT_NameEntryRec[rec->numNameRecords];
  for (int i = 0; i < rec->numNameRecords; ++i) {
    const unsigned char *r = p + nameHeaderSize + nameRecordSize * i;
    st_MTT_NameEntryRec &e = rec->names[i];
    e.platformID = be16At(r);
    e.encodingID = be16At(r + 2);
    e.languageID = be16At(r + 4);
    e.nameID = be16At(r + 6);
    e.stringLength = be16At(r + 8);
    // Offsets in a record count from the string storage; adding storageOffset makes them count
    // from the table's start, as the check and the copy below need.
    e.stringOffset = (unsigned short)(rec->storageOffset + be16At(r + 10));
    if (e.stringOffset < recordsEnd || (int)e.stringOffset + e.stringLength > tableLength) e.stringLength = 0;
    e.string = new unsigned char[(size_t)e.stringLength + 2]();
    memcpy(e.string, p + e.stringOffset, e.stringLength);
  }
  return true;
}

} // namespace

// The order here is the order of the output's directory and data. Tags are exactly four
// characters, hence the blank in "cvt ", because assembleFont writes four bytes of each. The array
// sizes are repeated as counts there and must change together with the lists.
const char *const TrueTypeFontSubSet::tableNamesCmap[14] = {"cmap", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx",
                                                            "loca", "maxp", "OS/2", "name", "post", "prep", "kern"};
const char *const TrueTypeFontSubSet::tableNamesSimple[13] = {"cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca",
                                                              "maxp", "OS/2", "name", "post", "prep", "kern"};

st_MTT_NameTableRec::~st_MTT_NameTableRec() {
  // names is still null when loading stopped after the count was read but before the records were
  // allocated, so the count alone must not steer the loop.
  for (int i = 0; names && i < numNameRecords; ++i) delete[] names[i].string;
  delete[] names;
}

TrueTypeFontSubSet::TrueTypeFontSubSet(TrueTypeTables *ttA, IHashMap *glyphs, int includeCmapA)
    : tt(ttA), includeCmap(includeCmapA), glyphsUsed(glyphs) {
  if (!glyphs) return;
  IHashMapIter *iter;
  int key, val;
  glyphs->startIter(&iter);
  while (glyphs->getNext(&iter, &key, &val)) glyphsInList.append((unsigned short)key);
}

TrueTypeFontSubSet::~TrueTypeFontSubSet() = default;

void TrueTypeFontSubSet::addUsedGlyph(int glyph, int unicode) {
  // The map is missing when the constructor got none. It has to exist before flatGlyphs, which
  // does nothing without it, not even adding glyph 0.
  if (!glyphsUsed) glyphsUsed = std::make_unique<IHashMap>();
  if (glyphsUsed->lookup(glyph, nullptr)) return;
  glyphsUsed->add(glyph, unicode);
  glyphsInList.append((unsigned short)glyph);
}

int TrueTypeFontSubSet::readTable(const char *tag, int offset) {
  // The table keeps its reader between calls, so the position may be wherever the last user left
  // it; the seek below sets it afresh.
  table = tt && tag ? tt->AddTable(tag) : nullptr;
  rf = table ? table->reader : nullptr;
  if (!rf) {
    table = nullptr;
    return 0;
  }
  rf->seek(offset);
  return rf->length();
}

int TrueTypeFontSubSet::compareGlyph(const void *a, const void *b) {
  // Both values are widened from 16 bits to int, so the difference cannot overflow.
  return (int)*static_cast<const unsigned short *>(a) - (int)*static_cast<const unsigned short *>(b);
}

unsigned int TrueTypeFontSubSet::calculateChecksum(const ByteArray *b) {
  unsigned int sum = 0;
  if (!b) return 0;
  for (int i = 0; i < b->length; i += 4) {
    unsigned int w = 0;
    // Sums big-endian 32-bit words and lets the total wrap. Missing bytes of the last word count
    // as zero: 00 01 00 02 03 gives 0x00010002 + 0x03000000 = 0x03010002.
    for (int k = 0; k < 4; ++k) w = (w << 8) | (i + k < b->length ? b->data[i + k] : 0);
    sum += w;
  }
  return sum;
}

//------------------------------------------------------------------------
// Glyphs
//------------------------------------------------------------------------

bool TrueTypeFontSubSet::readLoca() {
  if (locaLoaded) return true;
  if (readTable("head", headLocaFormatOffset) < headLocaFormatOffset + 2) return false;
  // Format 0 stores half the byte offset in 16 bits, so a stored 50 means byte 100; otherwise
  // entries are 32-bit byte offsets.
  locaShortTable = rf->readUnsignedShort() == 0;
  const int length = readTable("loca", 0);
  if (!rf) return false;
  ByteArray bytes(length);
  rf->readFully(&bytes);
  const int entrySize = locaShortTable ? 2 : 4;
  // Entries after an early stop keep this 0, which makes their glyphs empty. Offsets 0, 100, 80,
  // 200 are kept as 0, 100, 80, 0: glyph 0 spans 0 to 100, and glyphs 1 and 2 have an end below
  // their start, which glyphRange refuses.
  locaOffsets.assign((size_t)(length / entrySize), 0);
  unsigned int prev = 0;
  for (size_t i = 0; i < locaOffsets.size(); ++i) {
    const unsigned char *p = bytes.data + i * entrySize;
    const unsigned int v =
        locaShortTable ? (unsigned int)be16At(p) * 2 : ((unsigned int)p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    locaOffsets[i] = v;
    // Offsets only grow; the first that falls back ends the table.
    if (i > 0 && v < prev) break;
    prev = v;
  }
  // Same size as the source loca, so the number of entries, and with it the glyph numbering, does
  // not change.
  newLocaTable = std::make_unique<ByteArray>(length);
  locaLoaded = true;
  return true;
}

bool TrueTypeFontSubSet::glyphRange(int glyph, int *start, int *end) const {
  // A glyph's end is the next entry's offset, so the last loca entry only closes the glyph before
  // it and is no glyph itself.
  if (glyph < 0 || glyph + 1 >= locaEntries()) return false;
  const unsigned int s = locaOffsets[(size_t)glyph], e = locaOffsets[(size_t)glyph + 1];
  // glyfLength is 0 until process sets it, and until then this refuses every glyph.
  if (e <= s || e > (unsigned int)glyfLength) return false;
  *start = (int)s;
  *end = (int)e;
  return true;
}

void TrueTypeFontSubSet::flatGlyphs() {
  if (!glyphsUsed || !tt->GetTable("glyf")) return;
  // Glyph 0 is the font's missing-glyph shape and is kept even when the document does not use it.
  if (!glyphsUsed->lookup(0, nullptr)) {
    glyphsUsed->add(0, 0);
    glyphsInList.append((unsigned short)0);
  }
  // The list grows while composites bring in their components.
  for (int i = 0; i < glyphsInList.getLength(); ++i) checkGlyphComposite(glyphsInList.get(i));
}

void TrueTypeFontSubSet::checkGlyphComposite(int glyph) {
  int start, end;
  if (!glyphRange(glyph, &start, &end)) return;
  readTable("glyf", start);
  // A negative contour count marks a composite; simple glyphs refer to no others.
  if (!rf || rf->readShort() >= 0) return;
  // numberOfContours, then the bounding box.
  int pos = start + 10;
  for (;;) {
    // Flags and component index take 4 bytes. Stopping here keeps a broken component chain from
    // running on into the next glyph's data.
    if (end - pos < 4) break;
    rf->seek(pos);
    const int flags = rf->readUnsignedShort();
    const int component = rf->readUnsignedShort();
    // Components past the loca offsets do not exist.
    if (component + 1 < locaEntries() && !glyphsUsed->lookup(component, nullptr)) {
      glyphsUsed->add(component, 0);
      glyphsInList.append((unsigned short)component);
    }
    // The arguments are two words or two bytes, followed by an optional scale of 2, 4 or 8 bytes.
    // With flags 0x0029 (words, one scale, more components) skip is 4 + 2 = 6, and the next
    // component lies 4 + 6 = 10 bytes on.
    int skip = flags & ARG_1_AND_2_ARE_WORDS ? 4 : 2;
    if (flags & WE_HAVE_A_SCALE) {
      skip += 2;
    } else if (flags & WE_HAVE_AN_X_AND_Y_SCALE) {
      skip += 4;
    }
    if (flags & WE_HAVE_A_TWO_BY_TWO) skip += 8;
    pos += 4 + skip;
    if (!(flags & MORE_COMPONENTS)) break;
  }
}

bool TrueTypeFontSubSet::createNewGlyphTables() {
  // The loop below walks the glyph indices upwards with a single cursor into the list, so an
  // unsorted list would lose glyphs.
  glyphsInList.sort(&TrueTypeFontSubSet::compareGlyph);
  long long size = 0;
  for (int i = 0; i < glyphsInList.getLength(); ++i) {
    int start, end;
    if (glyphRange(glyphsInList.get(i), &start, &end)) size += end - start;
  }
  // Used glyphs are disjoint ranges of glyf, so this stays below its length.
  if (size > INT_MAX - 3) return false;
  newGlyfTable = std::make_unique<ByteArray>(round4((int)size));
  readTable("glyf", 0);
  RandomAccessFileOrArray *glyf = rf;
  int listIndex = 0;
  int running = 0;
  for (int i = 0; i < locaEntries(); ++i) {
    // The entry is written before the glyph's bytes are added, so an unused glyph gets the same
    // offset as its successor and is empty. If only glyph 0 (20 bytes) and glyph 3 (40 bytes) are
    // used, the byte offsets are 0, 20, 20, 20, 60.
    unsigned char *entry = newLocaTable->data + (locaShortTable ? 2 * i : 4 * i);
    if (locaShortTable) {
      // Halving loses nothing: short source offsets were doubled on loading, so each glyph length,
      // and therefore running, is even.
      entry[0] = (unsigned char)((running / 2) >> 8);
      entry[1] = (unsigned char)(running / 2);
    } else {
      entry[0] = (unsigned char)(running >> 24);
      entry[1] = (unsigned char)(running >> 16);
      entry[2] = (unsigned char)(running >> 8);
      entry[3] = (unsigned char)running;
    }
    if (listIndex >= glyphsInList.getLength() || glyphsInList.get(listIndex) != i) continue;
    // Moves on before the range check, so that a used but empty glyph does not hold up the ones
    // after it.
    ++listIndex;
    int start, end;
    if (!glyphRange(i, &start, &end)) continue;
    glyf->seek(start);
    if (glyf->readFully(newGlyfTable.get(), running, end - start) != end - start) return false;
    running += end - start;
  }
  return true;
}

//------------------------------------------------------------------------
// Name table
//------------------------------------------------------------------------

void TrueTypeFontSubSet::createNewNameTables(const char *fontName) {
  if (!fontName) return;
  const int length = readTable("name", 0);
  // Each early return leaves newNameTable null, and assembleFont then copies the source's name
  // table instead.
  if (!rf) return;
  st_MTT_NameTableRec rec;
  if (!tt_face_load_names(rf, length, &rec)) return;

  struct OutRecord {
    int platform, encoding, language, nameID;
    std::string bytes;
  };
  // The cap of 0x7fff characters keeps the two-byte form at 0xfffe bytes at most, which still fits
  // a record's 16-bit length.
  const std::string name8(fontName, strnlen(fontName, 0x7fff));
  std::string name16;
  // A zero before each byte gives big-endian UTF-16 for ASCII names: "AB" becomes 00 41 00 42.
  for (char c : name8) name16 += std::string(1, '\0') + c;
  std::vector<OutRecord> records;
  // Adds single-byte records for platform 1 where the source has none for these IDs; existing ones
  // get the new name in the loop below.
  for (int id : {3, 4, 6}) {
    bool present = false;
    for (int i = 0; i < rec.numNameRecords; ++i) {
      const st_MTT_NameEntryRec &e = rec.names[i];
      present |= e.platformID == 1 && e.encodingID == 0 && e.languageID == 0 && e.nameID == id;
    }
    if (!present) records.push_back({1, 0, 0, id, name8});
  }
  for (int i = 0; i < rec.numNameRecords; ++i) {
    const st_MTT_NameEntryRec &e = rec.names[i];
    if (e.platformID == 3 && e.encodingID == 1 && e.languageID != windowsEnglish) continue;
    if (e.nameID > lastKeptNameID) continue;
    OutRecord r{e.platformID, e.encodingID, e.languageID, e.nameID, ""};
    if (isTaggedNameID(e.nameID)) {
      // Platforms 0 and 3 (Unicode and Windows) take the two-byte text, others the single-byte
      // text.
      r.bytes = e.platformID == 0 || e.platformID == 3 ? name16 : name8;
    } else {
      r.bytes.assign(reinterpret_cast<const char *>(e.string), e.stringLength);
    }
    if (!r.bytes.empty()) records.push_back(std::move(r));
  }
  // Counts and offsets are 16-bit: a table that cannot say them stays as it was.
  const long long storage = nameHeaderSize + (long long)nameRecordSize * (long long)records.size();
  long long strings = 0;
  for (const OutRecord &r : records) strings += (long long)r.bytes.size();
  if (storage > 0xffff || strings > 0xffff) return;

  std::vector<unsigned char> t;
  putBE16(t, rec.format);
  putBE16(t, (int)records.size());
  putBE16(t, (int)storage);
  int offset = 0;
  for (const OutRecord &r : records) {
    putBE16(t, r.platform);
    putBE16(t, r.encoding);
    putBE16(t, r.language);
    putBE16(t, r.nameID);
    putBE16(t, (int)r.bytes.size());
    // Counted from the string storage, so the strings have to be appended below in the same order
    // as the records.
    putBE16(t, offset);
    offset += (int)r.bytes.size();
  }
  for (const OutRecord &r : records) t.insert(t.end(), r.bytes.begin(), r.bytes.end());
  newNameTable = std::make_unique<ByteArray>(round4((int)t.size()));
  memcpy(newNameTable->data, t.data(), t.size());
}

//------------------------------------------------------------------------
// Output
//------------------------------------------------------------------------

void TrueTypeFontSubSet::writeFontString(const unsigned char *s, int n) {
  if (n <= 0) return;
  // The stream's own position is not relied on, because zero filling and table copies move it too.
  // Write failures are not reported here; assembleFont asks the stream for its error state at the
  // end.
  out->seek((unsigned)fontPtr);
  out->write(reinterpret_cast<const char *>(s), n);
  fontPtr += n;
}

void TrueTypeFontSubSet::writeFontInt(int v) {
  const unsigned char b[4] = {(unsigned char)(v >> 24), (unsigned char)(v >> 16), (unsigned char)(v >> 8),
                              (unsigned char)v};
  writeFontString(b, 4);
}

void TrueTypeFontSubSet::writeFontShort(int v) {
  const unsigned char b[2] = {(unsigned char)(v >> 8), (unsigned char)v};
  writeFontString(b, 2);
}

bool TrueTypeFontSubSet::assembleFont() {
  const char *const *names = includeCmap ? tableNamesCmap : tableNamesSimple;
  const int nNames = includeCmap ? 14 : 13;
  struct Entry {
    const char *tag;
    const ByteArray *data; // NULL: copied from the source
    unsigned int checksum;
    int length;
  };
  std::vector<Entry> entries;
  long long total = 0;
  for (int i = 0; i < nNames; ++i) {
    const char *tag = names[i];
    Int3 *src = tt->GetTable(tag);
    if (!src) continue;
    const ByteArray *data = nullptr;
    if (!strcmp(tag, "glyf")) {
      data = newGlyfTable.get();
    } else if (!strcmp(tag, "loca")) {
      data = newLocaTable.get();
    } else if (!strcmp(tag, "name") && newNameTable) {
      data = newNameTable.get();
    }
    // A copied table must lie in the file whole.
    const unsigned int fileLength = (unsigned int)tt->GetFile()->length();
    // Written as a subtraction after the first test, so that a huge offset plus length cannot wrap
    // around and pass.
    if (!data && (src->offset > fileLength || src->length > fileLength - src->offset)) return false;
    const int length = data ? data->length : (int)src->length;
    // A copied table keeps the checksum from the source directory because its bytes do not change;
    // rebuilt ones need a new sum.
    entries.push_back({tag, data, data ? calculateChecksum(data) : src->checksum, length});
    total += round4(length);
  }
  const int numTables = (int)entries.size();
  total += 12 + 16LL * numTables;
  if (total > INT_MAX) return false;

  // Zeros first, so padding and gaps need no writing.
  std::vector<char> zeros(zeroChunk, 0);
  out->seek(0);
  for (long long done = 0; done < total;) {
    const long n = (long)(total - done < zeroChunk ? total - done : zeroChunk);
    if (out->write(zeros.data(), n) != n) return false;
    done += n;
  }
  fontPtr = 0;
  int selector = 0;
  while ((2 << selector) <= numTables) ++selector;
  // The header describes the largest power of two not above the table count. For 10 tables
  // selector is 3, searchRange is 16 * 8 = 128 and the last field is 160 - 128 = 32.
  const int searchRange = 16 * (1 << selector);
  writeFontInt(0x00010000);
  writeFontShort(numTables);
  writeFontShort(searchRange);
  writeFontShort(selector);
  writeFontShort(16 * numTables - searchRange);
  int offset = 12 + 16 * numTables;
  for (const Entry &e : entries) {
    writeFontString(reinterpret_cast<const unsigned char *>(e.tag), 4);
    writeFontInt((int)e.checksum);
    writeFontInt(offset);
    writeFontInt(e.length);
    // Must advance exactly as fontPtr does in the loop below, or the directory would point beside
    // the data.
    offset += round4(e.length);
  }
  for (const Entry &e : entries) {
    if (e.data) {
      writeFontString(e.data->data, e.length);
    } else {
      readTable(e.tag, 0);
      // CopyData writes at the stream's current position and knows nothing of fontPtr, so the seek
      // comes before it and fontPtr is moved by hand after it.
      out->seek((unsigned)fontPtr);
      // A table the file cannot give whole makes no font.
      if (!rf || CopyData(rf, e.length, out) != e.length) return false;
      fontPtr += e.length;
    }
    fontPtr = round4(fontPtr);
  }
  out->seek((unsigned)fontPtr);
  return !out->getLastError();
}

int TrueTypeFontSubSet::process(const char *fontName, CachedBlockStream *outA) {
  out = outA;
  if (!out || !tt) return 0;
  bool ok = readLoca() && tt->GetTable("glyf");
  if (ok) {
    readTable("glyf", 0);
    // Has to come before flatGlyphs and createNewGlyphTables, which both test glyph ranges against
    // it.
    glyfLength = rf ? rf->length() : 0;
    flatGlyphs();
    ok = createNewGlyphTables();
  }
  if (ok) {
    createNewNameTables(fontName);
    ok = assembleFont();
  }
  // readLoca allocates the new loca only when it first loads the offsets, so after this the object
  // cannot build a second subset.
  newLocaTable.reset();
  newGlyfTable.reset();
  newNameTable.reset();
  if (!ok) {
    // assembleFont may already have written zeros or some tables when it fails; the caller must
    // not find a partial font.
    out->truncate(0);
    return 0;
  }
  return (int)out->getLength();
}
