/*
 * Decodes the JBIG2 data of a PDF stream into one page bitmap and hands it out as inverted bytes.
 * reset() does all the decoding: it reads the segments of the globals stream, then those of the
 * main stream, and the read methods afterwards just walk the finished bitmap from dataPtr to
 * dataEnd. The segment readers share curStr, curSegs and three entropy decoders, which have to be
 * attached to the same stream. Byte counters let the segment loop find the next header, and a work
 * budget in pixels ends decoding that grows out of proportion.
 */
#include "pdf/jbig2/JBIG2Stream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "util/Error.h"

namespace {

// Context sizes in bits per generic and refinement template.
const unsigned contextSize[4] = {16, 13, 10, 10};
const unsigned refContextSize[2] = {13, 10};

// Lines of a code-table segment beyond which the table cannot be real.
constexpr unsigned maxCodeTableLines = 1u << 20;

} // namespace

JBIG2Stream::JBIG2Stream(Stream *strA, Object *globalsStreamA) : DecodeFilter(strA) {
  globalsStreamA->copy(&globalsStream);
  // The small sizes are placeholders that keep these pointers non-null; resetGenericStats(),
  // resetRefinementStats() and resetIntStats() replace them when the real size is known.
  genericRegionStats = std::make_unique<JArithmeticDecoderStats>(1 << 1);
  refinementRegionStats = std::make_unique<JArithmeticDecoderStats>(1 << 1);
  // The integer decoding procedures use 9-bit contexts, so 512 entries each.
  for (auto *p : {&iadhStats, &iadwStats, &iaexStats, &iaaiStats, &iadtStats, &iaitStats, &iafsStats, &iadsStats,
                  &iardxStats, &iardyStats, &iardwStats, &iardhStats, &iariStats}) {
    *p = std::make_unique<JArithmeticDecoderStats>(1 << 9);
  }
  iaidStats = std::make_unique<JArithmeticDecoderStats>(1 << 1);
}

JBIG2Stream::~JBIG2Stream() {
  close();
  globalsStream.free();
}

// The copy shares no decoded data; it decodes for itself when it is reset.
Stream *JBIG2Stream::copy() { return new JBIG2Stream(str->copy(), &globalsStream); }

void JBIG2Stream::reset() {
  resetStatus();
  pageBitmap.reset();
  globalSegs.clear();
  pageSegs.clear();
  // Cleared once for both streams, so globals and page data draw on the same budget. If the
  // globals use it up, readSegments() does not enter its loop for the page.
  work = 0;
  workExceeded = false;
  pageArea = 0;
  pageW = pageH = curPageH = 0;
  pageDefPixel = 0;

  // The globals come first because page segments refer to symbols, patterns and tables stored from
  // them.
  if (globalsStream.isStream()) {
    curSegs = &globalSegs;
    curStr = globalsStream.getStream();
    curStr->reset();
    attachDecoders(curStr);
    if (skipFileHeader()) readSegments();
    curStr->close();
  }

  curSegs = &pageSegs;
  curStr = str;
  curStr->reset();
  attachDecoders(curStr);
  if (skipFileHeader()) readSegments();

  // Without a page both pointers are null and the read methods report the end of the data.
  if (pageBitmap) {
    dataPtr = pageBitmap->getDataPtr();
    dataEnd = dataPtr + pageBitmap->getDataSize();
  } else {
    dataPtr = dataEnd = nullptr;
  }
}

void JBIG2Stream::close() {
  pageBitmap.reset();
  globalSegs.clear();
  pageSegs.clear();
  curSegs = nullptr;
  curStr = nullptr;
  dataPtr = dataEnd = nullptr;
  attachDecoders(nullptr);
  DecodeFilter::close();
}

// A limit of 0 means no limit. Otherwise pageBitmap is dereferenced, so a page must exist;
// lookChar() checks dataPtr first.
bool JBIG2Stream::atOutputCap() const {
  unsigned long long limit = getOutputLimit();
  return limit && (unsigned long long)(dataPtr - pageBitmap->getDataPtr()) >= limit;
}

