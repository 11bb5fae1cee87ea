// Symbol dictionary and text region segments of JBIG2Stream.
#include <algorithm>
#include <climits>

#include "pdf/jbig2/JBIG2Stream.h"
#include "util/Error.h"

namespace {

// Bits needed for n symbol codes.
unsigned symbolCodeLength(uint64_t n, bool huff) {
  // The Huffman side keeps at least one bit, so a lone symbol still takes a 1-bit ID, while the
  // arithmetic decoder reads an ID of zero bits for it.
  if (n <= 1) {
    return huff ? 1 : 0;
  }
  // Smallest len with 2^len >= n: for n = 9, 8 is too small and 16 suffices, so 4; for n = 8 it is
  // 3. The shift is 64-bit, so it cannot wrap for the symbol counts allowed here.
  unsigned len = 0;
  while ((uint64_t(1) << len) < n) {
    ++len;
  }
  return len;
}

// floor(x / 2)
int64_t floorHalf(int64_t x) { return x >= 0 ? x / 2 : -((-x + 1) / 2); }

// Empty height classes a symbol dictionary may contain before it is refused.
constexpr unsigned maxEmptyHeightClasses = 64;

} // namespace

//------------------------------------------------------------------------
// symbol dictionaries
//------------------------------------------------------------------------

struct JBIG2Stream::SymbolDictDecoding {
  // header
  bool huff = false, refAgg = false;
  unsigned huffDH = 0, huffDW = 0, huffBMSize = 0, huffAggInst = 0;
  bool contextUsed = false, contextRetained = false;
  unsigned templ = 0, refTempl = 0;
  int atx[4] = {0, 0, 0, 0}, aty[4] = {0, 0, 0, 0};
  int refATX[2] = {0, 0}, refATY[2] = {0, 0};
  unsigned numExSyms = 0, numNewSyms = 0;

  // inputs: the last referred-to dictionary lends its retained contexts
  uint64_t numInputSyms = 0;
  // Borrowed, like the pointers in codeTables and the input part of syms: the segments lists own
  // them, so those segments must stay in place while this struct is in use.
  JBIG2SymbolDict *inputSymbolDict = nullptr;
  std::vector<const JBIG2CodeTable *> codeTables;
  // Fixed for the whole dictionary, as it counts all new symbols from the start and not just those
  // decoded so far.
  unsigned symCodeLen = 0;
  const JBIG2HuffmanTable *huffDHTable = nullptr, *huffDWTable = nullptr, *huffBMSizeTable = nullptr,
                          *huffAggInstTable = nullptr;

  // the input symbols (borrowed), then the new ones as they are decoded
  std::vector<JBIG2Bitmap *> syms;
  // Runs parallel to the tail of syms: new symbol k is syms[numInputSyms + k]. Both vectors must
  // grow together, or symbol IDs would name the wrong bitmap.
  std::vector<std::unique_ptr<JBIG2Bitmap>> newSyms;
  // Huffman without refinement: the widths of the new symbols, whose
  // bitmaps come from their height class's collective bitmap
  std::vector<unsigned> symWidths;
};

// Runs the stages in the order of the coded data: header, new symbols by height class, then export
// runs. Inputs must be gathered before the tables and contexts are chosen, since both may come
// from referred-to segments. On any failure nothing is stored, and sd frees the symbols decoded so
// far.
bool JBIG2Stream::readSymbolDictSeg(unsigned segNum, unsigned /*length*/, const std::vector<unsigned> &refSegs) {
  SymbolDictDecoding sd;
  if (!readSymbolDictHeader(sd) || !collectSymbolDictInputs(sd, refSegs) || !selectSymbolDictTables(sd)) {
    return false;
  }
  prepareSymbolDictContexts(sd);
  if (!decodeHeightClasses(sd)) {
    return false;
  }
  JBIG2SymbolDict *symbolDict = exportSymbols(sd, segNum);
  if (!symbolDict) {
    return false;
  }
  storeSegment(symbolDict);
  return true;
}

// Reads the fields in stream order. The AT bytes are present only for some flag combinations, so a
// wrong condition here would shift every later field, the two symbol counts first.
bool JBIG2Stream::readSymbolDictHeader(SymbolDictDecoding &sd) {
  unsigned flags;
  if (!readUWord(&flags)) {
    reportEOF();
    return false;
  }
  sd.huff = flags & 1;
  sd.refAgg = (flags >> 1) & 1;
  sd.huffDH = (flags >> 2) & 3;
  sd.huffDW = (flags >> 4) & 3;
  sd.huffBMSize = (flags >> 6) & 1;
  sd.huffAggInst = (flags >> 7) & 1;
  sd.contextUsed = (flags >> 8) & 1;
  sd.contextRetained = (flags >> 9) & 1;
  sd.templ = (flags >> 10) & 3;
  sd.refTempl = (flags >> 12) & 1;
  // With Huffman coding the symbols come from collective bitmaps or from refinement, not from the
  // arithmetic generic decoder, so no generic AT pixels are stored.
  if (!sd.huff) {
    // Template 0 has four adaptive pixels, the other templates one; the unused entries stay 0.
    unsigned nAT = sd.templ == 0 ? 4 : 1;
    for (unsigned i = 0; i < nAT; ++i) {
      if (!readByte(&sd.atx[i]) || !readByte(&sd.aty[i])) {
        reportEOF();
        return false;
      }
    }
  }
  if (sd.refAgg && sd.refTempl == 0) {
    if (!readByte(&sd.refATX[0]) || !readByte(&sd.refATY[0]) || !readByte(&sd.refATX[1]) || !readByte(&sd.refATY[1])) {
      reportEOF();
      return false;
    }
  }
  if (!readULong(&sd.numExSyms) || !readULong(&sd.numNewSyms)) {
    reportEOF();
    return false;
  }
  return true;
}

