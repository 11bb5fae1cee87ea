// JBIG2Decode filter: decodes the embedded JBIG2 segments of a PDF stream
// (after those of its /JBIG2Globals stream) into one page bitmap. Damage
// leaves a sticky error (getLastError) until the next reset, and the
// delivered bytes obey the output cap of DecodeFilter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "pdf/core/Object.h"
#include "pdf/filter/DecodeFilter.h"
#include "pdf/jbig2/JArithmeticDecoder.h"
#include "pdf/jbig2/JBIG2Bitmap.h"
#include "pdf/jbig2/JBIG2GenericDecoder.h"
#include "pdf/jbig2/JBIG2HuffmanDecoder.h"
#include "pdf/jbig2/JBIG2MMRDecoder.h"
#include "pdf/jbig2/JBIG2Segment.h"

class GString;

class JBIG2Stream : public DecodeFilter {
public:
  JBIG2Stream(Stream *strA, Object *globalsStreamA);
  ~JBIG2Stream() override;

  Stream *copy() override;
  int getKind() override { return strJBIG2; }
  void reset() override;
  void close() override;
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;

  // The work one reset may spend, in pixels allocated or decoded (a pixel
  // of the general generic run or of a refinement counts more, as it costs
  // more): workFloor, plus workPerPagePixel per pixel of the largest page
  // (taken no larger than the image the dictionary declares, which the
  // output cap knows; before any page, that image), and never more than
  // maxWork. A real page needs about 3 times its area (the page, a text
  // region, a generic region): a 600 dpi A3 page (7000 x 9900) gets 294
  // million, a 300 dpi A4 page 52 million, a stream without page or image
  // the floor alone. When the work runs out, the decode ends with a message
  // and the page as drawn so far.
  static constexpr uint64_t workFloor = uint64_t(1) << 24;
  static constexpr uint64_t workPerPagePixel = 4;
  static constexpr uint64_t maxWork = uint64_t(1) << 29;
  // Most symbols a dictionary or text region may gather.
  static constexpr uint32_t maxSymbols = uint32_t(1) << 22;
  // Most patterns a pattern dictionary may hold (16-bit gray values).
  static constexpr uint32_t maxPatterns = uint32_t(1) << 16;

private:
  using SegList = std::vector<std::unique_ptr<JBIG2Segment>>;

  void readSegments();
  bool readPageInfoSeg();
  void readEndOfStripeSeg(unsigned length);
  void readProfilesSeg(unsigned length);
  void readExtensionSeg(unsigned length);
  // Text region decoding parameters: those of a text region segment, or the
  // fixed ones of a symbol dictionary's aggregate symbols.
  struct TextRegionParams {
    bool huff = false;
    bool refine = false;
    int w = 0, h = 0;
    unsigned numInstances = 0;
    unsigned logStrips = 0;
    unsigned numSyms = 0;
    JBIG2Bitmap *const *syms = nullptr;
    // Huffman symbol IDs: the code table, or NULL for fixed-length codes
    const JBIG2HuffmanTable *symCodeTab = nullptr;
    unsigned symCodeLen = 0;
    unsigned defPixel = 0;
    unsigned combOp = 0;
    bool transposed = false;
    unsigned refCorner = 0;
    int sOffset = 0;
    const JBIG2HuffmanTable *huffFSTable = nullptr, *huffDSTable = nullptr, *huffDTTable = nullptr;
    const JBIG2HuffmanTable *huffRDWTable = nullptr, *huffRDHTable = nullptr, *huffRDXTable = nullptr,
                            *huffRDYTable = nullptr, *huffRSizeTable = nullptr;
    unsigned refTemplate = 0;
    int refATX[2] = {0, 0}, refATY[2] = {0, 0};
  };
  // Header and working state of one symbol dictionary (JBIG2TextRegion.cc).
  struct SymbolDictDecoding;