int JBIG2Stream::getChar() {
  // JBIG2 codes black as 1 while PDF image data has black as 0, so bytes are inverted: 0xF0 goes
  // out as 0x0F. The end test precedes admitOutput(), which is asked only for a byte that exists.
  if (dataPtr && dataPtr < dataEnd && admitOutput(1) == 1) {
    return (*dataPtr++ ^ 0xFF) & 0xFF;
  }
  return EOF;
}

int JBIG2Stream::lookChar() {
  if (!dataPtr || dataPtr >= dataEnd) {
    return EOF;
  }
  // Looking does not move dataPtr, so the position is compared with the limit instead of admitting
  // a byte at every look.
  if (atOutputCap()) {
    admitOutput(1); // reports the cap, once
    return EOF;
  }
  return (*dataPtr ^ 0xFF) & 0xFF;
}

int JBIG2Stream::getBlock(char *blk, int size) {
  if (size <= 0 || !dataPtr) {
    return 0;
  }
  // The minimum is taken in ptrdiff_t, so the cast to int cannot overflow for a large page. n may
  // be smaller than size.
  int n = admitOutput((int)std::min<ptrdiff_t>(size, dataEnd - dataPtr));
  for (int i = 0; i < n; ++i) {
    blk[i] = (char)(dataPtr[i] ^ 0xFF);
  }
  dataPtr += n;
  return n;
}

GString *JBIG2Stream::getPSFilter(int /*psLevel*/, const char * /*indent*/) { return nullptr; }

int JBIG2Stream::isBinary(int /*last*/) { return str->isBinary(1); }

// All three move together, since a segment may be coded for whichever of them its flags select.
// Null detaches them.
void JBIG2Stream::attachDecoders(Stream *s) {
  arithDecoder.setStream(s);
  huffDecoder.setStream(s);
  mmrDecoder.setStream(s);
}