// Builds the symbol numbering: the bitmaps of each referred-to dictionary in reference order,
// followed later by the new symbols. A dictionary referred to twice takes two ranges of IDs.
bool JBIG2Stream::collectSymbolDictInputs(SymbolDictDecoding &sd, const std::vector<unsigned> &refSegs) {
  for (unsigned ref : refSegs) {
    JBIG2Segment *seg = findSegment(ref);
    // A reference that cannot be resolved is passed over here, whereas readTextRegionSeg gives up
    // on one.
    if (!seg) {
      continue;
    }
    if (seg->getType() == jbig2SegSymbolDict) {
      JBIG2SymbolDict *dict = static_cast<JBIG2SymbolDict *>(seg);
      sd.numInputSyms += dict->getSize();
      if (sd.numInputSyms > maxSymbols) {
        reportDamage("Too many input symbols in JBIG2 symbol dictionary");
        return false;
      }
      for (unsigned k = 0; k < dict->getSize(); ++k) {
        sd.syms.push_back(dict->getBitmap(k));
      }
      // Overwritten by each dictionary in turn, so the last one is left to lend its contexts.
      sd.inputSymbolDict = dict;
    } else if (seg->getType() == jbig2SegCodeTable) {
      sd.codeTables.push_back(static_cast<JBIG2CodeTable *>(seg));
    }
  }
  // The sum is formed in 64 bits, so a new-symbol count near 2^32 cannot wrap past the limit. Both
  // counts later fit in unsigned because of this check.
  if (sd.numNewSyms > maxSymbols || sd.numInputSyms + sd.numNewSyms > maxSymbols) {
    reportDamage("Too many input symbols in JBIG2 symbol dictionary");
    return false;
  }
  // With 5 input and 4 new symbols n is 9, so each ID takes 4 bits even while only 5 symbols
  // exist. IDs of symbols not decoded yet can therefore be read and must be range-checked at use.
  sd.symCodeLen = symbolCodeLength(sd.numInputSyms + sd.numNewSyms, sd.huff);
  return true;
}

bool JBIG2Stream::selectSymbolDictTables(SymbolDictDecoding &sd) {
  if (!sd.huff) {
    return true;
  }
  size_t nextTable = 0;
  bool missing = false;
  // Hands out the referred-to code tables in order, one per call. A shortage is only noted, so all
  // selections run first and one message covers them.
  auto custom = [&]() -> const JBIG2HuffmanTable * {
    if (nextTable >= sd.codeTables.size()) {
      missing = true;
      return nullptr;
    }
    return sd.codeTables[nextTable++]->getHuffTable();
  };
  // The order of these four selections is part of the format, because each custom choice consumes
  // the next table. With huffDH = 3, huffDW = 0 and huffBMSize = 1, the first custom table serves
  // the heights and the second the bitmap sizes.
  sd.huffDHTable = sd.huffDH == 0 ? huffTableD : sd.huffDH == 1 ? huffTableE : custom();
  sd.huffDWTable = sd.huffDW == 0 ? huffTableB : sd.huffDW == 1 ? huffTableC : custom();
  sd.huffBMSizeTable = sd.huffBMSize == 0 ? huffTableA : custom();
  sd.huffAggInstTable = sd.huffAggInst == 0 ? huffTableA : custom();
  if (missing) {
    reportDamage("Missing code table in JBIG2 symbol dictionary");
    return false;
  }
  return true;
}

void JBIG2Stream::prepareSymbolDictContexts(SymbolDictDecoding &sd) {
  // Without a referred-to dictionary the flag has nothing to inherit from, and the contexts start
  // fresh.
  const bool inherit = sd.contextUsed && sd.inputSymbolDict;
  if (sd.huff) {
    huffDecoder.reset();
  } else {
    // The contexts are set up once per dictionary and then shared by all its symbols, including
    // the text regions decoded for aggregate symbols; resetting them between symbols would break
    // the decoding.
    resetGenericStats(sd.templ, inherit ? sd.inputSymbolDict->getGenericRegionStats() : nullptr);
    resetIntStats(sd.symCodeLen);
    arithDecoder.start();
  }
  // Needed in Huffman mode too, since refinement bitmaps are arithmetic coded there as well.
  if (sd.refAgg) {
    resetRefinementStats(sd.refTempl, inherit ? sd.inputSymbolDict->getRefinementRegionStats() : nullptr);
  }
}

