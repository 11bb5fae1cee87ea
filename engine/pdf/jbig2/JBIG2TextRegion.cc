// Symbol dictionary and text region segments of JBIG2Stream.
#include <algorithm>
#include <climits>

#include "pdf/jbig2/JBIG2Stream.h"
#include "util/Error.h"

namespace {

// Bits needed for n symbol codes.
unsigned symbolCodeLength(uint64_t n, bool huff) {
  if (n <= 1) {
    return huff ? 1 : 0;
  }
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

bool JBIG2Stream::readSymbolDictSeg(unsigned segNum, unsigned /*length*/, const std::vector<unsigned> &refSegs) {
  unsigned flags, numExSyms, numNewSyms;
  int sdATX[4] = {0, 0, 0, 0}, sdATY[4] = {0, 0, 0, 0};
  int sdrATX[2] = {0, 0}, sdrATY[2] = {0, 0};
  if (!readUWord(&flags)) {
    reportEOF();
    return false;
  }
  const bool huff = flags & 1;
  const bool refAgg = (flags >> 1) & 1;
  const unsigned huffDH = (flags >> 2) & 3;
  const unsigned huffDW = (flags >> 4) & 3;
  const unsigned huffBMSize = (flags >> 6) & 1;
  const unsigned huffAggInst = (flags >> 7) & 1;
  const bool contextUsed = (flags >> 8) & 1;
  const bool contextRetained = (flags >> 9) & 1;
  const unsigned sdTemplate = (flags >> 10) & 3;
  const unsigned sdrTemplate = (flags >> 12) & 1;
  if (!huff) {
    unsigned nAT = sdTemplate == 0 ? 4 : 1;
    for (unsigned i = 0; i < nAT; ++i) {
      if (!readByte(&sdATX[i]) || !readByte(&sdATY[i])) {
        reportEOF();
        return false;
      }
    }
  }
  if (refAgg && sdrTemplate == 0) {
    if (!readByte(&sdrATX[0]) || !readByte(&sdrATY[0]) || !readByte(&sdrATX[1]) || !readByte(&sdrATY[1])) {
      reportEOF();
      return false;
    }
  }
  if (!readULong(&numExSyms) || !readULong(&numNewSyms)) {
    reportEOF();
    return false;
  }

  // input symbols and custom tables
  uint64_t numInputSyms = 0;
  JBIG2SymbolDict *inputSymbolDict = nullptr;
  std::vector<JBIG2Bitmap *> syms;
  std::vector<const JBIG2CodeTable *> codeTables;
  for (unsigned ref : refSegs) {
    JBIG2Segment *seg = findSegment(ref);
    if (!seg) {
      continue;
    }
    if (seg->getType() == jbig2SegSymbolDict) {
      JBIG2SymbolDict *dict = static_cast<JBIG2SymbolDict *>(seg);
      numInputSyms += dict->getSize();
      if (numInputSyms > maxSymbols) {
        reportDamage("Too many input symbols in JBIG2 symbol dictionary");
        return false;
      }
      for (unsigned k = 0; k < dict->getSize(); ++k) {
        syms.push_back(dict->getBitmap(k));
      }
      inputSymbolDict = dict;
    } else if (seg->getType() == jbig2SegCodeTable) {
      codeTables.push_back(static_cast<JBIG2CodeTable *>(seg));
    }
  }
  if (numNewSyms > maxSymbols || numInputSyms + numNewSyms > maxSymbols) {
    reportDamage("Too many input symbols in JBIG2 symbol dictionary");
    return false;
  }
  const unsigned symCodeLen = symbolCodeLength(numInputSyms + numNewSyms, huff);

  // Huffman tables
  const JBIG2HuffmanTable *huffDHTable = nullptr, *huffDWTable = nullptr, *huffBMSizeTable = nullptr,
                          *huffAggInstTable = nullptr;
  if (huff) {
    size_t nextTable = 0;
    bool missing = false;
    auto custom = [&]() -> const JBIG2HuffmanTable * {
      if (nextTable >= codeTables.size()) {
        missing = true;
        return nullptr;
      }
      return codeTables[nextTable++]->getHuffTable();
    };
    huffDHTable = huffDH == 0 ? huffTableD : huffDH == 1 ? huffTableE : custom();
    huffDWTable = huffDW == 0 ? huffTableB : huffDW == 1 ? huffTableC : custom();
    huffBMSizeTable = huffBMSize == 0 ? huffTableA : custom();
    huffAggInstTable = huffAggInst == 0 ? huffTableA : custom();
    if (missing) {
      reportDamage("Missing code table in JBIG2 symbol dictionary");
      return false;
    }
  }

  // contexts
  if (huff) {
    huffDecoder.reset();
  } else {
    resetGenericStats(sdTemplate, contextUsed && inputSymbolDict ? inputSymbolDict->getGenericRegionStats() : nullptr);
    resetIntStats(symCodeLen);
    arithDecoder.start();
  }
  if (refAgg) {
    resetRefinementStats(sdrTemplate,
                         contextUsed && inputSymbolDict ? inputSymbolDict->getRefinementRegionStats() : nullptr);
  }

  auto decodeInt = [&](int *x, const JBIG2HuffmanTable *table, JArithmeticDecoderStats *stats) -> int {
    return huff ? huffDecoder.decodeInt(x, table) : arithDecoder.decodeInt(x, stats);
  };

  // height classes
  std::vector<std::unique_ptr<JBIG2Bitmap>> newSyms;
  std::vector<unsigned> symWidths;
  int64_t symHeight = 0;
  unsigned emptyClasses = 0;
  while (newSyms.size() < numNewSyms) {
    if (dataExhausted(huff)) {
      reportEOF();
      return false;
    }
    int dh = 0;
    decodeInt(&dh, huffDHTable, iadhStats.get());
    if (symHeight + dh < 1 || symHeight + dh > 0xFFFFFFFFLL) {
      reportDamage("Bad delta-height value in JBIG2 symbol dictionary");
      return false;
    }
    symHeight += dh;
    int64_t symWidth = 0;
    uint64_t totalWidth = 0;
    const size_t classStart = newSyms.size();
    while (true) {
      if (dataExhausted(huff)) {
        reportEOF();
        return false;
      }
      int dw = 0;
      if (!decodeInt(&dw, huffDWTable, iadwStats.get())) {
        break;
      }
      if (symWidth + dw < 1 || symWidth + dw > 0xFFFFFFFFLL) {
        reportDamage("Bad delta-height value in JBIG2 symbol dictionary");
        return false;
      }
      if (newSyms.size() >= numNewSyms) {
        reportDamage("Too many symbols in JBIG2 symbol dictionary");
        return false;
      }
      symWidth += dw;
      if (huff && !refAgg) {
        symWidths.push_back((unsigned)symWidth);
        totalWidth += (uint64_t)symWidth;
        newSyms.emplace_back(nullptr);
        syms.push_back(nullptr);
        if (!spend(1)) {
          return false;
        }
        continue;
      }
      JBIG2Bitmap *bitmap;
      if (refAgg) {
        int refAggNum = 0;
        if (!decodeInt(&refAggNum, huffAggInstTable, iaaiStats.get())) {
          break;
        }
        const uint64_t numSymsSoFar = numInputSyms + newSyms.size();
        if (refAggNum == 1) {
          unsigned symID;
          int refDX = 0, refDY = 0;
          if (huff) {
            symID = huffDecoder.readBits(symCodeLen);
            huffDecoder.decodeInt(&refDX, huffTableO);
            huffDecoder.decodeInt(&refDY, huffTableO);
            int bmSize = 0;
            huffDecoder.decodeInt(&bmSize, huffTableA);
            huffDecoder.reset();
            arithDecoder.start();
          } else {
            symID = arithDecoder.decodeIAID(symCodeLen, iaidStats.get());
            arithDecoder.decodeInt(&refDX, iardxStats.get());
            arithDecoder.decodeInt(&refDY, iardyStats.get());
          }
          if (symID >= numSymsSoFar) {
            reportDamage("Invalid symbol ID in JBIG2 symbol dictionary");
            return false;
          }
          bitmap = readGenericRefinementRegion((int)std::min<int64_t>(symWidth, INT_MAX),
                                               (int)std::min<int64_t>(symHeight, INT_MAX), sdrTemplate, false,
                                               syms[symID], refDX, refDY, sdrATX, sdrATY);
        } else {
          bitmap =
              readTextRegion(huff, true, (int)std::min<int64_t>(symWidth, INT_MAX),
                             (int)std::min<int64_t>(symHeight, INT_MAX), (unsigned)refAggNum, 0, (unsigned)numSymsSoFar,
                             nullptr, symCodeLen, syms.data(), 0, 0, 0, 1, 0, huffTableF, huffTableH, huffTableK,
                             huffTableO, huffTableO, huffTableO, huffTableO, huffTableA, sdrTemplate, sdrATX, sdrATY);
        }
      } else {
        bitmap = readGenericBitmap(false, (int)std::min<int64_t>(symWidth, INT_MAX),
                                   (int)std::min<int64_t>(symHeight, INT_MAX), sdTemplate, false, false, nullptr, sdATX,
                                   sdATY, 0);
      }
      if (!bitmap) {
        return false;
      }
      newSyms.emplace_back(bitmap);
      syms.push_back(bitmap);
    }

    if (newSyms.size() == classStart && ++emptyClasses > maxEmptyHeightClasses) {
      reportDamage("Invalid height class width in JBIG2 symbol dictionary");
      return false;
    }

    // a Huffman height class without refinement is one collective bitmap
    if (huff && !refAgg) {
      if (totalWidth == 0) {
        reportDamage("Invalid height class width in JBIG2 symbol dictionary");
        return false;
      }
      int bmSize = 0;
      huffDecoder.decodeInt(&bmSize, huffBMSizeTable);
      huffDecoder.reset();
      std::unique_ptr<JBIG2Bitmap> collBitmap;
      if (bmSize == 0) {
        collBitmap.reset(newBitmap((int64_t)totalWidth, symHeight));
        if (!collBitmap) {
          return false;
        }
        const int line = collBitmap->getLineSize();
        for (int row = 0; row < collBitmap->getHeight(); ++row) {
          int n = curStr->getBlock((char *)collBitmap->getDataPtr() + (size_t)row * line, line);
          byteCounter += n > 0 ? n : 0;
          if (n < line) {
            break;
          }
        }
      } else {
        collBitmap.reset(readGenericBitmap(true, (int)std::min<uint64_t>(totalWidth, INT_MAX),
                                           (int)std::min<int64_t>(symHeight, INT_MAX), 0, false, false, nullptr,
                                           nullptr, nullptr, bmSize));
        if (!collBitmap) {
          return false;
        }
      }
      unsigned x = 0;
      for (size_t k = classStart; k < newSyms.size(); ++k) {
        newSyms[k].reset(collBitmap->getSlice(x, 0, symWidths[k], (unsigned)symHeight));
        syms[numInputSyms + k] = newSyms[k].get();
        x += symWidths[k];
      }
    }
  }

  // exported symbols: alternating runs, starting with a run not exported
  const uint64_t numTotal = numInputSyms + newSyms.size();
  if (numExSyms > numTotal) {
    reportDamage("Too many exported symbols in JBIG2 symbol dictionary");
    return false;
  }
  std::unique_ptr<JBIG2SymbolDict> symbolDict(new JBIG2SymbolDict(segNum, numExSyms));
  uint64_t i = 0, j = 0;
  bool exFlag = false;
  unsigned stalled = 0;
  while (i < numTotal) {
    int run = 0;
    if (huff) {
      huffDecoder.decodeInt(&run, huffTableA);
    } else {
      arithDecoder.decodeInt(&run, iaexStats.get());
    }
    // a negative run, or runs that never move on, would never end
    if (run < 0 || (run == 0 && ++stalled > 1)) {
      reportDamage("Invalid export run in JBIG2 symbol dictionary");
      return false;
    }
    if (run > 0) {
      stalled = 0;
    }
    if ((uint64_t)run > numTotal - i || (exFlag && j + run > numExSyms)) {
      reportDamage("Too many exported symbols in JBIG2 symbol dictionary");
      return false;
    }
    if (exFlag) {
      for (int k = 0; k < run; ++k) {
        const JBIG2Bitmap *sym = syms[i + k];
        if (!sym || !spend(1 + (uint64_t)sym->getWidth() * sym->getHeight())) {
          return false;
        }
        symbolDict->setBitmap((unsigned)j++, sym->copy());
      }
    }
    i += run;
    exFlag = !exFlag;
  }
  if (j != numExSyms) {
    reportDamage("Too few symbols in JBIG2 symbol dictionary");
    return false;
  }

  if (!huff && contextRetained) {
    symbolDict->setGenericRegionStats(genericRegionStats->copy());
    if (refAgg) {
      symbolDict->setRefinementRegionStats(refinementRegionStats->copy());
    }
  }
  storeSegment(symbolDict.release());
  return true;
}

//------------------------------------------------------------------------
// text regions
//------------------------------------------------------------------------

void JBIG2Stream::readTextRegionSeg(unsigned segNum, bool imm, bool /*lossless*/, unsigned /*length*/,
                                    const std::vector<unsigned> &refSegs) {
  unsigned w, h, x, y, segInfoFlags, flags, huffFlags = 0, numInstances;
  int atx[2] = {0, 0}, aty[2] = {0, 0};
  if (!readULong(&w) || !readULong(&h) || !readULong(&x) || !readULong(&y) || !readUByte(&segInfoFlags)) {
    reportEOF();
    return;
  }
  if (w == 0 || h == 0) {
    reportDamage("Bad size in JBIG2 text region segment");
    return;
  }
  const unsigned extCombOp = segInfoFlags & 7;
  if (!readUWord(&flags)) {
    reportEOF();
    return;
  }
  const bool huff = flags & 1;
  const bool refine = (flags >> 1) & 1;
  const unsigned logStrips = (flags >> 2) & 3;
  const unsigned refCorner = (flags >> 4) & 3;
  const unsigned transposed = (flags >> 6) & 1;
  const unsigned combOp = (flags >> 7) & 3;
  const unsigned defPixel = (flags >> 9) & 1;
  int sOffset = (int)((flags >> 10) & 0x1F);
  if (sOffset & 0x10) {
    sOffset -= 0x20;
  }
  const unsigned templ = (flags >> 15) & 1;
  if (huff && !readUWord(&huffFlags)) {
    reportEOF();
    return;
  }
  if (refine && templ == 0) {
    if (!readByte(&atx[0]) || !readByte(&aty[0]) || !readByte(&atx[1]) || !readByte(&aty[1])) {
      reportEOF();
      return;
    }
  }
  if (!readULong(&numInstances)) {
    reportEOF();
    return;
  }

  // symbols and custom tables
  std::vector<JBIG2Bitmap *> syms;
  std::vector<const JBIG2CodeTable *> codeTables;
  for (unsigned ref : refSegs) {
    JBIG2Segment *seg = findSegment(ref);
    if (!seg) {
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
  const unsigned numSyms = (unsigned)syms.size();
  const unsigned symCodeLen = symbolCodeLength(numSyms, huff);

  // Huffman tables
  const JBIG2HuffmanTable *huffFSTable = nullptr, *huffDSTable = nullptr, *huffDTTable = nullptr,
                          *huffRDWTable = nullptr, *huffRDHTable = nullptr, *huffRDXTable = nullptr,
                          *huffRDYTable = nullptr, *huffRSizeTable = nullptr;
  std::vector<JBIG2HuffmanTable> symCodeTab;
  if (huff) {
    size_t nextTable = 0;
    bool missing = false;
    auto custom = [&]() -> const JBIG2HuffmanTable * {
      if (nextTable >= codeTables.size()) {
        missing = true;
        return nullptr;
      }
      return codeTables[nextTable++]->getHuffTable();
    };
    const unsigned fs = huffFlags & 3, ds = (huffFlags >> 2) & 3, dt = (huffFlags >> 4) & 3;
    huffFSTable = fs == 0 ? huffTableF : fs == 1 ? huffTableG : custom();
    huffDSTable = ds == 0 ? huffTableH : ds == 1 ? huffTableI : ds == 2 ? huffTableJ : custom();
    huffDTTable = dt == 0 ? huffTableK : dt == 1 ? huffTableL : dt == 2 ? huffTableM : custom();
    const JBIG2HuffmanTable **refTables[4] = {&huffRDWTable, &huffRDHTable, &huffRDXTable, &huffRDYTable};
    for (unsigned k = 0; k < 4; ++k) {
      unsigned sel = (huffFlags >> (6 + 2 * k)) & 3;
      *refTables[k] = sel == 0 ? huffTableN : sel == 1 ? huffTableO : custom();
    }
    huffRSizeTable = ((huffFlags >> 14) & 1) == 0 ? huffTableA : custom();
    if (missing) {
      reportDamage("Missing code table in JBIG2 text region");
      return;
    }

    // symbol ID code lengths, themselves run-length coded
    huffDecoder.reset();
    JBIG2HuffmanTable runLengthTab[36];
    for (int k = 0; k < 32; ++k) {
      runLengthTab[k] = {k, huffDecoder.readBits(4), 0, 0};
    }
    runLengthTab[32] = {0x103, huffDecoder.readBits(4), 2, 0};
    runLengthTab[33] = {0x203, huffDecoder.readBits(4), 3, 0};
    runLengthTab[34] = {0x20B, huffDecoder.readBits(4), 7, 0};
    runLengthTab[35] = {0, 0, jbig2HuffmanEOT, 0};
    JBIG2HuffmanDecoder::buildTable(runLengthTab, 35);
    symCodeTab.assign(numSyms + 1, JBIG2HuffmanTable{0, 0, 0, 0});
    unsigned k = 0;
    while (k < numSyms) {
      int v = 0;
      huffDecoder.decodeInt(&v, runLengthTab);
      if (v > 0x200) {
        for (int r = 0; r < v - 0x200 && k < numSyms; ++r) {
          symCodeTab[k++].prefixLen = 0;
        }
      } else if (v > 0x100) {
        // a repeat with no previous symbol repeats length 0
        unsigned prevLen = k > 0 ? symCodeTab[k - 1].prefixLen : 0;
        for (int r = 0; r < v - 0x100 && k < numSyms; ++r) {
          symCodeTab[k++].prefixLen = prevLen;
        }
      } else {
        symCodeTab[k++].prefixLen = (unsigned)v;
      }
    }
    for (k = 0; k < numSyms; ++k) {
      symCodeTab[k].val = (int)k;
      symCodeTab[k].rangeLen = 0;
    }
    symCodeTab[numSyms] = {0, 0, jbig2HuffmanEOT, 0};
    JBIG2HuffmanDecoder::buildTable(symCodeTab.data(), numSyms);
    huffDecoder.reset();
  } else {
    resetIntStats(symCodeLen);
    arithDecoder.start();
  }
  if (refine) {
    resetRefinementStats(templ, nullptr);
  }

  unsigned rows = h, cols = w;
  if (imm) {
    growPage(y, h);
    rows = visibleRows(y, h);
    cols = visibleCols(x, w);
    if (rows == 0 || cols == 0) {
      return;
    }
  }
  JBIG2Bitmap *bitmap =
      readTextRegion(huff, refine, (int)std::min<unsigned>(cols, INT_MAX), (int)std::min<unsigned>(rows, INT_MAX),
                     numInstances, logStrips, numSyms, huff ? symCodeTab.data() : nullptr, symCodeLen, syms.data(),
                     defPixel, combOp, transposed, refCorner, sOffset, huffFSTable, huffDSTable, huffDTTable,
                     huffRDWTable, huffRDHTable, huffRDXTable, huffRDYTable, huffRSizeTable, templ, atx, aty);
  if (!bitmap) {
    return;
  }
  if (imm) {
    pageBitmap->combine(bitmap, (int)x, (int)y, extCombOp);
    delete bitmap;
  } else {
    bitmap->setSegNum(segNum);
    storeSegment(bitmap);
  }
}

JBIG2Bitmap *JBIG2Stream::readTextRegion(bool huff, bool refine, int w, int h, unsigned numInstances,
                                         unsigned logStrips, unsigned numSyms, const JBIG2HuffmanTable *symCodeTab,
                                         unsigned symCodeLen, JBIG2Bitmap **syms, unsigned defPixel, unsigned combOp,
                                         unsigned transposed, unsigned refCorner, int sOffset,
                                         const JBIG2HuffmanTable *huffFSTable, const JBIG2HuffmanTable *huffDSTable,
                                         const JBIG2HuffmanTable *huffDTTable, const JBIG2HuffmanTable *huffRDWTable,
                                         const JBIG2HuffmanTable *huffRDHTable, const JBIG2HuffmanTable *huffRDXTable,
                                         const JBIG2HuffmanTable *huffRDYTable, const JBIG2HuffmanTable *huffRSizeTable,
                                         unsigned templ, const int *atx, const int *aty) {
  std::unique_ptr<JBIG2Bitmap> bitmap(newBitmap(w, h));
  if (!bitmap) {
    return nullptr;
  }
  if (defPixel) {
    bitmap->clearToOne();
  } else {
    bitmap->clearToZero();
  }
  const int64_t strips = int64_t(1) << logStrips;
  auto decodeInt = [&](int *x, const JBIG2HuffmanTable *table, JArithmeticDecoderStats *stats) -> int {
    return huff ? huffDecoder.decodeInt(x, table) : arithDecoder.decodeInt(x, stats);
  };

  bool reportedBadSymbol = false;
  int t = 0;
  decodeInt(&t, huffDTTable, iadtStats.get());
  int64_t stripT = -(int64_t)t * strips;
  int64_t firstS = 0;
  unsigned inst = 0;
  while (inst < numInstances) {
    t = 0;
    if (!decodeInt(&t, huffDTTable, iadtStats.get())) {
      break;
    }
    stripT += (int64_t)t * strips;
    int ds = 0;
    if (!decodeInt(&ds, huffFSTable, iafsStats.get())) {
      break;
    }
    firstS += ds;
    int64_t s = firstS;
    while (inst < numInstances) {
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
          dt = (int)huffDecoder.readBits(logStrips);
        } else {
          arithDecoder.decodeInt(&dt, iaitStats.get());
        }
      }
      const int64_t tt = stripT + dt;
      unsigned symID;
      if (huff) {
        if (symCodeTab) {
          int v = (int)numSyms;
          huffDecoder.decodeInt(&v, symCodeTab);
          symID = (unsigned)v;
        } else {
          symID = huffDecoder.readBits(symCodeLen);
        }
      } else {
        symID = arithDecoder.decodeIAID(symCodeLen, iaidStats.get());
      }

      if (symID >= numSyms || !syms[symID]) {
        // once per region: damaged data could repeat it for every instance
        if (!reportedBadSymbol) {
          reportDamage("Invalid symbol number in JBIG2 text region");
          reportedBadSymbol = true;
        }
      } else {
        int ri = 0;
        if (refine) {
          if (huff) {
            ri = (int)huffDecoder.readBit();
          } else {
            arithDecoder.decodeInt(&ri, iariStats.get());
          }
        }
        const JBIG2Bitmap *sym = syms[symID];
        std::unique_ptr<JBIG2Bitmap> refined;
        if (ri) {
          int rdw = 0, rdh = 0, rdx = 0, rdy = 0;
          decodeInt(&rdw, huffRDWTable, iardwStats.get());
          decodeInt(&rdh, huffRDHTable, iardhStats.get());
          decodeInt(&rdx, huffRDXTable, iardxStats.get());
          decodeInt(&rdy, huffRDYTable, iardyStats.get());
          if (huff) {
            int bmSize = 0;
            huffDecoder.decodeInt(&bmSize, huffRSizeTable);
            huffDecoder.reset();
            arithDecoder.start();
          }
          const int64_t refW = (int64_t)sym->getWidth() + rdw, refH = (int64_t)sym->getHeight() + rdh;
          const int64_t refDX = floorHalf(rdw) + rdx, refDY = floorHalf(rdh) + rdy;
          if (JBIG2Bitmap::validSize(refW, refH) && refDX > INT_MIN && refDX < INT_MAX && refDY > INT_MIN &&
              refDY < INT_MAX) {
            refined.reset(
                readGenericRefinementRegion((int)refW, (int)refH, templ, false, sym, (int)refDX, (int)refDY, atx, aty));
          }
          sym = refined.get();
        }
        if (sym) {
          const int64_t bw = sym->getWidth(), bh = sym->getHeight();
          if (!spend((uint64_t)(bw * bh) / 32)) {
            return nullptr;
          }
          int64_t xx, yy;
          if (!transposed) {
            xx = s;
            yy = (refCorner == 0 || refCorner == 2) ? tt - (bh - 1) : tt;
            s += bw - 1;
          } else {
            yy = s;
            xx = (refCorner == 2 || refCorner == 3) ? tt - (bw - 1) : tt;
            s += bh - 1;
          }
          if (xx > INT_MIN && xx <= INT_MAX && yy > INT_MIN && yy <= INT_MAX) {
            bitmap->combine(sym, (int)xx, (int)yy, combOp);
          }
        }
      }
      ++inst;

      ds = 0;
      if (!decodeInt(&ds, huffDSTable, iadsStats.get())) {
        break;
      }
      s += sOffset + ds;
    }
  }
  return bitmap.release();
}