  bool readSymbolDictSeg(unsigned segNum, unsigned length, const std::vector<unsigned> &refSegs);
  bool readSymbolDictHeader(SymbolDictDecoding &sd);
  bool collectSymbolDictInputs(SymbolDictDecoding &sd, const std::vector<unsigned> &refSegs);
  bool selectSymbolDictTables(SymbolDictDecoding &sd);
  void prepareSymbolDictContexts(SymbolDictDecoding &sd);
  bool decodeHeightClasses(SymbolDictDecoding &sd);
  bool decodeHeightClass(SymbolDictDecoding &sd, int64_t symHeight, uint64_t *totalWidth);
  JBIG2Bitmap *decodeRefAggSymbol(SymbolDictDecoding &sd, int64_t symWidth, int64_t symHeight, int refAggNum);
  bool readCollectiveBitmap(SymbolDictDecoding &sd, size_t classStart, uint64_t totalWidth, int64_t symHeight);
  JBIG2SymbolDict *exportSymbols(SymbolDictDecoding &sd, unsigned segNum);

  void readTextRegionSeg(unsigned segNum, bool imm, bool lossless, unsigned length,
                         const std::vector<unsigned> &refSegs);
  // Text region flags, Huffman flags, refinement AT pixels and the number of
  // instances.
  bool readTextRegionFlags(TextRegionParams &p, unsigned *huffFlags);
  bool selectTextRegionTables(TextRegionParams &p, unsigned huffFlags,
                              const std::vector<const JBIG2CodeTable *> &codeTables);
  // Reads the run-length coded symbol ID code lengths of a Huffman region
  // into table (numSyms lines and the end-of-table line).
  void readSymbolIDTable(unsigned numSyms, std::vector<JBIG2HuffmanTable> &table);
  JBIG2Bitmap *readTextRegion(const TextRegionParams &p);
  unsigned readTextSymbolID(const TextRegionParams &p);
  // The bitmap an instance draws: the symbol, or its refinement (then owned
  // by refined; NULL when the refinement could not be made).
  const JBIG2Bitmap *textInstanceBitmap(const TextRegionParams &p, const JBIG2Bitmap *sym,
                                        std::unique_ptr<JBIG2Bitmap> &refined);
  // One integer by the Huffman table or the arithmetic context table.
  int decodeRegionInt(bool huff, int *x, const JBIG2HuffmanTable *table, JArithmeticDecoderStats *stats);
  void readPatternDictSeg(unsigned segNum, unsigned length);
  void readHalftoneRegionSeg(unsigned segNum, bool imm, bool lossless, unsigned length,
                             const std::vector<unsigned> &refSegs);
  void readGenericRegionSeg(unsigned segNum, bool imm, bool lossless, unsigned length);
  // The coded data of an immediate generic region of unknown length (width
  // w, height h or 0xFFFFFFFF, at most maxRows rows) and the row count that
  // follows its end marker:
  // arithmetic data up to and with 0xFF 0xAC, MMR data up to 0x00 0x00 (or
  // up to end-of-block directly followed by the row count). Without the
  // marker the data runs to the end of the stream (or to
  // maxUnknownLengthData), and its last four bytes are taken for the row
  // count where they can be one. Empty when there is no row count.
  std::optional<unsigned> readUnknownLengthData(std::vector<char> *data, bool mmr, unsigned w, unsigned h,
                                                unsigned maxRows);
  static constexpr size_t maxUnknownLengthData = size_t(64) << 20;
  // Skips a JBIG2 file header that a writer left at the start of the
  // current source (embedded streams have none); false when the file is
  // not organised sequentially, which cannot be read here.
  bool skipFileHeader();
  // With toDataEnd the bitmap is decoded as far as its data goes (the rest
  // left white), which is no damage.
  JBIG2Bitmap *readGenericBitmap(bool mmr, int w, int h, unsigned templ, bool tpgdOn, bool useSkip,
                                 const JBIG2Bitmap *skip, const int *atx, const int *aty, int mmrDataLength,
                                 bool toDataEnd = false);
  void readGenericRefinementRegionSeg(unsigned segNum, bool imm, bool lossless, unsigned length,
                                      const std::vector<unsigned> &refSegs);
  JBIG2Bitmap *readGenericRefinementRegion(int w, int h, unsigned templ, bool tpgrOn, const JBIG2Bitmap *refBitmap,
                                           int refDX, int refDY, const int *atx, const int *aty);
  void readCodeTableSeg(unsigned segNum, unsigned length);
  void readUnknownSeg(unsigned length);

