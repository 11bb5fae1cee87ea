#pragma once

#include "pdf/stream/Stream.h"

// Base of the encoders, which present the encoded form of another stream.
// An encoder deletes its source only when the source is itself an encoder;
// the stream under the first encoder stays with its owner.
class EncoderStream : public FilterStream {
public:
  explicit EncoderStream(Stream *strA) : FilterStream(strA) {}
  ~EncoderStream() override;
  EncoderStream(const EncoderStream &) = delete;
  EncoderStream &operator=(const EncoderStream &) = delete;

  int getKind() override { return strWeird; }
  GString *getPSFilter(int, const char *) override { return nullptr; }
  int isEncoder() override { return 1; }

protected:
  // Encoders cannot be copied; reports it for the named class.
  static Stream *refuseCopy(const char *className);
};
