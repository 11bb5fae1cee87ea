// JPEG through libjpeg: grey, RGB and YCbCr come out as xRGB words directly,
// CMYK and YCCK are converted (Adobe files store them inverted). A JFIF
// density gives the scale. libjpeg reports errors by longjmp, so the
// decoder's state lives in an object and no C++ object is made between the
// setjmp and the libjpeg calls that may jump.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include <jerror.h>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat::codec {

namespace {

// Progressive files with endless scans cost time without end; real ones have a few dozen.
constexpr int maxScans = 1000;

// mgr must stay the first member: libjpeg hands the hooks a pointer to it, and they cast that
// pointer back to JpegError.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

// libjpeg requires that error_exit does not return. The message is formatted into the fixed buffer
// first, so nothing is allocated on the way to the jump.
[[noreturn]] void errorExit(j_common_ptr c) {
  auto *e = reinterpret_cast<JpegError *>(c->err);
  (*c->err->format_message)(c, e->message);
  std::longjmp(e->jump, 1);
}

// When the data runs out, libjpeg only warns and carries on with made-up data, so the flag is the
// sole trace of it; decode tests it at two points.
void emitMessage(j_common_ptr c, int level) {
  // Warnings are dropped, except a file that ends early: that is a cut file.
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError *>(c->err)->truncated = true;
}

// libjpeg calls this repeatedly while it works, so the scan count is tested during the decoding
// and the jump ends it midway.
void progress(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > maxScans) {
    auto *e = reinterpret_cast<JpegError *>(c->err);
    std::snprintf(e->message, sizeof e->message, "more than %d scans", maxScans);
    std::longjmp(e->jump, 1);
  }
}

// Holds one decoding, for a single call of decode. The buffers are members and not locals of
// decode, so a jump skips no destructor and the owner releases them afterwards. The bytes and
// limits are only referred to and must outlive the object.
class JpegDecoder {
public:
  JpegDecoder(std::string_view b, const ImageSource::Limits &l) : bytes(b), limits(l) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
  }
  ~JpegDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  // Answers an empty message on success. With headerOnly the size and
  // density are read and nothing is decoded.
  bool decode(std::string *message, bool headerOnly = false);

  // libjpeg's own reduction while decoding: 1, 2, 4 or 8.
  int scaleDenom = 1;

  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  // Stays 0 when the file gives no usable density, which scaleForDpi turns into a scale of 1.
  double dpi = 0;

private:
  std::string_view bytes;
  const ImageSource::Limits &limits;
  jpeg_decompress_struct cinfo;
  JpegError err;
  jpeg_progress_mgr monitor{};
  bool created = false;
  std::vector<JSAMPLE> row;
};

