/*
 * Keeps the sticky error and the output count that decoders share; resetStatus clears both but
 * leaves the configured limit in place.
 */
#include "pdf/filter/DecodeFilter.h"

#include <cstring>

#include "util/Error.h"

DecodeFilter::DecodeFilter(Stream *strA) : FilterStream(strA) {}

DecodeFilter::~DecodeFilter() { delete str; }

void DecodeFilter::setError(int code, const char *msg) {
  lastError = code;
  if (!msg) {
    msg = "";
  }
  // Longer messages are cut to 127 characters; strncpy does not terminate those itself.
  std::strncpy(lastErrorMsg, msg, sizeof(lastErrorMsg) - 1);
  lastErrorMsg[sizeof(lastErrorMsg) - 1] = '\0';
}

void DecodeFilter::resetStatus() {
  lastError = decodeErrNone;
  lastErrorMsg[0] = '\0';
  outputCount = 0;
  capReached = 0;
}

int DecodeFilter::admitOutput(int n) {
  if (n <= 0 || outputLimit == 0) {
    return n < 0 ? 0 : n;
  }
  if (capReached) {
    return 0;
  }
  // With a limit of 100 and 90 counted, 20 more bytes yield 10. Reaching the limit exactly is no
  // error; only a later byte sets capReached.
  unsigned long long left = outputLimit - outputCount;
  if ((unsigned long long)n <= left) {
    outputCount += (unsigned long long)n;
    return n;
  }
  outputCount = outputLimit;
  capReached = 1;
  error(errSyntaxError, getPos(), "Decoded data exceeds the declared size of the stream - truncating");
  setError(decodeErrLimit, "decoded data exceeds the declared size");
  return (int)left;
}
