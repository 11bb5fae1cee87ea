// What the clip and rewrite tests share: one-page documents built from a
// content stream and resources, clipped through the page editor, with the
// rewritten content read back and pages drawn.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Geometry/TFRect.h"
#include "SurgeryTestUtil.h"

class PDFDoc;
class RasterBitmap;

namespace ctest {

// One 200 by 300 page (object 3, content object 4) with the content and
// the resource entries (without "<<" ">>"), further page entries and more
// objects by number (from 10 on).
std::string pageDocument(const std::string &content, const std::string &resources = "",
                         const std::map<int, std::string> &objects = {}, const std::string &pageEntries = "",
                         const std::string &catalogEntries = "");

// Page n's content after the clip: the decoded stream(s), lines that hold
// only blanks dropped, lines joined by "|".
std::string bodyOf(PDFDoc *doc, int n = 1);

// The body (as bodyOf) of the form XObject under name in page n's
// resources; "<none>" without one.
std::string formBody(PDFDoc *doc, int n, const std::string &name);
// The keys of a category of page n's resources (or of a form's), sorted,
// space-separated.
std::string resourceKeys(PDFDoc *doc, const std::string &category, int n = 1);
std::string formResourceKeys(PDFDoc *doc, int n, const std::string &form, const std::string &category);
// A page 1 entry as text (stest::valueText of its resolved value), "" when
// absent.
std::string pageEntry(PDFDoc *doc, const std::string &key);

// Page n drawn at 72 dpi (RGB), without anti-aliasing unless asked for
// (the global parameters must allow it too).
std::unique_ptr<RasterBitmap> draw(PDFDoc *doc, bool antialias = false, int n = 1);
// Pixels of a inside box (page space, y up, whole points) that differ in b,
// the same page cut to box; -1 when b is smaller than the box.
long differingPixels(RasterBitmap *a, RasterBitmap *b, const CPDFRect &box);
// Pixels in box (page space) that are not white.
long inkedPixels(RasterBitmap *b, const CPDFRect &box);

} // namespace ctest
