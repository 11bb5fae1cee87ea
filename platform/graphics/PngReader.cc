// PNG and APNG. Our chunk reader walks the file (lengths, CRCs, order,
// pHYs, the APNG chunks and their sequence numbers); every frame, the still
// image too, goes to libpng as a PNG rebuilt from the accepted chunks, so
// libpng sees only what was checked. APNG frames are composed onto the canvas
// with their blend and dispose operations.
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat::codec {

namespace {

// readChunks starts behind these bytes without comparing them, and rebuilt puts them at the head
// of every PNG it makes.
constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
// PNG keeps chunk lengths below 2^31, although the field has 32 bits.
constexpr std::uint32_t maxChunkLength = 0x7fffffff;

std::uint32_t be32(const char *p) {
  // Read as unsigned bytes, since a plain char may be signed and a byte such as 0x89 would then
  // spread its sign over the upper bits. The bytes 00 00 01 02 give 258.
  auto u = reinterpret_cast<const std::uint8_t *>(p);
  return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | u[3];
}

void putBe32(std::string *s, std::uint32_t v) {
  char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  s->append(b, 4);
}

// Writes length, type, data and CRC. The CRC covers type and data but not the length, so start is
// taken after the length has been written.
void appendChunk(std::string *png, std::string_view type, std::string_view data) {
  putBe32(png, static_cast<std::uint32_t>(data.size()));
  std::size_t start = png->size();
  png->append(type);
  png->append(data);
  putBe32(png, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(png->data() + start),
                                                static_cast<uInt>(png->size() - start))));
}

// Both views point into the file's bytes and last only as long as those do.
struct Chunk {
  std::string_view type;
  std::string_view data;
};

// One fcTL chunk with the image data that belongs to it. The delay is delayNum / delayDen seconds;
// dispose 1 clears the frame's area afterwards and 2 restores what was there; blend 1 draws over
// the canvas and 0 replaces.
struct FrameControl {
  std::uint32_t width = 0, height = 0, x = 0, y = 0;
  int delayNum = 0, delayDen = 0;
  int dispose = 0, blend = 0;
  std::vector<std::string_view> data; // IDAT payloads or fdAT payloads without their sequence number
};

// Reads one file, once. scan comes first, as it fills the chunks, the header and the scale that
// the rest uses; then either still, or parseAnimation followed by composeFrame for each frame in
// order. probe is a shorter way of its own that needs no scan.
class PngReader {
public:
  // The bytes, the limits and what o and e point to are borrowed and must outlive the reader; w is
  // copied.
  PngReader(std::string_view b, const ImageSource::Limits &l, Decoded *o, std::string *e, const Wanted &w = {})
      : bytes(b), limits(l), out(o), error(e), wanted(w) {}
  bool run();
  // IHDR and pHYs of the walked chunks, nothing decoded.
  bool probe(ImageSource::Header *header);

private:
  std::string_view bytes;
  const ImageSource::Limits &limits;
  Decoded *out;
  std::string *error;
  Wanted wanted;

  std::vector<Chunk> chunks;
  // A view of exactly 13 bytes once readHeader has passed, which rebuilt relies on when it
  // overwrites the first 8.
  std::string_view header; // IHDR data
  std::uint32_t width = 0, height = 0;
  std::vector<Chunk> before; // ancillary and palette chunks a frame needs
  // Stays 1 unless a pHYs chunk gives its density per metre.
  double scale = 1;

  // Returns false so that a check can report and leave in one statement. The error pointer may be
  // null.
  bool fail(const std::string &m) {
    if (error) *error = "PNG: " + m;
    return false;
  }
  bool readChunks(bool checkCrc);
  bool readHeader();
  std::string rebuilt(std::uint32_t w, std::uint32_t h, const std::vector<std::string_view> &data) const;
  // The still image read row by row into a reducer; false with nothing
  // set when the file is interlaced (its rows come in passes).
  bool decodeReduced(const std::vector<std::string_view> &idat, std::vector<std::uint32_t> *pixels, int *w, int *h,
                     bool *interlaced);
  bool decodeFrame(std::uint32_t w, std::uint32_t h, const std::vector<std::string_view> &data,
                   std::vector<std::uint32_t> *pixels);
  bool still(const std::vector<std::string_view> &idat);
  bool animation(std::size_t actl, const std::vector<std::string_view> &idat);

public:
  // The chunks walked and checked: the image data and the acTL's place (0
  // for a still image).
  bool scan(std::vector<std::string_view> *idat, std::size_t *actl);
  // The frame controls with their data, every one checked; nothing decoded.
  bool parseAnimation(std::size_t actl, const std::vector<std::string_view> &idat, std::vector<FrameControl> *frames);
  // Frame i onto the canvas as it stands after frame i - 1's disposal,
  // which it leaves as it stands after frame i's.
  bool composeFrame(std::size_t i, const FrameControl &f, std::vector<std::uint32_t> &canvas, Frame *frame);
  std::uint32_t canvasWidth() const { return width; }
  std::uint32_t canvasHeight() const { return height; }
  double canvasScale() const { return scale; }
};

