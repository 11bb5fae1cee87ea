// JPXImage: a JPEG 2000 image decoded by OpenJPEG into one 8-bit plane per
// delivered component, read back at the full size of the image area.
#ifndef ZZ_PDF_JPXIMAGE_H
#define ZZ_PDF_JPXIMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// OpenJPEG codec format of encoded bytes: 2 (JP2) for the JP2 signature box
// or its last four bytes, 0 for a codestream starting SOC SIZ, -1 otherwise.
int opj_get_codec_format_from_buf(const unsigned char *buf, size_t len);

class JPXImage {
public:
  struct Message {
    int isError;      // 1 for an error, 0 for a warning
    std::string text; // without trailing newline
  };

  // What the planes hold.
  enum class Channels {
    colour,  // the colour components, a JP2 palette applied, opacity left out
    indexes, // the first component as it is coded (no palette, no scaling)
    opacity, // the opacity channel alone; 255 everywhere when there is none
  };

  // How a one-tile image of several colour components is decoded.
  enum class Strategy {
    bySize,      // a component at a time when large enough and possible
    whole,       // all components at once
    byComponent, // a component at a time whenever possible
  };

  // Decodes a JP2 file or a bare codestream held in memory. The reduction
  // level starts at minReduce (capped below the number of resolutions) and
  // rises until the decoded planes fit in budget bytes. Returns NULL on
  // failure; every decoder message and every refusal is appended to msgs.
  static std::unique_ptr<JPXImage> decode(const unsigned char *data, size_t len, int minReduce, uint64_t budget,
                                          std::vector<Message> *msgs, Channels channels = Channels::colour,
                                          Strategy strategy = Strategy::bySize);

  // Converts one reconstructed sample of precision prec (signed or not) to
  // 0..255: clamped to its range, signed values offset by half the range,
  // deep samples truncated, shallow ones scaled so that the maximum is 255.
  static unsigned char toByte(int32_t v, int prec, int sgnd);

  uint32_t getWidth() const { return width; }
  uint32_t getHeight() const { return height; }
  int getNComps() const { return (int)planes.size(); }
  int getReduction() const { return reduce; }

  // Sample of component c at pixel (x, y) of the image area, x < width,
  // y < height, c < getNComps(). Never reads outside the component's plane.
  unsigned char getSample(uint32_t x, uint32_t y, int c) const {
    const Plane &p = planes[c];
    return p.data[(size_t)p.rowIndex(y) * p.w + p.colIndex(x)];
  }

  // Copies the samples of row y, pixels x0 .. x0 + n - 1, components
  // interleaved, into out (n * getNComps() bytes).
  void getPixels(uint32_t x0, uint32_t y, uint32_t n, unsigned char *out) const;

private:
  // Frees a buffer of the decoder's (OpenJPEG allocates its samples aligned).
  struct DecoderFree {
    void operator()(void *p) const;
  };
  // Frees a buffer of malloc's.
  struct HeapFree {
    void operator()(void *p) const;
  };
  struct Plane {
    unsigned char *data = nullptr;  // w * h samples, row after row, in own, decoderBuffer or heap
    std::vector<unsigned char> own; // the samples, unless converted in a buffer of wider samples
    std::unique_ptr<void, DecoderFree> decoderBuffer;
    std::unique_ptr<void, HeapFree> heap; // wider samples of ours converted in place
    uint32_t w = 0, h = 0;                // plane size at the reduction level
    uint32_t dx = 1, dy = 1;              // component subsampling
    int64_t colOrigin = 0, rowOrigin = 0; // first plane column / row in reduced component coordinates
    uint32_t imgX0 = 0, imgY0 = 0;        // image area origin on the reference grid
    int reduce = 0;

    // Sets where the plane lies: its size, the component's subsampling, its
    // first column and row and the image area's origin, at level r.
    void place(int64_t wA, int64_t hA, uint32_t dxA, uint32_t dyA, int64_t col, int64_t row, int64_t x0, int64_t y0,
               int r) {
      w = (uint32_t)wA;
      h = (uint32_t)hA;
      dx = dxA;
      dy = dyA;
      colOrigin = col;
      rowOrigin = row;
      imgX0 = (uint32_t)x0;
      imgY0 = (uint32_t)y0;
      reduce = r;
    }

    // Pixel x of the image area -> plane column: the component sample at or
    // before the pixel on the reference grid, clamped into the plane.
    uint32_t colIndex(uint32_t x) const {
      int64_t k = ((int64_t)imgX0 + x) / dx;
      int64_t j = (k >> reduce) - colOrigin;
      return j < 0 ? 0 : j >= (int64_t)w ? w - 1 : (uint32_t)j;
    }
    uint32_t rowIndex(uint32_t y) const {
      int64_t k = ((int64_t)imgY0 + y) / dy;
      int64_t j = (k >> reduce) - rowOrigin;
      return j < 0 ? 0 : j >= (int64_t)h ? h - 1 : (uint32_t)j;
    }
  };

  JPXImage() = default;
  static std::unique_ptr<JPXImage> decodeOnce(const unsigned char *data, size_t len, int minReduce, uint64_t budget,
                                              std::vector<Message> *msgs, Channels channels, Strategy strategy,
                                              int *failedDecode);
  // The colour planes of a tiled codestream whose header is read, a tile at
  // a time (codec and stream are OpenJPEG's; the area is the image's on the
  // reference grid).
  static std::unique_ptr<JPXImage> decodeTiles(void **codec, void **stream, struct opj_image *img, int64_t x0,
                                               int64_t y0, int64_t x1, int64_t y1, int r, Channels channels,
                                               std::vector<Message> *msgs, int *failedDecode);
  // The colour transform a component-at-a-time decoding undoes on the
  // first three components: none, the irreversible or the reversible one.
  enum class Undo { nothing, ict, rct };
  // The chosen colour components of a one-tile image whose header is read,
  // each by a decoder of its own, the transform undo undone.
  static std::unique_ptr<JPXImage> decodeByComponent(const unsigned char *data, size_t len, int format,
                                                     const struct opj_image *header,
                                                     const std::vector<uint32_t> &chosen, Undo undo, int64_t x0,
                                                     int64_t y0, int64_t x1, int64_t y1, int r,
                                                     std::vector<Message> *msgs, int *failedDecode);

  std::vector<Plane> planes;
  uint32_t width = 0, height = 0;
  int reduce = 0;
};

#endif
