// Writes raw PCM samples as a WAV file into a block stream: a 58-byte
// header (RIFF, an 18-byte format chunk, a fact chunk, the data chunk
// header) before the samples, filled in when the file is closed.
#pragma once

#include <vector>

class CachedBlockStream;

enum WaveEncoding { waveRaw = 0, waveSigned = 1, waveMuLaw = 2, waveALaw = 3 };

class CWaveMaker {
public:
  static constexpr int headerSize = 58;
  static constexpr int bufferSamples = 1024;

  CWaveMaker() = default;
  virtual ~CWaveMaker() = default;
  CWaveMaker(const CWaveMaker &) = delete;
  CWaveMaker &operator=(const CWaveMaker &) = delete;

  void setRate(int r) { rate = r; }
  void setChannels(int c) { channels = c; }
  void setBits(int b) { bits = b; }
  void setEncoding(WaveEncoding e) { encoding = e; }
  int getBytesPerSample() const { return bytesPerSample; }

  // Writes the header at the output's position; 0 (reported) when the
  // parameters cannot make a WAV file: no output, a rate below 1, channels
  // outside 1 to 65535, bits other than 8, 16 and 32, or a byte rate that
  // does not fit the header.
  int Wave_Create(CachedBlockStream *out);
  // One sample of len bytes, as PDF stores it (big-endian); 0 when len is not
  // the sample size or there is no output.
  int Wave_Write(const unsigned char *sample, int len);
  // Flushes, pads and writes the final header; 0 without an output or when
  // the data outgrew the header's 32-bit sizes.
  int Wave_Close();

  long long getSamplesWritten() const { return samplesWritten; }

private:
  void buildHeader(unsigned char *h) const;
  bool flush();

  int rate = 0;
  int channels = 1;
  int bits = 8;
  WaveEncoding encoding = waveRaw;
  long long samplesWritten = 0;
  int bytesPerSample = 0;
  CachedBlockStream *out = nullptr;
  std::vector<unsigned char> buffer;
  int bufferedSamples = 0;
  bool failed = false;
};
