// JPXStream: the /JPXDecode filter. Decodes a JPEG 2000 image (JP2 file or
// bare codestream) through OpenJPEG and delivers its samples as bytes,
// components interleaved pixel by pixel.
#pragma once

#include <cstdint>
#include <memory>

#include "pdf/filter/DecodeFilter.h"
#include "pdf/jpx/JPXImage.h"
#include "pdf/stream/Stream.h"

class GString;

// Decoded-size budget of one JPEG 2000 decoding, in mebibytes.
extern int MAX_JPX_IMAGE_SIZE_MB;

// Sets the budget; 0 or less restores the default of 32.
void SetMaxDrawableJPXImageSize(int megabytes);

// opj_get_codec_format_from_buf (JPXImage.h) over encoded data held in a GString.
int opj_get_codec_format_from_buf(GString *buf);

// OpenJPEG message callbacks: append "[ERROR] " or "[WARNING] " and the
// message to the GString given as client data; info messages are dropped.
void error_callback(const char *msg, void *client_data);
void warning_callback(const char *msg, void *client_data);
void info_callback(const char *msg, void *client_data);

// Shares the decoders' sticky error (a stream that cannot be decoded reads
// as empty with the reason) and their output cap (an image dictionary's size
// bounds what a codestream claiming a larger image delivers).
class JPXStream : public DecodeFilter {
public:
  // channels: what the stream delivers; the colour components become the
  // indexes themselves when the image dictionary's colour space is Indexed.
  explicit JPXStream(Stream *strA, JPXImage::Channels channelsA = JPXImage::Channels::colour);

  // A stream delivering the opacity channel of the JPEG 2000 image that
  // jpx decodes (one 8-bit gray sample a pixel), over a copy of its data;
  // null when jpx is no JPEG 2000 stream.
  static Stream *makeOpacityStream(Stream *jpx);
  ~JPXStream() override;

  Stream *copy() override;
  int getKind() override { return strJPX; }
  void reset() override;
  void close() override;
  int getChar() override;
  int lookChar() override;
  int getBlock(char *blk, int size) override;
  GString *getPSFilter(int psLevel, const char *indent) override;
  int isBinary(int last = 1) override;
  // Bits per component are those of the delivered samples (always 8);
  // the colour space comes from the JP2 header or the component count.
  void getImageParams(int *bitsPerComponent, StreamColorSpaceMode *csMode) override;
  // The next decoding (at reset) may drop up to this many resolution
  // levels, each halving the picture, where the reader needs no more, as a
  // page drawn zoomed out; 0 decodes all it can. The stream still delivers
  // the full size, repeating samples.
  void setReductionHint(int levels) { reductionHint = levels; }

private:
  void decode();
  // Samples not yet delivered; 0 without an image.
  uint64_t bytesLeft() const;
  void readCodestreamParams(int *bitsPerComponent, StreamColorSpaceMode *csMode);
  int readBoxHeader(unsigned *boxType, unsigned *dataLen);
  int readMarkerHeader(int *segType, unsigned *segLen);
  int readUByte(unsigned *x);
  int readUWord(unsigned *x);
  int readULong(unsigned *x);
  void skipBytes(unsigned n);
  void advance() {
    if (++curComp == nComps) {
      curComp = 0;
      if (++curX == width) {
        curX = 0;
        ++curY;
      }
    }
  }

  JPXImage::Channels channels;
  std::unique_ptr<JPXImage> img; // NULL until a successful decode
  unsigned curX = 0, curY = 0, curComp = 0;
  uint64_t delivered = 0; // bytes handed out since the last reset
  unsigned nComps = 0, width = 0, height = 0;
  int reductionHint = 0;
  BufStream *bufStr; // header look-ahead over the source; owns it
};