// Returns whether segments can be read from here. A stream without a file header, the normal case
// in PDF, is left at its first byte.
bool JBIG2Stream::skipFileHeader() {
  static const unsigned char id[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
  if (curStr->lookChar() != id[0]) {
    return true;
  }
  unsigned char got[8];
  int n = 0;
  while (n < 8) {
    int c = curStr->getChar();
    if (c == EOF) break;
    got[n++] = (unsigned char)c;
  }
  if (n < 8 || memcmp(got, id, 8)) {
    // A segment number that happens to start like the header.
    curStr->reset();
    return true;
  }
  unsigned flags, nPages;
  // Bit 1 set means the page count is unknown and absent: flags 1 are followed by four more bytes,
  // flags 3 by none.
  if (!readUByte(&flags) || (!(flags & 2) && !readULong(&nPages))) {
    reportEOF();
    return false;
  }
  // With random access all segment headers come before all data, which readSegments() cannot
  // follow: it expects the data right behind each header.
  if (!(flags & 1)) {
    reportDamage("JBIG2 file of random-access organisation in a PDF stream");
    return false;
  }
  error(errSyntaxWarning, getPos(), "JBIG2 stream starts with a file header");
  return true;
}

namespace {

// The casts come before the shifts so that a high byte of 0x80 or more does not overflow int. 00
// 00 01 2C gives 300.
unsigned bigEndian32(const unsigned char *p) {
  return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
}

// Whether MMR data of n bytes ends with end-of-block (0x001001) and at most
// the zero bits that pad it to a byte.
bool endsWithEOFB(const unsigned char *d, size_t n) {
  // End-of-block ends in a 1-bit and padding adds at most 7 zeros, so a zero last byte rules it
  // out. This also keeps zero from __builtin_ctz, where the result is undefined.
  if (n == 0 || d[n - 1] == 0) return false;
  uint64_t bits = 0;
  // Four bytes are enough for 24 bits and up to 7 of padding. F0 01 00 10 has pad = 4 and leaves
  // 0x001001 after the shift and mask.
  for (size_t i = n >= 4 ? n - 4 : 0; i < n; ++i) bits = (bits << 8) | d[i];
  const int pad = __builtin_ctz(d[n - 1]);
  return ((bits >> pad) & 0xFFFFFF) == 0x001001;
}

} // namespace

// Collects the data of a generic region whose length is unknown and returns the row count stored
// behind it, or nullopt when none is found. Arithmetic data keeps its end marker in *data; for MMR
// the marker and count are cut off. Bytes are taken straight from curStr and do not enter
// byteCounter.
std::optional<unsigned> JBIG2Stream::readUnknownLengthData(std::vector<char> *data, bool mmr, unsigned w, unsigned h,
                                                           unsigned maxRows) {
  auto plausible = [&](unsigned rows) { return rows > 0 && rows <= maxRows && JBIG2Bitmap::validSize(w, rows); };
  auto bytes = [&]() { return (const unsigned char *)data->data(); };
  for (;;) {
    int c = curStr->getChar();
    if (c == EOF || data->size() >= maxUnknownLengthData) {
      break;
    }
    data->push_back((char)c);
    const size_t n = data->size();
    if (!mmr) {
      // In coded data 0xFF is always followed by a byte below 0x90: 0xFF
      // 0xAC can only be the end marker. Writers that end the coded data
      // with it as well repeat it before the row count.
      if (n < 2 || bytes()[n - 2] != 0xFF || c != 0xAC) continue;
      unsigned char count[4];
      int got = 0;
      while (got < 4) {
        int b = curStr->getChar();
        if (b == EOF) return std::nullopt; // the region keeps its own height
        count[got++] = (unsigned char)b;
        // A repeated marker is moved into the data and the count starts afresh: after FF AC, the
        // bytes FF AC 00 00 01 2C give 300 rows.
        if (got == 2 && count[0] == 0xFF && count[1] == 0xAC) {
          if (data->size() >= maxUnknownLengthData) return std::nullopt;
          data->push_back((char)0xFF);
          data->push_back((char)0xAC);
          got = 0;
        }
      }
      return bigEndian32(count);
    }
    // MMR data holds no sixteen zero bits in a row (its longest run is the
    // eleven of end-of-block), so 0x00 0x00 ends it, and the row count
    // follows. Older writers end it with end-of-block and put the row count
    // right after it; the count's high bytes are then the zeros.
    if (n >= 4) {
      const unsigned char *q = bytes() + n - 4;
      if (q[0] == 0 && q[1] == 0 && plausible(bigEndian32(q)) && endsWithEOFB(bytes(), n - 4)) {
        const unsigned rows = bigEndian32(q);
        data->resize(n - 4);
        return rows;
      }
    }
    if (n < 6) continue;
    const size_t at = n - 6;
    const unsigned char *q = bytes() + at;
    if (q[0] != 0 || q[1] != 0) continue;
    const unsigned rows = bigEndian32(q + 2);
    // Data that does not end with end-of-block may end with a zero byte:
    // with three zeros the marker may start one byte later. The row count
    // that matches the region's height decides, else the earlier marker.
    if (q[2] == 0 && !endsWithEOFB(bytes(), at)) {
      const int next = curStr->lookChar();
      if (next != EOF) {
        // If the data ends in a zero byte before 00 00 and the count 00 00 01 2C, the earlier
        // reading gives 1 row and the later one 300. With h = 300 the later one wins, and at + 1
        // keeps the zero as data.
        const unsigned char later[4] = {q[3], q[4], q[5], (unsigned char)next};
        const unsigned laterRows = bigEndian32(later);
        if (plausible(laterRows) && (!plausible(rows) || (laterRows == h && rows != h))) {
          curStr->getChar();
          data->resize(at + 1);
          return laterRows;
        }
      }
    }
    // If the count is implausible, the zeros are taken as data and the search goes on.
    if (plausible(rows)) {
      data->resize(at);
      return rows;
    }
  }
  // Some writers drop the marker and keep the row count: the last four
  // bytes, when they can be the row count of this region.
  if (data->size() >= 4) {
    const unsigned rowCount = bigEndian32(bytes() + data->size() - 4);
    if (plausible(rowCount)) {
      data->resize(data->size() - 4);
      return rowCount;
    }
  }
  // The decoder reads the end of the data as it would read the marker.
  error(errSyntaxWarning, getPos(), "JBIG2 generic region of unknown length lacks its end marker");
  return std::nullopt;
}

// Reads segment headers and dispatches their data until the stream ends, an end-of-file segment
// comes, the work budget is spent or the position of the next header can no longer be relied on.
void JBIG2Stream::readSegments() {
  while (!workExceeded) {
    unsigned segNum, segFlags, refFlags, page, segLength;
    if (!readULong(&segNum)) {
      return; // the normal end
    }
    if (!readUByte(&segFlags) || !readUByte(&refFlags)) {
      reportEOF();
      return;
    }
    unsigned segType = segFlags & 0x3F;
    unsigned nRefSegs = refFlags >> 5;
    // The value 7 marks the long form: the low 29 bits of a four-byte field hold the count.
    if (nRefSegs == 7) {
      unsigned c1, c2, c3;
      if (!readUByte(&c1) || !readUByte(&c2) || !readUByte(&c3)) {
        reportEOF();
        return;
      }
      nRefSegs = ((refFlags << 24) | (c1 << 16) | (c2 << 8) | c3) & 0x1FFFFFFF;
      // one retention bit for this segment and one per referred-to segment
      unsigned nRetain = (nRefSegs + 8) >> 3;
      // The retention flags take n + 1 bits rounded up to bytes: 7 references need 1 byte, 8 need
      // 2.
      if (curStr->discardChars(nRetain) != nRetain) {
        reportEOF();
        return;
      }
    }
    std::vector<unsigned> refSegs;
    // The list grows as references are read; a huge false count ends at the end of the data
    // instead of being reserved up front.
    for (unsigned i = 0; i < nRefSegs; ++i) {
      unsigned ref;
      bool ok;
      // A segment refers only to lower numbers, so its own number sets the width: 1 byte up to
      // 256, 2 up to 65536, else 4.
      if (segNum <= 256) {
        ok = readUByte(&ref);
      } else if (segNum <= 65536) {
        ok = readUWord(&ref);
      } else {
        ok = readULong(&ref);
      }
      if (!ok) {
        reportEOF();
        return;
      }
      refSegs.push_back(ref);
    }
    bool pageOk = (segFlags & 0x40) ? readULong(&page) : readUByte(&page);
    if (!pageOk || !readULong(&segLength)) {
      reportEOF();
      return;
    }

    // Regions need a page to be drawn on. Dictionaries and code tables pass, which is what lets a
    // globals stream without a page hold them.
    if (!pageBitmap && ((segType >= 4 && segType <= 7) || (segType >= 20 && segType <= 43))) {
      reportDamage("First JBIG2 segment associated with a page must be a page information segment");
      return;
    }

    // The header fields were counted too. Starting from zero here makes the four counters add up
    // to data bytes alone, to compare with segLength.
    byteCounter = 0;
    arithDecoder.resetByteCounter();
    huffDecoder.resetByteCounter();
    mmrDecoder.resetByteCounter();

    switch (segType) {
    case 0:
      // The symbol dictionary and page information readers can end the loop by their result; the
      // other readers return nothing and rely on the length check below.
      if (!readSymbolDictSeg(segNum, segLength, refSegs)) {
        return;
      }
      break;
    case 4: readTextRegionSeg(segNum, false, false, segLength, refSegs); break;
    case 6: readTextRegionSeg(segNum, true, false, segLength, refSegs); break;
    case 7: readTextRegionSeg(segNum, true, true, segLength, refSegs); break;
    case 16: readPatternDictSeg(segNum, segLength); break;
    case 20: readHalftoneRegionSeg(segNum, false, false, segLength, refSegs); break;
    case 22: readHalftoneRegionSeg(segNum, true, false, segLength, refSegs); break;
    case 23: readHalftoneRegionSeg(segNum, true, true, segLength, refSegs); break;
    case 36: readGenericRegionSeg(segNum, false, false, segLength); break;
    case 38: readGenericRegionSeg(segNum, true, false, segLength); break;
    case 39: readGenericRegionSeg(segNum, true, true, segLength); break;
    case 40: readGenericRefinementRegionSeg(segNum, false, false, segLength, refSegs); break;
    case 42: readGenericRefinementRegionSeg(segNum, true, false, segLength, refSegs); break;
    case 43: readGenericRefinementRegionSeg(segNum, true, true, segLength, refSegs); break;
    case 48:
      if (!readPageInfoSeg()) {
        return;
      }
      break;
    case 50: readEndOfStripeSeg(segLength); break;
    case 51: break;
    case 52: readProfilesSeg(segLength); break;
    case 53: readCodeTableSeg(segNum, segLength); break;
    case 62: readExtensionSeg(segLength); break;
    default:
      error(errSyntaxError, getPos(), "Unknown segment type in JBIG2 stream");
      readUnknownSeg(segLength);
      // Fewer bytes skipped than announced means that the stream ended inside the segment.
      if (byteCounter < segLength) {
        reportEOF();
        return;
      }
      break;
    }

    // An immediate generic region may leave its length unknown: it has
    // read its own end.
    if (!((segType == 38 || segType == 39) && segLength == 0xFFFFFFFF)) {
      byteCounter += arithDecoder.getByteCounter();
      byteCounter += huffDecoder.getByteCounter();
      byteCounter += mmrDecoder.getByteCounter();
      // Reading less than announced is tolerated up to 65536 bytes: with segLength 100 and 90
      // bytes counted, 10 are skipped to reach the next header. Reading more, or a larger gap,
      // means that the next header cannot be located.
      if (byteCounter > segLength || segLength - byteCounter > 65536) {
        reportDamage("Invalid segment length in JBIG2 stream");
        return;
      }
      unsigned rest = segLength - byteCounter;
      if (rest > 0) {
        curStr->discardChars(rest);
      }
    }

    if (segType == 51) {
      return;
    }
  }
}

// Returns false only when the data ends. A bad size returns true without making a page, and the
// loop goes on.
bool JBIG2Stream::readPageInfoSeg() {
  unsigned xRes, yRes, flags, striping;
  if (!readULong(&pageW) || !readULong(&pageH) || !readULong(&xRes) || !readULong(&yRes) || !readUByte(&flags) ||
      !readUWord(&striping)) {
    reportEOF();
    return false;
  }
  pageDefPixel = (flags >> 2) & 1;
  // A page of unknown height starts with the maximum stripe size, the low 15 bits: striping 0x8064
  // gives 100 rows. growPage() extends it later.
  unsigned h = pageH == 0xFFFFFFFF ? (striping & 0x7FFF) : pageH;
  // the size is bounded in 64-bit arithmetic; wide pages are fine as such
  if (pageW == 0 || pageH == 0 || !JBIG2Bitmap::validSize(pageW, h)) {
    reportDamage("Bad page size in JBIG2 stream");
    return true;
  }
  // Set before spend(), whose budget depends on it. The maximum keeps a later, smaller page from
  // shrinking the budget.
  pageArea = std::max<uint64_t>(pageArea, (uint64_t)pageW * h);
  if (!spend((uint64_t)pageW * h)) {
    return true;
  }
  curPageH = h;
  pageBitmap = std::make_unique<JBIG2Bitmap>(0, (int)pageW, (int)curPageH);
  if (pageDefPixel) {
    pageBitmap->clearToOne();
  } else {
    pageBitmap->clearToZero();
  }
  return true;
}

void JBIG2Stream::readEndOfStripeSeg(unsigned length) { byteCounter += curStr->discardChars(length); }

void JBIG2Stream::readProfilesSeg(unsigned length) { byteCounter += curStr->discardChars(length); }

void JBIG2Stream::readExtensionSeg(unsigned length) { byteCounter += curStr->discardChars(length); }

void JBIG2Stream::readUnknownSeg(unsigned length) { byteCounter += curStr->discardChars(length); }

// Makes room for a region ending at row y + h, on pages of unknown height only. If the new size is
// invalid or unaffordable the page stays as it is.
void JBIG2Stream::growPage(unsigned y, unsigned h) {
  if (!pageBitmap || pageH != 0xFFFFFFFF) {
    return;
  }
  // 64 bits, because y + h can wrap in 32; the INT_MAX test below fits the bitmap's int height.
  uint64_t bottom = (uint64_t)y + h;
  if (bottom <= curPageH || bottom <= (uint64_t)pageBitmap->getHeight() || bottom > INT_MAX) {
    return;
  }
  if (!JBIG2Bitmap::validSize(pageBitmap->getWidth(), (int64_t)bottom)) {
    return;
  }
  pageArea = std::max<uint64_t>(pageArea, (uint64_t)pageBitmap->getWidth() * bottom);
  // Only the added rows are charged: growing a page 1000 wide from 100 to 250 rows costs 150000.
  if (!spend((uint64_t)pageBitmap->getWidth() * (bottom - pageBitmap->getHeight()))) {
    return;
  }
  pageBitmap->expand((int)bottom, pageDefPixel);
}

// How many rows of a region, counted from its top, must be decoded to fill the page. y is taken as
// signed: on a page of 1000 rows, h = 300 gives 100 at y = 900 and 300 at y = -50, since rows
// above the page still have to be passed through.
unsigned JBIG2Stream::visibleRows(unsigned y, unsigned h) const {
  if (!pageBitmap) {
    return 0;
  }
  int64_t rows = (int64_t)pageBitmap->getHeight() - (int)y;
  return rows <= 0 ? 0 : rows >= h ? h : (unsigned)rows;
}

// The same reckoning for columns, with x taken as signed.
unsigned JBIG2Stream::visibleCols(unsigned x, unsigned w) const {
  if (!pageBitmap) {
    return 0;
  }
  int64_t cols = (int64_t)pageBitmap->getWidth() - (int)x;
  return cols <= 0 ? 0 : cols >= w ? w : (unsigned)cols;
}

// The Huffman decoder carries on with 0xFF bytes after the end instead of failing, so running out
// shows in the counter. Up to maxPastEnd such bytes are accepted.
bool JBIG2Stream::dataExhausted(bool huff) const {
  return (huff ? huffDecoder.getPastEndCounter() : arithDecoder.getPastEndCounter()) > maxPastEnd;
}

// The number of pixels that may be processed: a floor plus a multiple of the image area, at most
// maxWork. The area is the smaller of page and declared image; before a page is known, the
// declared one or 0.
uint64_t JBIG2Stream::workBudget() const {
  uint64_t area = pageArea;
  if (unsigned long long limit = getOutputLimit()) {
    // 8 pixels a byte of the declared image
    uint64_t declared = limit >= maxWork ? maxWork : (uint64_t)limit * 8;
    area = pageArea ? std::min<uint64_t>(pageArea, declared) : declared;
  }
  // Dividing the cap instead of multiplying the area avoids overflow in the product below.
  if (area >= maxWork / workPerPagePixel) {
    return maxWork;
  }
  return std::min(maxWork, workFloor + workPerPagePixel * area);
}

uint64_t JBIG2Stream::workLeft() const {
  uint64_t budget = workBudget();
  // The budget can drop below work when a page smaller than the declared image becomes known; the
  // test keeps the unsigned subtraction from wrapping.
  return workExceeded || work >= budget ? 0 : budget - work;
}

// Called before the work is done. A refused charge is not added to work, but it sets workExceeded,
// so all later charges fail as well.
bool JBIG2Stream::spend(uint64_t pixels) {
  if (workExceeded) {
    return false;
  }
  if (pixels > workLeft()) {
    exceedWork();
    return false;
  }
  work += pixels;
  return true;
}

void JBIG2Stream::exceedWork() {
  if (!workExceeded) {
    workExceeded = true;
    reportDamage("Too much data to decode in JBIG2 stream");
  }
}

// The caller owns the result. Null means that the problem was already reported or the budget is
// spent. The size check comes first, so that spend() gets a valid product.
JBIG2Bitmap *JBIG2Stream::newBitmap(int64_t w, int64_t h) {
  if (!JBIG2Bitmap::validSize(w, h)) {
    reportDamage("Bad bitmap size in JBIG2 stream");
    return nullptr;
  }
  if (!spend((uint64_t)w * (uint64_t)h)) {
    return nullptr;
  }
  return new JBIG2Bitmap(0, (int)w, (int)h);
}

// The list takes ownership. curSegs decides whether the segment counts as global or belongs to the
// page data.
void JBIG2Stream::storeSegment(JBIG2Segment *seg) { curSegs->emplace_back(seg); }

// Globals are searched first, so with duplicate numbers the global segment wins, then the one
// stored first. The pointer holds until the segment is discarded or the lists are cleared.
JBIG2Segment *JBIG2Stream::findSegment(unsigned segNum) {
  for (SegList *list : {&globalSegs, &pageSegs}) {
    for (auto &seg : *list) {
      if (seg->getSegNum() == segNum) {
        return seg.get();
      }
    }
  }
  return nullptr;
}

// Searches in the same order as findSegment() and so removes the very segment that it would
// return.
void JBIG2Stream::discardSegment(unsigned segNum) {
  for (SegList *list : {&globalSegs, &pageSegs}) {
    for (auto it = list->begin(); it != list->end(); ++it) {
      if ((*it)->getSegNum() == segNum) {
        list->erase(it);
        return;
      }
    }
  }
}

// Prepares the contexts for a template, 65536 of them for template 0. Matching contexts from an
// earlier segment are copied, so that decoding does not alter the stored ones; otherwise the
// contexts start afresh, reusing the allocation if the size fits.
void JBIG2Stream::resetGenericStats(unsigned templ, JArithmeticDecoderStats *prevStats) {
  int size = 1 << contextSize[templ & 3];
  if (prevStats && prevStats->getContextSize() == size) {
    if (genericRegionStats->getContextSize() == size) {
      genericRegionStats->copyFrom(prevStats);
    } else {
      genericRegionStats.reset(prevStats->copy());
    }
  } else if (genericRegionStats->getContextSize() == size) {
    genericRegionStats->reset();
  } else {
    genericRegionStats = std::make_unique<JArithmeticDecoderStats>(size);
  }
}

// Works like resetGenericStats() with the refinement sizes: 8192 contexts for template 0, 1024 for
// template 1.
void JBIG2Stream::resetRefinementStats(unsigned templ, JArithmeticDecoderStats *prevStats) {
  int size = 1 << refContextSize[templ & 1];
  if (prevStats && prevStats->getContextSize() == size) {
    if (refinementRegionStats->getContextSize() == size) {
      refinementRegionStats->copyFrom(prevStats);
    } else {
      refinementRegionStats.reset(prevStats->copy());
    }
  } else if (refinementRegionStats->getContextSize() == size) {
    refinementRegionStats->reset();
  } else {
    refinementRegionStats = std::make_unique<JArithmeticDecoderStats>(size);
  }
}

void JBIG2Stream::resetIntStats(unsigned symCodeLen) {
  for (auto *p : {&iadhStats, &iadwStats, &iaexStats, &iaaiStats, &iadtStats, &iaitStats, &iafsStats, &iadsStats,
                  &iardxStats, &iardyStats, &iardwStats, &iardhStats, &iariStats}) {
    (*p)->reset();
  }
  // The size follows the symbol code length: 5 bits give 64 entries. symCodeLen must stay below 30
  // for the shift to fit an int.
  int size = 1 << (symCodeLen + 1);
  if (iaidStats->getContextSize() == size) {
    iaidStats->reset();
  } else {
    iaidStats = std::make_unique<JArithmeticDecoderStats>(size);
  }
}

void JBIG2Stream::readCodeTableSeg(unsigned segNum, unsigned length) {
  unsigned flags;
  int lowVal, highVal;
  if (!readUByte(&flags) || !readLong(&lowVal) || !readLong(&highVal)) {
    reportEOF();
    return;
  }
  unsigned oob = flags & 1;
  // Flags 0x42 mean no out-of-band line, 2-bit prefix lengths and 5-bit range lengths.
  unsigned prefixBits = ((flags >> 1) & 7) + 1;
  unsigned rangeBits = ((flags >> 4) & 7) + 1;
  // every line takes prefixBits + rangeBits bits of the segment's data, so
  // a table whose ranges never reach the top ends with the data
  uint64_t maxLines = std::min<uint64_t>((uint64_t)length * 8 / (prefixBits + rangeBits) + 1, maxCodeTableLines);

  huffDecoder.reset();
  std::vector<JBIG2HuffmanTable> table;
  table.reserve(8);
  // 64 bits, so that stepping past highVal cannot overflow near INT_MAX.
  int64_t val = lowVal;
  while (val < highVal) {
    if (table.size() >= maxLines) {
      reportDamage("Bad code table in JBIG2 stream");
      return;
    }
    JBIG2HuffmanTable line;
    line.val = (int)val;
    line.prefixLen = huffDecoder.readBits(prefixBits);
    line.rangeLen = huffDecoder.readBits(rangeBits);
    line.prefix = 0;
    table.push_back(line);
    // A line covers 2^rangeLen values: with val 0 and rangeLen 3 the next line starts at 8. An
    // 8-bit field can hold lengths up to 255, so 32 and more are capped at 2^32, which passes any
    // highVal and ends the loop.
    val += line.rangeLen >= 32 ? (int64_t(1) << 32) : (int64_t(1) << line.rangeLen);
  }
  // The prefix lengths of the lower, upper and out-of-band lines follow in the data in just this
  // order. The unsigned subtraction avoids signed overflow when lowVal is INT_MIN.
  table.push_back({(int)((unsigned)lowVal - 1), huffDecoder.readBits(prefixBits), jbig2HuffmanLOW, 0});
  table.push_back({highVal, huffDecoder.readBits(prefixBits), 32, 0});
  if (oob) {
    table.push_back({0, huffDecoder.readBits(prefixBits), jbig2HuffmanOOB, 0});
  }
  table.push_back({0, 0, jbig2HuffmanEOT, 0});
  // The count leaves out the end-of-table line pushed last.
  JBIG2HuffmanDecoder::buildTable(table.data(), (unsigned)table.size() - 1);
  storeSegment(new JBIG2CodeTable(segNum, std::move(table)));
}

// Logs the message and also marks the stream as damaged, unlike a plain error() call.
void JBIG2Stream::reportDamage(const char *msg) {
  error(errSyntaxError, getPos(), "{0:s}", msg);
  markDamaged(msg);
}

void JBIG2Stream::reportEOF() { reportDamage("Unexpected EOF in JBIG2 stream"); }

// Counts the byte only when there is one; at the end of the data *x and byteCounter stay
// unchanged.
bool JBIG2Stream::readUByte(unsigned *x) {
  int c0 = curStr->getChar();
  if (c0 == EOF) {
    return false;
  }
  ++byteCounter;
  *x = (unsigned)c0;
  return true;
}

// Sign-extends the byte: 0xFF gives -1.
bool JBIG2Stream::readByte(int *x) {
  unsigned u;
  if (!readUByte(&u)) {
    return false;
  }
  *x = (int)(signed char)u;
  return true;
}

bool JBIG2Stream::readUWord(unsigned *x) {
  int c0 = curStr->getChar();
  // No second read is tried after the end was met. A lone first byte is consumed but not counted.
  int c1 = c0 == EOF ? EOF : curStr->getChar();
  if (c1 == EOF) {
    return false;
  }
  byteCounter += 2;
  *x = ((unsigned)c0 << 8) | (unsigned)c1;
  return true;
}

// Big-endian, and *x is set only when all four bytes were read. readSegments() takes a failure on
// the segment number as the normal end.
bool JBIG2Stream::readULong(unsigned *x) {
  unsigned v = 0;
  for (int i = 0; i < 4; ++i) {
    int c = curStr->getChar();
    if (c == EOF) {
      return false;
    }
    v = (v << 8) | (unsigned)c;
  }
  byteCounter += 4;
  *x = v;
  return true;
}

// Reinterprets the four bytes as two's complement: FF FF FF FF gives -1, as a code table's lower
// bound may need.
bool JBIG2Stream::readLong(int *x) {
  unsigned u;
  if (!readULong(&u)) {
    return false;
  }
  *x = (int)u;
  return true;
}
