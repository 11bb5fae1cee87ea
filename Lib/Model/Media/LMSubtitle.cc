#include "Lib/Model/Media/LMSubtitle.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "pdf/action/Rendition.h"
#include "util/GString.h"

namespace {

// Seconds as whole milliseconds, truncated towards zero; what does not fit
// an int is held at its bound.
int lmsubtitleMilliseconds(double seconds) {
  const double ms = seconds * 1000;
  if (!(ms == ms)) return 0;
  if (ms >= INT_MAX) return INT_MAX;
  if (ms <= INT_MIN) return INT_MIN;
  return static_cast<int>(ms);
}

} // namespace

std::unique_ptr<MediaSubtitleInfo> LMSubtitle::info(const double *points, int numPts) const {
  GString title(caption.data(), static_cast<int>(std::min<std::size_t>(caption.size(), INT_MAX)));
  return std::make_unique<MediaSubtitleInfo>(lmsubtitleMilliseconds(startTime), lmsubtitleMilliseconds(endTime), pageNo,
                                             Ref{pageRefNo, pageRefGen}, &title, points, points ? numPts : 0, 0, 0, 0,
                                             0, -1);
}