// Each pass reads a height delta and then one class of symbols of that height. Heights accumulate:
// deltas 12, 3 and -5 give classes 12, 15 and 10 pixels high.
bool JBIG2Stream::decodeHeightClasses(SymbolDictDecoding &sd) {
  int64_t symHeight = 0;
  unsigned emptyClasses = 0;
  while (sd.newSyms.size() < sd.numNewSyms) {
    if (dataExhausted(sd.huff)) {
      reportEOF();
      return false;
    }
    int dh = 0;
    decodeRegionInt(sd.huff, &dh, sd.huffDHTable, iadhStats.get());
    // Tested before the addition, so symHeight stays within 1 to 2^32 - 1 whenever a class is
    // decoded.
    if (symHeight + dh < 1 || symHeight + dh > 0xFFFFFFFFLL) {
      reportDamage("Bad delta-height value in JBIG2 symbol dictionary");
      return false;
    }
    symHeight += dh;
    const size_t classStart = sd.newSyms.size();
    uint64_t totalWidth = 0;
    if (!decodeHeightClass(sd, symHeight, &totalWidth)) {
      return false;
    }
    // An empty class adds no symbol and so brings the loop no nearer its end. The count is for the
    // whole dictionary and is not cleared by a filled class: 64 are accepted, the 65th is refused.
    if (sd.newSyms.size() == classStart && ++emptyClasses > maxEmptyHeightClasses) {
      reportDamage("Invalid height class width in JBIG2 symbol dictionary");
      return false;
    }
    // In this mode the class gave only widths; its shared bitmap follows directly in the data and
    // must be read before the next height delta.
    if (sd.huff && !sd.refAgg && !readCollectiveBitmap(sd, classStart, totalWidth, symHeight)) {
      return false;
    }
  }
  return true;
}

// Decodes symbols until the out-of-band width delta. Widths accumulate within the class and start
// again at 0 in the next: deltas 10, -2 and 3 give widths 10, 8 and 11, and in the collective mode
// a totalWidth of 29.
bool JBIG2Stream::decodeHeightClass(SymbolDictDecoding &sd, int64_t symHeight, uint64_t *totalWidth) {
  // The height may exceed int; clamping keeps it from turning negative in the cast and leaves
  // refusing the size to the bitmap code.
  const int h = (int)std::min<int64_t>(symHeight, INT_MAX);
  int64_t symWidth = 0;
  while (true) {
    if (dataExhausted(sd.huff)) {
      reportEOF();
      return false;
    }
    int dw = 0;
    if (!decodeRegionInt(sd.huff, &dw, sd.huffDWTable, iadwStats.get())) {
      return true; // out-of-band: the class ends
    }
    if (symWidth + dw < 1 || symWidth + dw > 0xFFFFFFFFLL) {
      reportDamage("Bad delta-height value in JBIG2 symbol dictionary");
      return false;
    }
    // Checked only after a width was read, because the last class is also closed by an out-of-band
    // value once all symbols are there.
    if (sd.newSyms.size() >= sd.numNewSyms) {
      reportDamage("Too many symbols in JBIG2 symbol dictionary");
      return false;
    }
    symWidth += dw;
    if (sd.huff && !sd.refAgg) {
      sd.symWidths.push_back((unsigned)symWidth);
      *totalWidth += (uint64_t)symWidth;
      // Empty placeholders keep the numbering right until readCollectiveBitmap cuts the class's
      // bitmap into symbols.
      sd.newSyms.emplace_back(nullptr);
      sd.syms.push_back(nullptr);
      // A placeholder has no pixels to charge for, so it costs one unit of its own; otherwise a
      // long list of widths would be free.
      if (!spend(1)) {
        return false;
      }
      continue;
    }
    JBIG2Bitmap *bitmap;
    if (sd.refAgg) {
      int refAggNum = 0;
      if (!decodeRegionInt(sd.huff, &refAggNum, sd.huffAggInstTable, iaaiStats.get())) {
        return true;
      }
      bitmap = decodeRefAggSymbol(sd, symWidth, symHeight, refAggNum);
    } else {
      bitmap = readGenericBitmap(false, (int)std::min<int64_t>(symWidth, INT_MAX), h, sd.templ, false, false, nullptr,
                                 sd.atx, sd.aty, 0);
    }
    if (!bitmap) {
      return false;
    }
    sd.newSyms.emplace_back(bitmap);
    sd.syms.push_back(bitmap);
  }
}