// Cuts the file into views without copying data, and stops at IEND, so bytes after it are not
// looked at. On success chunks holds at least that IEND. The caller must pass at least the 8
// signature bytes, because the sizes are unsigned.
bool PngReader::readChunks(bool checkCrc) {
  std::size_t pos = signature.size();
  for (;;) {
    if (bytes.size() - pos < 8)
      return fail(pos == bytes.size() ? "data ends before IEND" : "cut inside a chunk header");
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC.
    std::uint32_t length = be32(bytes.data() + pos);
    std::string_view type = bytes.substr(pos + 4, 4);
    if (length > maxChunkLength) return fail("chunk length " + std::to_string(length) + " out of range");
    // The 8 header bytes are known to be there, so the subtraction cannot wrap; the 4 are the CRC
    // behind the data. This must pass before the CRC is read or the data view is cut.
    if (bytes.size() - pos - 8 < std::size_t(length) + 4) return fail("cut inside chunk " + std::string(type));
    for (char c : type) {
      if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return fail("chunk type is not four letters");
    }
#ifndef ZZ_IMAGE_FUZZING // fuzzing could not get past the CRC
    std::uint32_t stored = be32(bytes.data() + pos + 8 + length);
    // Runs over type and data, which lie side by side in the file, hence length + 4 bytes from the
    // type on.
    if (checkCrc && crc32(0, reinterpret_cast<const Bytef *>(bytes.data() + pos + 4), length + 4) != stored) {
      return fail("CRC of chunk " + std::string(type) + " wrong");
    }
#else
    (void)checkCrc;
#endif
    chunks.push_back({type, bytes.substr(pos + 8, length)});
    // An IHDR with 13 data bytes moves pos from 8 to 33.
    pos += 12 + std::size_t(length);
    if (type == "IEND") return true;
  }
}

// Makes a complete PNG of w by h from the file's own header, the chunks in before and the given
// data. Animation frames share the bit depth, colour type and palette of the file, so only the
// size in IHDR changes.
std::string PngReader::rebuilt(std::uint32_t w, std::uint32_t h, const std::vector<std::string_view> &data) const {
  std::string png(signature);
  std::string ihdr(header);
  // The size goes in big-endian: a width of 300 becomes 00 00 01 2C. The other five header bytes
  // stay as they were.
  ihdr[0] = char(w >> 24), ihdr[1] = char(w >> 16), ihdr[2] = char(w >> 8), ihdr[3] = char(w);
  ihdr[4] = char(h >> 24), ihdr[5] = char(h >> 16), ihdr[6] = char(h >> 8), ihdr[7] = char(h);
  appendChunk(&png, "IHDR", ihdr);
  for (const Chunk &c : before) appendChunk(&png, c.type, c.data);
  // fdAT payloads become IDAT chunks here, and appendChunk works out a CRC that fits the new type.
  for (std::string_view d : data) appendChunk(&png, "IDAT", d);
  appendChunk(&png, "IEND", {});
  return png;
}

