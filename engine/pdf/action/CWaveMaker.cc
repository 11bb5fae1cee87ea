/*
 * Builds a WAV file in a block stream from samples handed over one at a time. The format is set
 * first, then Wave_Create writes a header with zero sizes, Wave_Write converts samples into a
 * buffer that flush empties, and Wave_Close goes back to offset 0 to write the real sizes. The
 * stream must therefore be at its start when Wave_Create runs. A write error only sets failed,
 * which Wave_Close reports.
 */
#include "pdf/action/CWaveMaker.h"

#include <cstring>

#include "pdf/stream/CachedBlockStream.h"
#include "util/Error.h"

namespace {

// The header's sizes are 32-bit: the RIFF size is 50 + data + pad.
constexpr long long maxDataSize = 0xffffffffLL - 51;

void put16(unsigned char *p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char *p, unsigned long long v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

void CWaveMaker::buildHeader(unsigned char *h) const {
  long long dataSize = samplesWritten * bytesPerSample;
  int pad = static_cast<int>(dataSize & 1);
  std::memcpy(h, "RIFF", 4);
  // 50 is the header less its first 8 bytes. 1000 samples of 16-bit stereo give 2000 data bytes, a
  // RIFF size of 2050 and a fact count of 500.
  put32(h + 4, static_cast<unsigned long long>(50 + dataSize + pad));
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put32(h + 16, 18);
  put16(h + 20, encoding == waveMuLaw ? 7 : encoding == waveALaw ? 6 : 1);
  put16(h + 22, static_cast<unsigned>(channels));
  put32(h + 24, static_cast<unsigned>(rate));
  put32(h + 28, static_cast<unsigned long long>(rate) * channels * bytesPerSample);
  put16(h + 32, static_cast<unsigned>(channels * bytesPerSample));
  put16(h + 34, static_cast<unsigned>(bytesPerSample * 8));
  put16(h + 36, 0);
  std::memcpy(h + 38, "fact", 4);
  put32(h + 42, 4);
  put32(h + 46, static_cast<unsigned long long>(samplesWritten / channels));
  std::memcpy(h + 50, "data", 4);
  put32(h + 54, static_cast<unsigned long long>(dataSize));
}

int CWaveMaker::Wave_Create(CachedBlockStream *outA) {
  if (!outA) return 0;
  bytesPerSample = bits / 8;
  // The product is taken in 64 bits, so a large rate cannot wrap past the test.
  if (rate < 1 || channels < 1 || channels > 0xffff || (bits != 8 && bits != 16 && bits != 32) ||
      static_cast<unsigned long long>(rate) * channels * bytesPerSample > 0xffffffffULL) {
    error(errSyntaxError, -1, "Bad sound parameters (rate {0:d}, channels {1:d}, bits {2:d})", rate, channels, bits);
    return 0;
  }
  out = outA;
  samplesWritten = 0;
  bufferedSamples = 0;
  failed = false;
  buffer.assign(static_cast<size_t>(bufferSamples) * bytesPerSample, 0);
  unsigned char h[headerSize];
  buildHeader(h);
  if (out->write(reinterpret_cast<const char *>(h), headerSize) != headerSize) failed = true;
  return 1;
}

// PDF stores samples big-endian and WAV little-endian. Signed samples keep
// their value; 8-bit WAV samples are unsigned, so signed bytes are biased
// by 128. Raw, muLaw and ALaw values are kept as they are.
int CWaveMaker::Wave_Write(const unsigned char *sample, int len) {
  if (!out || len <= 0 || len != bytesPerSample) return 0;
  // Dividing the limit avoids overflow; 16-bit sound may hold 2147483622 samples.
  if (samplesWritten >= maxDataSize / bytesPerSample) {
    if (!failed) error(errSyntaxError, -1, "Sound data too large for a WAV file");
    failed = true;
    return 0;
  }
  unsigned char *dst = buffer.data() + static_cast<size_t>(bufferedSamples) * bytesPerSample;
  if (bytesPerSample == 1) {
    // Flipping the top bit adds 128: -1 (0xFF) becomes 127 (0x7F).
    dst[0] = encoding == waveSigned ? static_cast<unsigned char>(sample[0] ^ 0x80) : sample[0];
  } else {
    for (int i = 0; i < bytesPerSample; ++i) dst[i] = sample[bytesPerSample - 1 - i];
  }
  ++samplesWritten;
  if (++bufferedSamples == bufferSamples) flush();
  return 1;
}

bool CWaveMaker::flush() {
  long n = static_cast<long>(bufferedSamples) * bytesPerSample;
  if (n > 0 && out->write(reinterpret_cast<const char *>(buffer.data()), n) != n) failed = true;
  // Emptied even after a failed write, so that the next sample has room in the buffer.
  bufferedSamples = 0;
  return !failed;
}

int CWaveMaker::Wave_Close() {
  if (!out) return 0;
  flush();
  long long dataSize = samplesWritten * bytesPerSample;
  // RIFF chunks are padded to an even length. The data size leaves the pad byte out while the RIFF
  // size includes it, and it must be written before the seek.
  if (dataSize & 1) {
    char zero = 0;
    if (out->write(&zero, 1) != 1) failed = true;
  }
  unsigned char h[headerSize];
  buildHeader(h);
  out->seek(0);
  if (out->write(reinterpret_cast<const char *>(h), headerSize) != headerSize) failed = true;
  // The stream is released, not deleted, and a second close returns 0.
  out = nullptr;
  if (failed) error(errIO, -1, "Couldn't write the WAV file");
  return failed ? 0 : 1;
}