// Makes a symbol out of earlier ones: a small text region of refined instances, or for exactly one
// instance a shorter coding that gives only the symbol ID and the offset. The caller owns the
// result.
JBIG2Bitmap *JBIG2Stream::decodeRefAggSymbol(SymbolDictDecoding &sd, int64_t symWidth, int64_t symHeight,
                                             int refAggNum) {
  const int w = (int)std::min<int64_t>(symWidth, INT_MAX), h = (int)std::min<int64_t>(symHeight, INT_MAX);
  const uint64_t numSymsSoFar = sd.numInputSyms + sd.newSyms.size();
  if (refAggNum != 1) {
    // The settings not assigned here keep their defaults, which this coding relies on: strips of
    // height 1, background 0, combination operator 0, no S offset and no transposition. symCodeTab
    // stays NULL, so Huffman IDs are read as symCodeLen plain bits.
    TextRegionParams p;
    p.huff = sd.huff;
    p.refine = true;
    p.w = w;
    p.h = h;
    p.numInstances = (unsigned)refAggNum;
    p.numSyms = (unsigned)numSymsSoFar;
    // Borrowed from the vector, which is safe from reallocation because syms grows only after this
    // call has returned.
    p.syms = sd.syms.data();
    p.symCodeLen = sd.symCodeLen;
    p.refCorner = 1;
    p.huffFSTable = huffTableF;
    p.huffDSTable = huffTableH;
    p.huffDTTable = huffTableK;
    p.huffRDWTable = p.huffRDHTable = p.huffRDXTable = p.huffRDYTable = huffTableO;
    p.huffRSizeTable = huffTableA;
    p.refTemplate = sd.refTempl;
    std::copy(sd.refATX, sd.refATX + 2, p.refATX);
    std::copy(sd.refATY, sd.refATY + 2, p.refATY);
    return readTextRegion(p);
  }
  // one instance: a refinement of an earlier symbol
  unsigned symID;
  int refDX = 0, refDY = 0;
  if (sd.huff) {
    symID = huffDecoder.readBits(sd.symCodeLen);
    huffDecoder.decodeInt(&refDX, huffTableO);
    huffDecoder.decodeInt(&refDY, huffTableO);
    int bmSize = 0;
    // The size must be read to get past it, but its value is not used: the refinement data follows
    // and is read by the arithmetic decoder, started anew after the Huffman bits.
    huffDecoder.decodeInt(&bmSize, huffTableA);
    huffDecoder.reset();
    arithDecoder.start();
  } else {
    symID = arithDecoder.decodeIAID(sd.symCodeLen, iaidStats.get());
    arithDecoder.decodeInt(&refDX, iardxStats.get());
    arithDecoder.decodeInt(&refDY, iardyStats.get());
  }
  // Only input symbols and new symbols already finished can be refined. With 5 inputs and 2 new
  // ones so far, IDs 0 to 6 pass.
  if (symID >= numSymsSoFar) {
    reportDamage("Invalid symbol ID in JBIG2 symbol dictionary");
    return nullptr;
  }
  return readGenericRefinementRegion(w, h, sd.refTempl, false, sd.syms[symID], refDX, refDY, sd.refATX, sd.refATY);
}

// Reads the one bitmap that holds all symbols of a height class side by side and fills the
// placeholders from classStart on. It depends on symWidths being parallel to newSyms.
bool JBIG2Stream::readCollectiveBitmap(SymbolDictDecoding &sd, size_t classStart, uint64_t totalWidth,
                                       int64_t symHeight) {
  if (totalWidth == 0) {
    reportDamage("Invalid height class width in JBIG2 symbol dictionary");
    return false;
  }
  int bmSize = 0;
  huffDecoder.decodeInt(&bmSize, sd.huffBMSizeTable);
  huffDecoder.reset();
  std::unique_ptr<JBIG2Bitmap> collBitmap;
  if (bmSize == 0) {
    // stored uncompressed, row by row
    collBitmap.reset(newBitmap((int64_t)totalWidth, symHeight));
    if (!collBitmap) {
      return false;
    }
    const int line = collBitmap->getLineSize();
    for (int row = 0; row < collBitmap->getHeight(); ++row) {
      int n = curStr->getBlock((char *)collBitmap->getDataPtr() + (size_t)row * line, line);
      // These bytes are taken straight from curStr, so they are added to the count by hand; a
      // negative result adds nothing.
      byteCounter += n > 0 ? n : 0;
      if (n < line) {
        break;
      }
    }
  } else {
    // A size other than 0 means MMR data, with bmSize as its length.
    collBitmap.reset(readGenericBitmap(true, (int)std::min<uint64_t>(totalWidth, INT_MAX),
                                       (int)std::min<int64_t>(symHeight, INT_MAX), 0, false, false, nullptr, nullptr,
                                       nullptr, bmSize));
    if (!collBitmap) {
      return false;
    }
  }
  unsigned x = 0;
  for (size_t k = classStart; k < sd.newSyms.size(); ++k) {
    // Widths 10, 8 and 11 are cut at x = 0, 10 and 18. The slice then also replaces the null entry
    // in syms, so that exportSymbols and later lookups find it.
    sd.newSyms[k].reset(collBitmap->getSlice(x, 0, sd.symWidths[k], (unsigned)symHeight));
    sd.syms[sd.numInputSyms + k] = sd.newSyms[k].get();
    x += sd.symWidths[k];
  }
  return true;
}