// libpng's low-level reader reports errors by longjmp: its state and ours
// live in this object, made before the setjmp, and no C++ object is made
// between the setjmp and the calls that may jump.
struct RowRead {
  std::string_view data;
  std::size_t pos = 0;
  // A fixed buffer, so the error handler can keep the text without allocating before it jumps.
  char message[256] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::vector<std::uint8_t> row;
  std::vector<std::uint32_t> words;
  ~RowRead() {
    // Also runs when decodeReduced returns after a jump. info is still null if its creation
    // failed.
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

// libpng requires that an error handler does not return. The text is cut to fit message, and the
// jump lands at the setjmp in decodeReduced.
void rowReadError(png_structp png, png_const_charp message) {
  auto *r = static_cast<RowRead *>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message);
  png_longjmp(png, 1);
}

// Drops warnings, which libpng would otherwise print to stderr.
void rowReadWarning(png_structp, png_const_charp) {}

void rowReadData(png_structp png, png_bytep to, png_size_t length) {
  auto *r = static_cast<RowRead *>(png_get_io_ptr(png));
  // png_error does not return, so the copy below runs only when enough bytes are left.
  if (r->data.size() - r->pos < length) png_error(png, "cut inside the image data");
  std::memcpy(to, r->data.data() + r->pos, length);
  r->pos += length;
}

bool PngReader::decodeReduced(const std::vector<std::string_view> &idat, std::vector<std::uint32_t> *pixels, int *w,
                              int *h, bool *interlaced) {
  // Declared before r and so destroyed after it, since r.data views this string while libpng
  // reads.
  const std::string png = rebuilt(width, height, idat);
  RowRead r;
  r.data = png;
  std::optional<RowReducer> reducer;
  // The address of r is handed over as the error pointer, which is how rowReadError finds the
  // message buffer.
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, rowReadError, rowReadWarning);
  if (!r.png) return fail("libpng: no reader");
  r.info = png_create_info_struct(r.png);
  if (!r.info) return fail("libpng: no reader");
  // Sized before the jump point: nothing below allocates in C++.
  r.row.resize(std::size_t(width) * 4);
  r.words.resize(width);
  // Made before the setjmp as well, so that a jump finds it complete and the return destroys it
  // normally.
  reducer.emplace(static_cast<int>(width), static_cast<int>(height), wanted.reduce);
  // setjmp gives 0 when first passed and a non-zero value when rowReadError jumps back, so this
  // return reports any later libpng error.
  if (setjmp(png_jmpbuf(r.png))) return fail(std::string("libpng: ") + r.message);
  png_set_read_fn(r.png, &r, rowReadData);
  // Replaces libpng's built-in size bounds with the size that readHeader has already held against
  // limits.
  png_set_user_limits(r.png, width, height);
  png_read_info(r.png, r.info);
  if (png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE) {
    *interlaced = true;
    // Leaves without calling fail, so the error text is untouched and still can turn to
    // decodeFrame.
    return false;
  }
  // Every colour type to 8-bit RGBA, as the whole-image reader gives it.
  png_set_expand(r.png);
  // After these steps a pixel is four bytes, R, G, B, A. The filler 0xff is the alpha of pictures
  // that have none of their own.
  png_set_strip_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_add_alpha(r.png, 0xff, PNG_FILLER_AFTER);
  // A stated gamma is corrected to sRGB, as the whole-image reader does.
  png_set_gamma(r.png, PNG_DEFAULT_sRGB, PNG_DEFAULT_sRGB);
  // Must follow the transformations: only then does png_get_rowbytes give the size of the
  // converted row.
  png_read_update_info(r.png, r.info);
  // png_read_row writes a whole row into r.row, so the sizes have to agree; a width of 100 needs
  // 400 bytes.
  if (png_get_rowbytes(r.png, r.info) != r.row.size()) png_error(r.png, "unexpected row size");
  for (std::uint32_t y = 0; y < height; ++y) {
    png_read_row(r.png, r.row.data(), nullptr);
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t *p = &r.row[4 * std::size_t(x)];
      r.words[x] = premultiply(p[0], p[1], p[2], p[3]);
    }
    // The reducer gets each row once, from top to bottom, and the same two row buffers serve for
    // the whole picture.
    reducer->addRow(r.words.data());
  }
  *w = reducer->width(), *h = reducer->height();
  *pixels = reducer->take();
  return true;
}

