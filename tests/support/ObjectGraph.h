// Compares two documents as object graphs: what the trailers reach must
// agree value for value once the object numbers are mapped one to one
// (the mapping found while walking), stream data included; pages too.
// Made for rewritten files, so it tolerates what a rewrite may change:
// /Length written directly, dead references dropped from dictionaries or
// written "0 0 R", reals too close to 0 for a float written as 0, the
// trailer's bookkeeping keys, and (when asked) unfiltered streams that came
// back Flate-compressed. Every other real must be the same double.
#pragma once

#include <string>

class PDFDoc;

namespace zztest {

struct GraphCompareOptions {
  // A stream without /Filter in a may be /FlateDecode in b.
  bool allowRecompressed = false;
  // Image streams (DCT, JPX, JBIG2, CCITT) are decoded and compared too,
  // not only their stored bytes.
  bool decodeImages = false;
};

// "" when the graphs agree; else the first difference with its path.
std::string compareObjectGraphs(PDFDoc *a, PDFDoc *b, const GraphCompareOptions &opts = GraphCompareOptions());

} // namespace zztest