// Walks over all input and new symbols, toggling between skipping and exporting after each run.
// With 5 symbols, runs 2, 3 export symbols 2 to 4, and runs 0, 5 export all of them. The new
// dictionary is released to the caller only when exactly numExSyms were gathered.
JBIG2SymbolDict *JBIG2Stream::exportSymbols(SymbolDictDecoding &sd, unsigned segNum) {
  // alternating runs, starting with a run not exported
  const uint64_t numTotal = sd.numInputSyms + sd.newSyms.size();
  if (sd.numExSyms > numTotal) {
    reportDamage("Too many exported symbols in JBIG2 symbol dictionary");
    return nullptr;
  }
  std::unique_ptr<JBIG2SymbolDict> symbolDict(new JBIG2SymbolDict(segNum, sd.numExSyms));
  uint64_t i = 0, j = 0;
  bool exFlag = false;
  // Counts zero runs in a row. A single one is legitimate, as when the first symbol is exported
  // and the leading skip run is 0; a second in succession is refused.
  unsigned stalled = 0;
  while (i < numTotal) {
    int run = 0;
    if (sd.huff) {
      huffDecoder.decodeInt(&run, huffTableA);
    } else {
      arithDecoder.decodeInt(&run, iaexStats.get());
    }
    // a negative run, or runs that never move on, would never end
    if (run < 0 || (run == 0 && ++stalled > 1)) {
      reportDamage("Invalid export run in JBIG2 symbol dictionary");
      return nullptr;
    }
    if (run > 0) {
      stalled = 0;
    }
    // Keeps the index i + k within syms and j within the slots of the new dictionary. The
    // comparison with numTotal - i cannot wrap, as i is below numTotal here.
    if ((uint64_t)run > numTotal - i || (exFlag && j + run > sd.numExSyms)) {
      reportDamage("Too many exported symbols in JBIG2 symbol dictionary");
      return nullptr;
    }
    if (exFlag) {
      for (int k = 0; k < run; ++k) {
        const JBIG2Bitmap *sym = sd.syms[i + k];
        // Copying is charged by area, since the same input symbols can be exported again by one
        // dictionary after another.
        if (!sym || !spend(1 + (uint64_t)sym->getWidth() * sym->getHeight())) {
          return nullptr;
        }
        // A copy is stored because the source belongs to another dictionary or to sd, which frees
        // its bitmaps on return.
        symbolDict->setBitmap((unsigned)j++, sym->copy());
      }
    }
    i += run;
    exFlag = !exFlag;
  }
  if (j != sd.numExSyms) {
    reportDamage("Too few symbols in JBIG2 symbol dictionary");
    return nullptr;
  }
  if (!sd.huff && sd.contextRetained) {
    // Copied, since the stream's own contexts are reset for later segments. A dictionary that
    // refers to this one picks them up in prepareSymbolDictContexts.
    symbolDict->setGenericRegionStats(genericRegionStats->copy());
    if (sd.refAgg) {
      symbolDict->setRefinementRegionStats(refinementRegionStats->copy());
    }
  }
  return symbolDict.release();
}

// A result of 0 marks an out-of-band value or no value. Callers for which that ends a class or
// strip test it; the others preset *x to 0 and go on with what it holds.
int JBIG2Stream::decodeRegionInt(bool huff, int *x, const JBIG2HuffmanTable *table, JArithmeticDecoderStats *stats) {
  return huff ? huffDecoder.decodeInt(x, table) : arithDecoder.decodeInt(x, stats);
}

//------------------------------------------------------------------------
// text regions
//------------------------------------------------------------------------