  void decodeGenericMMR(JBIG2Bitmap *bitmap, int mmrDataLength, bool toDataEnd = false);
  static JBIG2GenericDecoder::Params genericParams(unsigned templ, bool tpgdOn, const JBIG2Bitmap *skip, const int *atx,
                                                   const int *aty);
  // Work units per pixel of a generic bitmap.
  static unsigned genericPixelCost(bool mmr, const JBIG2GenericDecoder::Params &p);

  // Rows of an immediate region at y that can reach the page: later rows
  // change nothing and need no decoding.
  unsigned visibleRows(unsigned y, unsigned h) const;
  // The same for columns, for regions whose pixels do not depend on their
  // neighbours to the right (text and halftone regions).
  unsigned visibleCols(unsigned x, unsigned w) const;
  // Grows a striped page so that rows up to y + h exist.
  void growPage(unsigned y, unsigned h);
  // Whether the entropy decoder has invented far more data after the end of
  // its input than any real stream needs: loops bounded only by counts read
  // from the stream stop there.
  bool dataExhausted(bool huff) const;
  static constexpr unsigned maxPastEnd = 256;
  // Bytes the arithmetic decoder may invent for a region decoded only as
  // far as its data goes: the end of coded data is decoded with up to two
  // bytes of 1-bits after it (the encoder's flush counts on them). A decoder
  // past this has run out of data.
  static constexpr unsigned maxPastDataEnd = 2;
  // Counts work against the budget; false (reported once) when it is used
  // up, after which no further segment is read.
  bool spend(uint64_t pixels);
  uint64_t workBudget() const;
  uint64_t workLeft() const;
  // Reports that the work ran out and stops the segment loop.
  void exceedWork();
  JBIG2Bitmap *newBitmap(int64_t w, int64_t h);
  void storeSegment(JBIG2Segment *seg);

  JBIG2Segment *findSegment(unsigned segNum);
  void discardSegment(unsigned segNum);
  void resetGenericStats(unsigned templ, JArithmeticDecoderStats *prevStats);
  void resetRefinementStats(unsigned templ, JArithmeticDecoderStats *prevStats);
  void resetIntStats(unsigned symCodeLen);
  void attachDecoders(Stream *s);

  bool readUByte(unsigned *x);
  bool readByte(int *x);
  bool readUWord(unsigned *x);
  bool readULong(unsigned *x);
  bool readLong(int *x);
  // Reports damage: the message goes out through error() and stays as the
  // sticky error until the next reset.
  void reportDamage(const char *msg);
  void reportEOF();
  // Whether the output cap forbids delivering another byte.
  bool atOutputCap() const;

  Object globalsStream;
  unsigned pageW = 0, pageH = 0, curPageH = 0;
  unsigned pageDefPixel = 0;
  std::unique_ptr<JBIG2Bitmap> pageBitmap;
  SegList globalSegs;
  SegList pageSegs;
  SegList *curSegs = nullptr; // where finished intermediate segments go
  Stream *curStr = nullptr;
  const uint8_t *dataPtr = nullptr;
  const uint8_t *dataEnd = nullptr;
  unsigned byteCounter = 0;
  uint64_t work = 0;
  bool workExceeded = false;
  uint64_t pageArea = 0; // of the largest page bitmap of this reset

  JArithmeticDecoder arithDecoder;
  std::unique_ptr<JArithmeticDecoderStats> genericRegionStats;
  std::unique_ptr<JArithmeticDecoderStats> refinementRegionStats;
  std::unique_ptr<JArithmeticDecoderStats> iadhStats, iadwStats, iaexStats, iaaiStats, iadtStats, iaitStats, iafsStats,
      iadsStats, iardxStats, iardyStats, iardwStats, iardhStats, iariStats, iaidStats;
  JBIG2HuffmanDecoder huffDecoder;
  JBIG2MMRDecoder mmrDecoder;
};