// Decodes a whole picture through libpng's simplified interface, which reports errors by return
// value and needs no setjmp here. It also copes with interlaced files.
bool PngReader::decodeFrame(std::uint32_t w, std::uint32_t h, const std::vector<std::string_view> &data,
                            std::vector<std::uint32_t> *pixels) {
  const std::string png = rebuilt(w, h, data);

  png_image image;
  // libpng expects the structure zeroed and the version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return fail(std::string("libpng: ") + image.message);
  }
  // Set between the two calls: the first one fills in the file's own format, the second converts
  // to the one asked for here.
  image.format = PNG_FORMAT_RGBA;
  // Read into the words themselves and premultiplied in place: a large
  // picture is held once, not twice.
  pixels->assign(std::size_t(w) * h, 0);
  // The null background keeps the alpha channel, and a stride of 0 means rows packed without gaps,
  // which matches the w * h words.
  if (!png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr)) {
    std::string m = image.message;
    png_image_free(&image);
    return fail("libpng: " + m);
  }
  for (std::uint32_t &word : *pixels) {
    std::uint8_t p[4];
    // Copied out as bytes because libpng wrote R, G, B, A in memory order, which does not depend
    // on the machine's byte order. The word is then overwritten with the premultiplied one.
    std::memcpy(p, &word, 4);
    word = premultiply(p[0], p[1], p[2], p[3]);
  }
  return true;
}

bool PngReader::still(const std::vector<std::string_view> &idat) {
  out->type = ImageSource::Type::Png;
  std::vector<std::uint32_t> pixels;
  int w = static_cast<int>(width), h = static_cast<int>(height);
  bool interlaced = false;
  // Three outcomes: reduced, with w and h now the smaller size; failed with the error already set;
  // or interlaced, which falls through to the full decode and leaves out->reduced alone.
  if (wanted.reduce > 1 && decodeReduced(idat, &pixels, &w, &h, &interlaced)) {
    out->reduced = wanted.reduce;
  } else if (!interlaced && wanted.reduce > 1) {
    return false;
  } else if (!decodeFrame(width, height, idat, &pixels)) {
    return false;
  }
  bool opaque = true;
  // Alpha sits in the top 8 bits of a word; a single pixel below 255 makes the picture not opaque.
  for (std::uint32_t p : pixels) opaque = opaque && (p >> 24) == 255;
  out->frames.push_back({Image::adopt(w, h, std::move(pixels), opaque, scale), std::nullopt});
  return true;
}