void JBIG2Stream::readTextRegionSeg(unsigned segNum, bool imm, bool /*lossless*/, unsigned /*length*/,
                                    const std::vector<unsigned> &refSegs) {
  // The header fields come in stream order, and the symbol ID table follows them directly in
  // Huffman mode, so they must all be read before any decoder starts.
  unsigned w, h, x, y, segInfoFlags, huffFlags = 0;
  TextRegionParams p;
  if (!readULong(&w) || !readULong(&h) || !readULong(&x) || !readULong(&y) || !readUByte(&segInfoFlags)) {
    reportEOF();
    return;
  }
  if (w == 0 || h == 0) {
    reportDamage("Bad size in JBIG2 text region segment");
    return;
  }
  // Combines the finished region with the page; p.combOp is a separate operator that combines
  // symbols within the region.
  const unsigned extCombOp = segInfoFlags & 7;
  if (!readTextRegionFlags(p, &huffFlags)) {
    return;
  }

  // symbols and custom tables
  std::vector<JBIG2Bitmap *> syms;
  std::vector<const JBIG2CodeTable *> codeTables;
  for (unsigned ref : refSegs) {
    JBIG2Segment *seg = findSegment(ref);
    if (!seg) {
      // A missing dictionary would shift the IDs of all symbols after it, so the region is
      // dropped.
      reportDamage("Invalid segment reference in JBIG2 text region");
      return;
    }
    if (seg->getType() == jbig2SegSymbolDict) {
      JBIG2SymbolDict *dict = static_cast<JBIG2SymbolDict *>(seg);
      if (syms.size() + dict->getSize() > maxSymbols) {
        reportDamage("Too many symbols in JBIG2 text region");
        return;
      }
      for (unsigned k = 0; k < dict->getSize(); ++k) {
        syms.push_back(dict->getBitmap(k));
      }
    } else if (seg->getType() == jbig2SegCodeTable) {
      codeTables.push_back(static_cast<JBIG2CodeTable *>(seg));
    }
  }
  p.numSyms = (unsigned)syms.size();
  p.syms = syms.data();
  p.symCodeLen = symbolCodeLength(p.numSyms, p.huff);

  // p only borrows this table and syms, so both must live until readTextRegion returns.
  std::vector<JBIG2HuffmanTable> symCodeTab;
  if (p.huff) {
    if (!selectTextRegionTables(p, huffFlags, codeTables)) {
      return;
    }
    readSymbolIDTable(p.numSyms, symCodeTab);
    p.symCodeTab = symCodeTab.data();
  } else {
    resetIntStats(p.symCodeLen);
    arithDecoder.start();
  }
  if (p.refine) {
    resetRefinementStats(p.refTemplate, nullptr);
  }

  unsigned rows = h, cols = w;
  if (imm) {
    // A striped page must grow first, or the rows it is about to gain would count as invisible.
    growPage(y, h);
    rows = visibleRows(y, h);
    cols = visibleCols(x, w);
    if (rows == 0 || cols == 0) {
      return;
    }
  }
  // The region may be decoded smaller than declared. Every instance is still read, as later ones
  // depend on the earlier positions; only drawing outside the reduced bitmap is lost.
  p.w = (int)std::min<unsigned>(cols, INT_MAX);
  p.h = (int)std::min<unsigned>(rows, INT_MAX);
  JBIG2Bitmap *bitmap = readTextRegion(p);
  if (!bitmap) {
    return;
  }
  if (imm) {
    // An immediate region is drawn and discarded, while an intermediate one is kept under its
    // segment number for later segments.
    pageBitmap->combine(bitmap, (int)x, (int)y, extCombOp);
    delete bitmap;
  } else {
    bitmap->setSegNum(segNum);
    storeSegment(bitmap);
  }
}

bool JBIG2Stream::readTextRegionFlags(TextRegionParams &p, unsigned *huffFlags) {
  unsigned flags;
  if (!readUWord(&flags)) {
    reportEOF();
    return false;
  }
  p.huff = flags & 1;
  p.refine = (flags >> 1) & 1;
  p.logStrips = (flags >> 2) & 3;
  p.refCorner = (flags >> 4) & 3;
  p.transposed = (flags >> 6) & 1;
  p.combOp = (flags >> 7) & 3;
  p.defPixel = (flags >> 9) & 1;
  p.sOffset = (int)((flags >> 10) & 0x1F);
  // The offset is a signed 5-bit value: 0x0F stays 15, 0x10 becomes -16 and 0x1F becomes -1.
  if (p.sOffset & 0x10) {
    p.sOffset -= 0x20;
  }
  p.refTemplate = (flags >> 15) & 1;
  if (p.huff && !readUWord(huffFlags)) {
    reportEOF();
    return false;
  }
  if (p.refine && p.refTemplate == 0) {
    if (!readByte(&p.refATX[0]) || !readByte(&p.refATY[0]) || !readByte(&p.refATX[1]) || !readByte(&p.refATY[1])) {
      reportEOF();
      return false;
    }
  }
  if (!readULong(&p.numInstances)) {
    reportEOF();
    return false;
  }
  return true;
}

bool JBIG2Stream::selectTextRegionTables(TextRegionParams &p, unsigned huffFlags,
                                         const std::vector<const JBIG2CodeTable *> &codeTables) {
  size_t nextTable = 0;
  bool missing = false;
  // Works as in selectSymbolDictTables: every custom choice takes the next referred-to table, so
  // the selections below must stay in the order FS, DS, DT, RDW, RDH, RDX, RDY, RSize.
  auto custom = [&]() -> const JBIG2HuffmanTable * {
    if (nextTable >= codeTables.size()) {
      missing = true;
      return nullptr;
    }
    return codeTables[nextTable++]->getHuffTable();
  };
  const unsigned fs = huffFlags & 3, ds = (huffFlags >> 2) & 3, dt = (huffFlags >> 4) & 3;
  p.huffFSTable = fs == 0 ? huffTableF : fs == 1 ? huffTableG : custom();
  p.huffDSTable = ds == 0 ? huffTableH : ds == 1 ? huffTableI : ds == 2 ? huffTableJ : custom();
  p.huffDTTable = dt == 0 ? huffTableK : dt == 1 ? huffTableL : dt == 2 ? huffTableM : custom();
  const JBIG2HuffmanTable **refTables[4] = {&p.huffRDWTable, &p.huffRDHTable, &p.huffRDXTable, &p.huffRDYTable};
  for (unsigned k = 0; k < 4; ++k) {
    // Two bits per table from bit 6 up: RDW in bits 6-7, RDH in 8-9, RDX in 10-11 and RDY in
    // 12-13.
    unsigned sel = (huffFlags >> (6 + 2 * k)) & 3;
    *refTables[k] = sel == 0 ? huffTableN : sel == 1 ? huffTableO : custom();
  }
  p.huffRSizeTable = ((huffFlags >> 14) & 1) == 0 ? huffTableA : custom();
  if (missing) {
    reportDamage("Missing code table in JBIG2 text region");
    return false;
  }
  return true;
}

