#pragma once

#include "pdf/stream/Stream.h"

// Sticky error codes of the decoding filters (getLastError).
enum DecodeFilterError {
  decodeErrNone = 0,
  decodeErrDamaged = 1, // malformed data ended or shortened the output
  decodeErrLimit = 2,   // output reached the cap derived from the declared sizes
  decodeErrStart = 3    // the decoder could not start (DCT)
};

// Base of the decoders that own their source: the source is deleted with the
// filter, damage leaves a sticky error code until the next reset, and the
// decoded output can be capped (see Stream::addFilters) so that a small
// stream cannot expand without bound.
class DecodeFilter : public FilterStream {
public:
  explicit DecodeFilter(Stream *strA);
  ~DecodeFilter() override;
  DecodeFilter(const DecodeFilter &) = delete;
  DecodeFilter &operator=(const DecodeFilter &) = delete;

  int getLastError() override { return lastError; }
  const char *getLastErrorMsg() override { return lastErrorMsg; }
  void setError(int code, const char *msg) override;

  // Caps the decoded bytes; 0 lifts the cap.
  void setOutputLimit(unsigned long long limit) { outputLimit = limit; }
  unsigned long long getOutputLimit() const { return outputLimit; }

protected:
  // Called by every reset: clears the error and the output count.
  void resetStatus();
  // Records damage (the message went through error() already).
  void markDamaged(const char *msg) { setError(decodeErrDamaged, msg); }
  // Takes n freshly decoded bytes into account; returns how many of them may
  // be delivered (less than n once the cap is reached, which is reported once).
  int admitOutput(int n);
  // Bytes that may still be delivered before the cap (all when there is none):
  // a decoder checks a whole block against it instead of calling admitOutput
  // per piece.
  unsigned long long outputRoom() const {
    return outputLimit == 0 ? ~0ull : capReached ? 0 : outputLimit - outputCount;
  }
  // Counts n delivered bytes that fitted in outputRoom().
  void takeOutput(unsigned long long n) {
    if (outputLimit) {
      outputCount += n;
    }
  }
  int outputCapped() const { return capReached; }

private:
  int lastError = decodeErrNone;
  char lastErrorMsg[128] = "";
  unsigned long long outputLimit = 0;
  unsigned long long outputCount = 0;
  int capReached = 0;
};