// Walks the chunks behind acTL, pairing each fcTL with its data. fcTL and fdAT share one count
// from 0, as in fcTL 0, IDAT, fcTL 1, fdAT 2, fdAT 3, fcTL 4. It needs the results of scan and
// also sets the type and loop count in out.
bool PngReader::parseAnimation(std::size_t actl, const std::vector<std::string_view> &idat,
                               std::vector<FrameControl> *framesOut) {
  out->type = ImageSource::Type::Apng;
  std::string_view ac = chunks[actl].data;
  if (ac.size() != 8) return fail("acTL of " + std::to_string(ac.size()) + " bytes");
  std::uint32_t frameCount = be32(ac.data());
  if (frameCount == 0) return fail("acTL names zero frames");
  // Checked before any frame is collected, so the list cannot grow beyond the limit.
  if (frameCount > limits.maxFrames)
    return fail("acTL names more than " + std::to_string(limits.maxFrames) + " frames");
  // Capped so that the value fits an int: 0x80000000 becomes 0x7fffffff.
  out->loopCount = static_cast<int>(std::min<std::uint32_t>(be32(ac.data() + 4), 0x7fffffff));

  std::vector<FrameControl> &frames = *framesOut;
  std::uint32_t sequence = 0;
  bool seenIdat = false, firstIsDefault = false;
  for (std::size_t i = actl + 1; i < chunks.size(); ++i) {
    const Chunk &c = chunks[i];
    if (c.type == "IDAT") {
      // The default image is the first frame when an fcTL came before it.
      if (!seenIdat && frames.size() == 1) frames[0].data = idat, firstIsDefault = true;
      seenIdat = true;
      continue;
    }
    if (c.type != "fcTL" && c.type != "fdAT") continue;
    if (c.data.size() < 4) return fail(std::string(c.type) + " without a sequence number");
    std::uint32_t n = be32(c.data.data());
    if (n != sequence) {
      return fail("sequence number " + std::to_string(n) + " where " + std::to_string(sequence) + " was due");
    }
    ++sequence;
    if (c.type == "fdAT") {
      if (frames.empty() || !seenIdat) return fail("fdAT before its fcTL");
      // The first frame already has its data from IDAT, so another fcTL must come before any fdAT.
      if (frames.size() == 1 && firstIsDefault) return fail("fdAT in the frame the default image holds");
      // The first 4 bytes are the sequence number; what follows is a piece of the compressed image
      // data.
      frames.back().data.push_back(c.data.substr(4));
      continue;
    }
    // 4 bytes of sequence number, four 4-byte values for size and place, two 2-byte delay values
    // and one byte each for dispose and blend make 26.
    if (c.data.size() != 26) return fail("fcTL of " + std::to_string(c.data.size()) + " bytes");
    if (frames.size() >= frameCount)
      return fail("more fcTL chunks than the " + std::to_string(frameCount) + " acTL names");
    // Checks the frame before this one; the last frame has no successor and is checked after the
    // loop.
    if (!frames.empty() && frames.back().data.empty())
      return fail("frame " + std::to_string(frames.size()) + " has no data");
    FrameControl f;
    const char *d = c.data.data();
    f.width = be32(d + 4), f.height = be32(d + 8), f.x = be32(d + 12), f.y = be32(d + 16);
    f.delayNum = (std::uint8_t(d[20]) << 8) | std::uint8_t(d[21]);
    f.delayDen = (std::uint8_t(d[22]) << 8) | std::uint8_t(d[23]);
    f.dispose = std::uint8_t(d[24]), f.blend = std::uint8_t(d[25]);
    // The offsets are compared first so that width - f.x cannot wrap, and no sum is formed that
    // could overflow. On a canvas 100 wide, a frame at x = 60 with width 50 is refused, as only 40
    // are left.
    if (f.width == 0 || f.height == 0 || f.x > width || f.y > height || f.width > width - f.x ||
        f.height > height - f.y) {
      return fail("frame " + std::to_string(frames.size() + 1) + " outside the canvas");
    }
    // Later steps count on this: a first frame held in IDAT is decoded at its fcTL size, which
    // must match the data, and ApngStepper lets the first frame stand alone.
    if (frames.empty() && (f.x != 0 || f.y != 0 || f.width != width || f.height != height)) {
      return fail("the first frame does not cover the canvas");
    }
    if (f.dispose > 2 || f.blend > 1) return fail("unknown dispose or blend operation");
    frames.push_back(std::move(f));
  }
  if (frames.size() != frameCount) {
    return fail("acTL names " + std::to_string(frameCount) + " frames, the file has " + std::to_string(frames.size()));
  }
  // back() is valid because the count just matched a frameCount of at least 1.
  if (frames.back().data.empty()) return fail("frame " + std::to_string(frames.size()) + " has no data");
  return true;
}

// The order matters: decode, save the canvas if it is to be restored, draw, take the picture, then
// dispose. A frame that fails to decode leaves the canvas as it was.
bool PngReader::composeFrame(std::size_t i, const FrameControl &f, std::vector<std::uint32_t> &canvas, Frame *frame) {
  std::vector<std::uint32_t> saved, pixels;
  if (!decodeFrame(f.width, f.height, f.data, &pixels)) return false;
  // A first frame that restores "previous" restores the cleared canvas.
  int dispose = (i == 0 && f.dispose == 2) ? 1 : f.dispose;
  // Taken before drawing, and only when needed, since it copies the whole canvas.
  if (dispose == 2) saved = canvas;
  composeOnto(canvas, width, pixels.data(), f.x, f.y, f.width, f.height, f.blend == 1);
  // A denominator of 0 stands for 100 in APNG, so 5 over 0 is 0.05 seconds.
  double delay = f.delayNum / double(f.delayDen == 0 ? 100 : f.delayDen);
  *frame = {Image::adopt(width, height, canvas, false, scale), delay};
  // Disposal comes after the picture is taken, so it shows only in what the next frame is drawn
  // on.
  if (dispose == 1) clearArea(canvas, width, f.x, f.y, f.width, f.height);
  if (dispose == 2) canvas = std::move(saved);
  return true;
}