void JBIG2Stream::readSymbolIDTable(unsigned numSyms, std::vector<JBIG2HuffmanTable> &table) {
  // the code lengths are themselves run-length coded
  huffDecoder.reset();
  JBIG2HuffmanTable runLengthTab[36];
  for (int k = 0; k < 32; ++k) {
    runLengthTab[k] = {k, huffDecoder.readBits(4), 0, 0};
  }
  // The bases carry the kind of run in their high part, with the count below: 0x103 plus 2 bits
  // repeats the previous length 3 to 6 times, 0x203 plus 3 bits gives 3 to 10 zero lengths, and
  // 0x20B plus 7 bits gives 11 to 138.
  runLengthTab[32] = {0x103, huffDecoder.readBits(4), 2, 0};
  runLengthTab[33] = {0x203, huffDecoder.readBits(4), 3, 0};
  runLengthTab[34] = {0x20B, huffDecoder.readBits(4), 7, 0};
  runLengthTab[35] = {0, 0, jbig2HuffmanEOT, 0};
  JBIG2HuffmanDecoder::buildTable(runLengthTab, 35);
  table.assign(numSyms + 1, JBIG2HuffmanTable{0, 0, 0, 0});
  unsigned k = 0;
  // Each pass fills at least one entry, and runs are cut off at numSyms, so the end-of-table line
  // is never overwritten.
  while (k < numSyms) {
    int v = 0;
    huffDecoder.decodeInt(&v, runLengthTab);
    if (v > 0x200) {
      for (int r = 0; r < v - 0x200 && k < numSyms; ++r) {
        table[k++].prefixLen = 0;
      }
    } else if (v > 0x100) {
      // a repeat with no previous symbol repeats length 0
      unsigned prevLen = k > 0 ? table[k - 1].prefixLen : 0;
      for (int r = 0; r < v - 0x100 && k < numSyms; ++r) {
        table[k++].prefixLen = prevLen;
      }
    } else {
      table[k++].prefixLen = (unsigned)v;
    }
  }
  // The value is the symbol's ID, tied to its position here, so it must be set before buildTable
  // works on the lines.
  for (k = 0; k < numSyms; ++k) {
    table[k].val = (int)k;
    table[k].rangeLen = 0;
  }
  table[numSyms] = {0, 0, jbig2HuffmanEOT, 0};
  JBIG2HuffmanDecoder::buildTable(table.data(), numSyms);
  huffDecoder.reset();
}

unsigned JBIG2Stream::readTextSymbolID(const TextRegionParams &p) {
  if (!p.huff) {
    return arithDecoder.decodeIAID(p.symCodeLen, iaidStats.get());
  }
  if (!p.symCodeTab) {
    return huffDecoder.readBits(p.symCodeLen);
  }
  // Preset to an ID out of range, so that a decode that stores nothing is treated by
  // readTextRegion as a bad symbol and not as symbol 0.
  int v = (int)p.numSyms;
  huffDecoder.decodeInt(&v, p.symCodeTab);
  return (unsigned)v;
}

// Must be called once per instance even if nothing were drawn, because it consumes the refinement
// flag and data that stand between the symbol ID and the next S delta.
const JBIG2Bitmap *JBIG2Stream::textInstanceBitmap(const TextRegionParams &p, const JBIG2Bitmap *sym,
                                                   std::unique_ptr<JBIG2Bitmap> &refined) {
  const bool huff = p.huff;
  int ri = 0;
  if (p.refine) {
    if (huff) {
      ri = (int)huffDecoder.readBit();
    } else {
      arithDecoder.decodeInt(&ri, iariStats.get());
    }
  }
  if (!ri) {
    return sym;
  }
  int rdw = 0, rdh = 0, rdx = 0, rdy = 0;
  decodeRegionInt(huff, &rdw, p.huffRDWTable, iardwStats.get());
  decodeRegionInt(huff, &rdh, p.huffRDHTable, iardhStats.get());
  decodeRegionInt(huff, &rdx, p.huffRDXTable, iardxStats.get());
  decodeRegionInt(huff, &rdy, p.huffRDYTable, iardyStats.get());
  if (huff) {
    int bmSize = 0;
    huffDecoder.decodeInt(&bmSize, p.huffRSizeTable);
    // The refinement is arithmetic coded inside Huffman data, so the decoders are switched here;
    // the contexts carry on from earlier refinements.
    huffDecoder.reset();
    arithDecoder.start();
  }
  // The deltas are relative to the symbol's size, and half of the growth goes into the offset. For
  // rdw = -3 and rdx = 1, refDX is -2 + 1 = -1; rounding toward zero would give 0 and shift the
  // reference.
  const int64_t refW = (int64_t)sym->getWidth() + rdw, refH = (int64_t)sym->getHeight() + rdh;
  const int64_t refDX = floorHalf(rdw) + rdx, refDY = floorHalf(rdh) + rdy;
  if (JBIG2Bitmap::validSize(refW, refH) && refDX > INT_MIN && refDX < INT_MAX && refDY > INT_MIN && refDY < INT_MAX) {
    refined.reset(readGenericRefinementRegion((int)refW, (int)refH, p.refTemplate, false, sym, (int)refDX, (int)refDY,
                                              p.refATX, p.refATY));
  }
  return refined.get();
}

