// What the PDF page's own files (LMZPDFPage*.cc) share; nothing outside
// this folder includes it.
#pragma once

namespace lmzpdf {

// The integer part of 1000 times a coordinate, held inside an int (the
// engine's converter takes thousandths): a page of absurd size gives absurd
// but defined numbers, a NaN gives 0.
int thousandths(double v);

// Dash arrays longer than this are neither read nor compared: no border
// needs more.
constexpr int maxDashCount = 1024;

} // namespace lmzpdf