bool PngReader::animation(std::size_t actl, const std::vector<std::string_view> &idat) {
  std::vector<FrameControl> frames;
  if (!parseAnimation(actl, idat, &frames)) return false;
  std::uint64_t pixelsSoFar = 0;
  // All zero, so the first frame is drawn over full transparency.
  std::vector<std::uint32_t> canvas(std::size_t(width) * height, 0);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Every frame is held as a full canvas, however small its own area. Ten frames on a 1000 by
    // 1000 canvas count as 10 million pixels, added up in 64 bits and checked before each decode.
    if (!checkSize(width, height, limits, pixelsSoFar, "APNG", error)) return false;
    pixelsSoFar += std::uint64_t(width) * height;
    Frame frame;
    if (!composeFrame(i, frames[i], canvas, &frame)) return false;
    out->frames.push_back(std::move(frame));
    // The frame controls of the whole file have been checked by then, but only the first frame is
    // decoded.
    if (wanted.firstOnly) break;
  }
  return true;
}

// Runs after readChunks, which leaves at least one chunk for front(). The size is held against
// limits here, before any buffer is sized by it.
bool PngReader::readHeader() {
  if (chunks.front().type != "IHDR" || chunks.front().data.size() != 13) return fail("does not start with IHDR");
  header = chunks.front().data;
  width = be32(header.data()), height = be32(header.data() + 4);
  return checkSize(width, height, limits, 0, "PNG", error);
}

bool PngReader::probe(ImageSource::Header *h) {
  // The CRCs are the decoder's business: a probe reads only lengths and types.
  if (!readChunks(false) || !readHeader()) return false;
  bool animated = false, idat = false;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const Chunk &c = chunks[i];
    idat = idat || c.type == "IDAT";
    // An acTL counts only before the first IDAT, the same rule as in scan, so both call the same
    // files animated.
    animated = animated || (c.type == "acTL" && !idat);
    // Unit 1 means per metre; with another unit the values give only a pixel shape, and scale
    // stays 1. The horizontal value alone is used: 2835 per metre comes to 72 dpi.
    if (c.type == "pHYs" && c.data.size() == 9 && c.data[8] == 1) {
      scale = scaleForDpi(std::round(be32(c.data.data()) * 0.0254));
    }
  }
  if (!idat) return fail("no IDAT");
  h->type = animated ? ImageSource::Type::Apng : ImageSource::Type::Png;
  h->pixelWidth = static_cast<int>(width), h->pixelHeight = static_cast<int>(height);
  h->scale = scale;
  return true;
}

bool PngReader::run() {
  std::vector<std::string_view> idat;
  std::size_t actl = 0;
  if (!scan(&idat, &actl)) return false;
  // 0 can mean "no acTL" because chunk 0 is the IHDR.
  return actl ? animation(actl, idat) : still(idat);
}

// Sorts the chunks behind IHDR in one pass. Both results are added to, not reset, so the caller
// passes an empty list and an actl of 0.
bool PngReader::scan(std::vector<std::string_view> *idatOut, std::size_t *actlOut) {
  if (!readChunks(true) || !readHeader()) return false;
  std::vector<std::string_view> &idat = *idatOut;
  std::size_t &actl = *actlOut;
  bool idatEnded = false;
  for (std::size_t i = 1; i < chunks.size(); ++i) {
    const Chunk &c = chunks[i];
    if (c.type == "IDAT") {
      // Any other chunk after an IDAT ends the run, and an IDAT after that is an error.
      if (idatEnded) return fail("IDAT chunks not in one run");
      idat.push_back(c.data);
      continue;
    }
    if (!idat.empty()) idatEnded = true;
    // The first acTL before the image data wins; others are ignored, and the file then counts as
    // still if there was none.
    if (c.type == "acTL" && idat.empty() && actl == 0) actl = i;
    if (c.type == "pHYs" && c.data.size() == 9 && c.data[8] == 1) {
      // Dots per metre; writers round 144 dpi to 5669, so round back to whole dpi.
      scale = scaleForDpi(std::round(be32(c.data.data()) * 0.0254));
    }
    // What libpng needs of the chunks before the image data.
    if (idat.empty() && (c.type == "PLTE" || c.type == "tRNS" || c.type == "gAMA" || c.type == "cHRM" ||
                         c.type == "sRGB" || c.type == "iCCP" || c.type == "sBIT")) {
      // Kept in file order, which libpng needs, for instance PLTE before tRNS. Chunks of other
      // types do not reach it.
      before.push_back(c);
    }
  }
  if (idat.empty()) return fail("no IDAT");
  return true;
}

