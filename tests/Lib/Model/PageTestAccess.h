// The page models' work counters, which only tests read: each class names
// one access struct its friend, defined here, so its public face stays the
// player's.
#pragma once

#include "Lib/Model/Page/LMZIPPage.h"
#include "Lib/Model/Page/LMZPDFPage.h"

struct LMZPDFPageTestAccess {
  // Full readings of annotations so far.
  static long annotationReads(const LMZPDFPage &p) { return p.annotationReads_; }
  // Paragraph computations so far.
  static long paragraphReads(const LMZPDFPage &p) { return p.paragraphReads_; }
};

struct LMZIPPageTestAccess {
  // Decodes so far, background ones included.
  static long decodes(const LMZIPPage &p) { return p.decodes_; }
};