// Places instances strip by strip: T is the coordinate across the strips, S the one along them.
// Both are kept in 64 bits, so damaged deltas add up without overflow and are checked only when
// drawing. The caller owns the result, which may be only partly drawn if the data ran out; NULL
// means no bitmap or no work left.
JBIG2Bitmap *JBIG2Stream::readTextRegion(const TextRegionParams &p) {
  std::unique_ptr<JBIG2Bitmap> bitmap(newBitmap(p.w, p.h));
  if (!bitmap) {
    return nullptr;
  }
  if (p.defPixel) {
    bitmap->clearToOne();
  } else {
    bitmap->clearToZero();
  }
  const bool huff = p.huff;
  const int64_t strips = int64_t(1) << p.logStrips;

  bool reportedBadSymbol = false;
  int t = 0;
  decodeRegionInt(huff, &t, p.huffDTTable, iadtStats.get());
  // The initial value is negated and each strip then adds its own delta. With strips of 4, an
  // initial 1 gives -4 and a first delta of 3 moves to 8; an instance with dt = 2 then sits at T =
  // 10.
  int64_t stripT = -(int64_t)t * strips;
  int64_t firstS = 0;
  unsigned inst = 0;
  while (inst < p.numInstances) {
    t = 0;
    if (!decodeRegionInt(huff, &t, p.huffDTTable, iadtStats.get())) {
      break;
    }
    stripT += (int64_t)t * strips;
    int ds = 0;
    if (!decodeRegionInt(huff, &ds, p.huffFSTable, iafsStats.get())) {
      break;
    }
    // The first S of a strip is relative to the first S of the strip before, not to where that
    // strip ended, so firstS is kept apart from s.
    firstS += ds;
    int64_t s = firstS;
    while (inst < p.numInstances) {
      // Charged for every instance, drawn or not, as numInstances comes straight from the stream.
      if (!spend(1)) {
        return nullptr;
      }
      if (dataExhausted(huff)) {
        reportEOF();
        return bitmap.release();
      }
      int dt = 0;
      if (strips > 1) {
        if (huff) {
          dt = (int)huffDecoder.readBits(p.logStrips);
        } else {
          arithDecoder.decodeInt(&dt, iaitStats.get());
        }
      }
      const int64_t tt = stripT + dt;
      const unsigned symID = readTextSymbolID(p);
      if (symID >= p.numSyms || !p.syms[symID]) {
        // once per region: damaged data could repeat it for every instance
        if (!reportedBadSymbol) {
          reportDamage("Invalid symbol number in JBIG2 text region");
          reportedBadSymbol = true;
        }
      } else {
        std::unique_ptr<JBIG2Bitmap> refined;
        const JBIG2Bitmap *sym = textInstanceBitmap(p, p.syms[symID], refined);
        if (sym) {
          const int64_t bw = sym->getWidth(), bh = sym->getHeight();
          // Drawing costs far less per pixel than decoding, so only a 32nd of the area is charged;
          // small symbols are covered by the unit above.
          if (!spend((uint64_t)(bw * bh) / 32)) {
            return nullptr;
          }
          int64_t xx, yy;
          if (!p.transposed) {
            xx = s;
            yy = (p.refCorner == 0 || p.refCorner == 2) ? tt - (bh - 1) : tt;
            // Leaves s on the symbol's last column: one 8 wide drawn at s = 10 covers 10 to 17 and
            // s becomes 17. A following S step of 1 thus abuts it, and 2 leaves one blank column.
            // Transposed regions do the same with the height.
            s += bw - 1;
          } else {
            yy = s;
            xx = (p.refCorner == 2 || p.refCorner == 3) ? tt - (bw - 1) : tt;
            s += bh - 1;
          }
          if (xx > INT_MIN && xx <= INT_MAX && yy > INT_MIN && yy <= INT_MAX) {
            bitmap->combine(sym, (int)xx, (int)yy, p.combOp);
          }
        }
      }
      // Bad symbols and failed refinements count as instances too, which keeps the loop in step
      // with the coded data and bounded by numInstances.
      ++inst;

      ds = 0;
      // Out-of-band ends the strip, and the outer loop goes on with the next one.
      if (!decodeRegionInt(huff, &ds, p.huffDSTable, iadsStats.get())) {
        break;
      }
      s += p.sOffset + ds;
    }
  }
  return bitmap.release();
}