// Decodes an animation one frame at a time onto a canvas the caller keeps. open must succeed once
// before step; it checks the whole structure and fills in the size, delays and loop count without
// decoding a picture.
class ApngStepper : public FrameStepper {
public:
  // The reader keeps references to this object's own members, so the object must stay where it was
  // made.
  ApngStepper(std::shared_ptr<const std::string> b, const ImageSource::Limits &l)
      : bytes(std::move(b)), limits(l), reader(*bytes, limits, &unused, &message) {}

  bool open(std::string *error) {
    std::vector<std::string_view> idat;
    std::size_t actl = 0;
    bool ok = reader.scan(&idat, &actl);
    // A still image scans without error, so the message is set here.
    if (ok && !actl) ok = false, message = "PNG: not an animation";
    ok = ok && reader.parseAnimation(actl, idat, &frames);
    if (!ok) {
      if (error) *error = message;
      return false;
    }
    width = static_cast<int>(reader.canvasWidth()), height = static_cast<int>(reader.canvasHeight());
    scale = reader.canvasScale();
    // parseAnimation wrote the count into unused, the Decoded that the reader was given.
    loopCount = unused.loopCount;
    for (const FrameControl &f : frames) {
      // The same rule for a zero denominator as in composeFrame, so both give the same delay. The
      // entry is added before standsAlone looks at delays.size(), which is therefore 1 for the
      // first frame.
      delays.push_back(f.delayNum / double(f.delayDen == 0 ? 100 : f.delayDen));
      // A frame that replaces the whole canvas and does not put it back
      // after; the first one blends over transparency, which is copying.
      standsAlone.push_back(delays.size() == 1 ||
                            (f.blend == 0 && f.dispose != 2 && f.x == 0 && f.y == 0 &&
                             f.width == reader.canvasWidth() && f.height == reader.canvasHeight()));
    }
    return true;
  }

  // The canvas must be as the step for frame i - 1 left it, unless the frame stands alone. It is
  // changed in place to what frame i + 1 needs.
  bool step(std::size_t i, std::vector<std::uint32_t> &canvas, ImageRef *frame, std::string *error) override {
    // The drawing counts rows by the canvas width, so a canvas of another size is refused before
    // anything is written.
    if (i >= frames.size() || canvas.size() != std::size_t(width) * height) {
      if (error) *error = "APNG: no frame " + std::to_string(i);
      return false;
    }
    Frame f;
    // Cleared so that the text of an earlier failure is not reported for this frame.
    message.clear();
    // The picture can be missing even when the frame was composed; message is then empty and a
    // text of its own is given.
    if (!reader.composeFrame(i, frames[i], canvas, &f) || !f.image) {
      if (error) *error = message.empty() ? "APNG: frame " + std::to_string(i) + " not held" : message;
      return false;
    }
    *frame = std::move(f.image);
    return true;
  }

private:
  // Shared ownership keeps the file alive, as the reader's chunks and the frames' data are views
  // into it.
  std::shared_ptr<const std::string> bytes;
  // A copy, because the reader holds only a reference to its limits.
  ImageSource::Limits limits;
  Decoded unused;
  std::string message;
  // Declared after bytes, limits, unused and message, since members are built in this order and
  // the reader is given all four.
  PngReader reader;
  std::vector<FrameControl> frames;
};

} // namespace

std::unique_ptr<FrameStepper> apngStepper(std::shared_ptr<const std::string> bytes, const ImageSource::Limits &limits,
                                          std::string *error) {
  // The null test must come first, as the others read through the pointer. The type is settled
  // here because readChunks skips the signature without comparing it.
  if (!bytes || bytes->size() > limits.maxBytes || ImageSource::sniff(*bytes) != ImageSource::Type::Png) {
    if (error) *error = "PNG: not an animation this program reads";
    return nullptr;
  }
  auto stepper = std::make_unique<ApngStepper>(std::move(bytes), limits);
  if (!stepper->open(error)) return nullptr;
  return stepper;
}

// Decodes in one go; the reader and its views end with the call, and out keeps the frames.
bool readPng(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
             const Wanted &wanted) {
  return PngReader(bytes, limits, out, error, wanted).run();
}

bool probePng(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out, std::string *error) {
  // The reader wants a Decoded to write to, but probe fills only the header.
  Decoded unused;
  return PngReader(bytes, limits, &unused, error).probe(out);
}

} // namespace plat::codec
