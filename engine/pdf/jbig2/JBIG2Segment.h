// Segments that the JBIG2 decoder stores until later segments refer to them.
#pragma once

#include <memory>
#include <vector>

#include "pdf/jbig2/JBIG2HuffmanDecoder.h"

// Only declared here, so the destructors of the classes that hold them in unique_ptr must be
// defined where these types are complete.
class JArithmeticDecoderStats;
class JBIG2Bitmap;

enum JBIG2SegmentType { jbig2SegBitmap = 0, jbig2SegSymbolDict, jbig2SegPatternDict, jbig2SegCodeTable };

// Segments are held and deleted through pointers to this base, hence the virtual destructor.
// getType() tells which derived class a found segment is before it is cast.
class JBIG2Segment {
public:
  explicit JBIG2Segment(unsigned segNumA) : segNum(segNumA) {}
  virtual ~JBIG2Segment() {}
  JBIG2Segment(const JBIG2Segment &) = delete;
  JBIG2Segment &operator=(const JBIG2Segment &) = delete;

  virtual int getType() const = 0;
  void setSegNum(unsigned segNumA) { segNum = segNumA; }
  unsigned getSegNum() const { return segNum; }

private:
  unsigned segNum;
};

// Owns its symbol bitmaps and, where set, the arithmetic coder contexts that a later dictionary
// can start from. The stats getters return null while none are held.
class JBIG2SymbolDict : public JBIG2Segment {
public:
  JBIG2SymbolDict(unsigned segNumA, unsigned sizeA);
  ~JBIG2SymbolDict() override;

  int getType() const override { return jbig2SegSymbolDict; }
  unsigned getSize() const { return (unsigned)bitmaps.size(); }
  void setBitmap(unsigned idx, JBIG2Bitmap *bitmap);
  // idx is not checked and must be below getSize(). The bitmap stays owned by the dictionary, and
  // an empty slot gives null.
  JBIG2Bitmap *getBitmap(unsigned idx) const { return bitmaps[idx].get(); }
  void setGenericRegionStats(JArithmeticDecoderStats *stats);
  void setRefinementRegionStats(JArithmeticDecoderStats *stats);
  JArithmeticDecoderStats *getGenericRegionStats() const { return genericRegionStats.get(); }
  JArithmeticDecoderStats *getRefinementRegionStats() const { return refinementRegionStats.get(); }

private:
  std::vector<std::unique_ptr<JBIG2Bitmap>> bitmaps;
  std::unique_ptr<JArithmeticDecoderStats> genericRegionStats;
  std::unique_ptr<JArithmeticDecoderStats> refinementRegionStats;
};

class JBIG2PatternDict : public JBIG2Segment {
public:
  JBIG2PatternDict(unsigned segNumA, unsigned sizeA);
  ~JBIG2PatternDict() override;

  int getType() const override { return jbig2SegPatternDict; }
  unsigned getSize() const { return (unsigned)bitmaps.size(); }
  void setBitmap(unsigned idx, JBIG2Bitmap *bitmap);
  JBIG2Bitmap *getBitmap(unsigned idx) const { return bitmaps[idx].get(); }

private:
  std::vector<std::unique_ptr<JBIG2Bitmap>> bitmaps;
};

class JBIG2CodeTable : public JBIG2Segment {
public:
  // The lines end with the end-of-table line.
  JBIG2CodeTable(unsigned segNumA, std::vector<JBIG2HuffmanTable> &&tableA);
  ~JBIG2CodeTable() override;

  int getType() const override { return jbig2SegCodeTable; }
  // Points into this segment's own vector, so it must not be used after the segment is discarded.
  const JBIG2HuffmanTable *getHuffTable() const { return table.data(); }

private:
  std::vector<JBIG2HuffmanTable> table;
};