bool JpegDecoder::decode(std::string *message, bool headerOnly) {
  // The error manager is installed before jpeg_create_decompress because that call can already
  // report an error.
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = errorExit;
  err.mgr.emit_message = emitMessage;
  // Every failure inside libjpeg, and the explicit jumps below, land here with err.message filled
  // in. No local set after this point is read here, since its value could be indeterminate after
  // the jump.
  if (setjmp(err.jump)) {
    *message = err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  created = true;
  // libjpeg has no backing store here: a file that needs more than this fails.
  cinfo.mem->max_memory_to_use =
      static_cast<long>(std::min<std::uint64_t>(limits.maxPixels * 12 + (64 << 20), 1u << 31));
  // Set after jpeg_create_decompress, which clears the structure apart from its error manager.
  monitor.progress_monitor = progress;
  cinfo.progress = &monitor;
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  if (err.truncated) {
    std::snprintf(err.message, sizeof err.message, "cut before the image data");
    std::longjmp(err.jump, 1);
  }
  // The check uses the full size, even when a reduced one will be decoded. It fills in the message
  // itself, starting with "JPEG: ", and so returns plainly without jumping.
  if (!checkSize(cinfo.image_width, cinfo.image_height, limits, 0, "JPEG", message)) return false;
  // Unit 1 is dots per inch and unit 2 dots per centimetre: 118 per cm gives 299.72 + 0.5, cut to
  // 300 dpi. Unit 0 states only an aspect ratio and leaves dpi at 0. Only the horizontal density
  // counts.
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0) {
    if (cinfo.density_unit == 1) dpi = cinfo.X_density;
    if (cinfo.density_unit == 2) dpi = static_cast<int>(cinfo.X_density * 2.54 + 0.5);
  }
  if (headerOnly) {
    width = static_cast<int>(cinfo.image_width), height = static_cast<int>(cinfo.image_height);
    return true;
  }
  bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  // BGRX bytes read as a little-endian word are xRGB, so rows decode straight into pixels. libjpeg
  // does not convert CMYK or YCCK to RGB, so those are asked for as CMYK and converted below.
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scaleDenom);
  jpeg_start_decompress(&cinfo);
  // The output size is known only after the start call and is rounded up: 1001 pixels with
  // scaleDenom 8 give 126.
  width = static_cast<int>(cinfo.output_width), height = static_cast<int>(cinfo.output_height);
  pixels.resize(std::size_t(width) * height);
  row.resize(std::size_t(width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint32_t *dst = &pixels[std::size_t(cinfo.output_scanline) * width];
    JSAMPROW rows[1] = {cmyk ? row.data() : reinterpret_cast<JSAMPROW>(dst)};
    // With no row read, output_scanline would not move and the loop would never end.
    if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
    if (cmyk) {
      for (int x = 0; x < width; ++x) {
        const JSAMPLE *p = &row[4 * std::size_t(x)];
        std::uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        // The formula below wants inverted values, where 255 means no ink, so files without the
        // Adobe marker are flipped first. Cyan 0 and black 127 become 255 and 128, and red is 255
        // * 128 / 255 = 128.
        if (!cinfo.saw_Adobe_marker) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        dst[x] = 0xff000000u | ((c * k / 255) << 16) | ((m * k / 255) << 8) | (y * k / 255);
      }
    }
  }
  if (err.truncated) {
    std::snprintf(err.message, sizeof err.message, "image data ends early");
    std::longjmp(err.jump, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// Collects the encoder's output in a string by way of a fixed buffer. As in JpegError, mgr comes
// first because the hooks cast c->dest back to Sink.
struct Sink {
  jpeg_destination_mgr mgr;
  std::string *out;
  unsigned char buffer[16384];
};

void initDestination(j_compress_ptr c) {
  auto *s = reinterpret_cast<Sink *>(c->dest);
  s->mgr.next_output_byte = s->buffer;
  s->mgr.free_in_buffer = sizeof s->buffer;
}

boolean emptyBuffer(j_compress_ptr c) {
  auto *s = reinterpret_cast<Sink *>(c->dest);
  // The whole buffer is appended without looking at free_in_buffer: libjpeg calls this when the
  // buffer is full, and its counters need not be current then.
  s->out->append(reinterpret_cast<char *>(s->buffer), sizeof s->buffer);
  initDestination(c);
  return TRUE;
}

void termDestination(j_compress_ptr c) {
  auto *s = reinterpret_cast<Sink *>(c->dest);
  // Only the used part is appended: with 16000 bytes still free, 16384 - 16000 = 384.
  s->out->append(reinterpret_cast<char *>(s->buffer), sizeof s->buffer - s->mgr.free_in_buffer);
}

class JpegEncoder {
public:
  JpegEncoder(const Image &i, double q) : image(i), quality(q) {
    std::memset(&cinfo, 0, sizeof cinfo);
    std::memset(&err, 0, sizeof err);
  }
  ~JpegEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  bool encode();
  std::string out;

private:
  const Image &image;
  double quality;
  jpeg_compress_struct cinfo;
  JpegError err;
  Sink sink;
  bool created = false;
  std::vector<JSAMPLE> row;
};

bool JpegEncoder::encode() {
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = errorExit;
  err.mgr.emit_message = emitMessage;
  // On an error out may hold part of a file; writeJpeg then drops it with the encoder.
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&cinfo);
  created = true;
  sink.out = &out;
  sink.mgr.init_destination = initDestination;
  sink.mgr.empty_output_buffer = emptyBuffer;
  sink.mgr.term_destination = termDestination;
  cinfo.dest = &sink.mgr;
  cinfo.image_width = static_cast<JDIMENSION>(image.pixelWidth());
  cinfo.image_height = static_cast<JDIMENSION>(image.pixelHeight());
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  // The defaults depend on in_color_space, which must be set before. They also reset the quality
  // and density, so both are set after this call.
  jpeg_set_defaults(&cinfo);
  // A quality of 0.8 becomes 80. Values outside 0 to 1 are clamped, and NaN becomes 0 because max
  // keeps its first argument when the comparison fails.
  jpeg_set_quality(&cinfo, static_cast<int>(std::min(1.0, std::max(0.0, quality)) * 100 + 0.5), TRUE);
  // A scale of 2 is written as 144 dpi, which the decoder turns back into 2. A scale of 1 needs
  // nothing: the default density has no unit and reads back as 1.
  if (image.scale() != 1) {
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(std::min(65535.0, image.scale() * 72 + 0.5));
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // Words are premultiplied: dropping alpha leaves the colour over black.
    JSAMPROW rows[1] = {reinterpret_cast<JSAMPROW>(
        const_cast<std::uint32_t *>(image.words() + std::size_t(cinfo.next_scanline) * image.pixelWidth()))};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

} // namespace

bool readJpeg(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
              const Wanted &wanted) {
  out->type = ImageSource::Type::Jpeg;
  JpegDecoder d(bytes, limits);
  // The largest reduction libjpeg makes itself that divides the one wanted.
  for (int denom : {8, 4, 2}) {
    // For a wanted reduction of 12 the choice is 4, leaving a factor of 3 to the caller, who
    // learns of it from out->reduced; for 3 nothing fits and the picture is decoded in full.
    if (wanted.reduce % denom == 0) {
      d.scaleDenom = denom;
      break;
    }
  }
  std::string message;
  if (!d.decode(&message)) {
    // Messages from checkSize already start with "JPEG", libjpeg's usually do not; the test avoids
    // a doubled prefix.
    if (error) *error = message.rfind("JPEG", 0) == 0 ? message : "JPEG: " + message;
    return false;
  }
  out->reduced = d.scaleDenom;
  out->frames.push_back({Image::adopt(d.width, d.height, std::move(d.pixels), true, scaleForDpi(d.dpi)), std::nullopt});
  return true;
}

bool probeJpeg(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out,
               std::string *error) {
  JpegDecoder d(bytes, limits);
  std::string message;
  if (!d.decode(&message, true)) {
    if (error) *error = message.rfind("JPEG", 0) == 0 ? message : "JPEG: " + message;
    return false;
  }
  out->type = ImageSource::Type::Jpeg;
  out->pixelWidth = d.width, out->pixelHeight = d.height;
  out->scale = scaleForDpi(d.dpi);
  return true;
}

std::optional<std::string> writeJpeg(const Image &image, double quality) {
  JpegEncoder e(image, quality);
  if (!e.encode()) return std::nullopt;
  return std::move(e.out);
}

} // namespace plat::codec
