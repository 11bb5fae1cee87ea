// What the PDF page's own files (LMZPDFPage*.cc) and their helpers in this
// folder share; nothing outside this folder includes it.
#pragma once

#include <algorithm>
#include <cmath>

namespace lmzpdf {

// The integer part of 1000 times a coordinate, held inside an int (the
// engine's converter takes thousandths): a page of absurd size gives absurd
// but defined numbers, a NaN gives 0.
int thousandths(double v);

// Dash arrays longer than this are neither read nor compared: no border
// needs more.
constexpr int maxDashCount = 1024;

// A finite size above zero: one worth drawing.
inline bool finitePositive(double v) { return std::isfinite(v) && v > 0; }

// A colour component (0 to 1) as the engine's creation calls and colour keys
// take it: 0 to 255, truncated.
inline int componentByte(double c) { return static_cast<int>(std::trunc(std::clamp(c, 0.0, 1.0) * 255)); }

} // namespace lmzpdf
