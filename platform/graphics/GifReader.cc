// GIF 87a/89a: the logical screen is the canvas; each image is drawn onto it
// (its transparent index leaves the canvas as it was) and the canvas after
// each image is one frame. Disposal 2 clears the image's area to transparent,
// 3 puts back the canvas from before the image.
#include <array>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/graphics/ImageCodecInternal.h"

namespace plat::codec {

namespace {

constexpr int maxLzwBits = 12;
constexpr int lzwTableSize = 1 << maxLzwBits;

// Where an image of the file lies and how it is drawn: what a frame list
// keeps to draw the frame later.
struct GifImage {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::size_t localTable = 0; // offset of its own colour table; 0: the global one
  int colors = 0;
  int minSize = 0;
  std::size_t data = 0; // offset of its first data sub-block
  int disposal = 0;
  int transparent = -1;
  std::optional<double> delay;
};

class GifReader {
public:
  GifReader(std::string_view b, const ImageSource::Limits &l, Decoded *o, std::string *e, const Wanted &w = {})
      : bytes(b), limits(l), out(o), error(e), wanted(w) {}

  // Decodes every frame into out; with list, only reads where each image
  // lies (every block checked, no pixel data decoded).
  bool run(std::vector<GifImage> *list = nullptr);
  // The logical screen, the canvas of every frame.
  bool probe(ImageSource::Header *header);
  // Draws an image that run listed onto canvas (the logical screen as it
  // stands after the image before it was disposed of), gives the frame and
  // leaves canvas as the image's disposal leaves it.
  bool draw(const GifImage &image, std::vector<std::uint32_t> &canvas, ImageRef *frame);
  int screenWidth() const { return width; }
  int screenHeight() const { return height; }

private:
  std::string_view bytes;
  std::size_t pos = 0;
  const ImageSource::Limits &limits;
  Decoded *out;
  std::string *error;
  Wanted wanted;

  int width = 0, height = 0;
  std::array<std::uint32_t, 256> globalTable{};
  int globalCount = 0;
  std::vector<std::uint32_t> canvas;
  std::uint64_t pixelsSoFar = 0;
  // The pending graphic control extension.
  bool haveControl = false;
  int disposal = 0;
  int delayCs = 0;
  int transparent = -1;

  bool fail(const std::string &m) {
    if (error) *error = "GIF: " + m;
    return false;
  }
  bool byte(std::uint8_t *v) {
    if (pos >= bytes.size()) return false;
    *v = static_cast<std::uint8_t>(bytes[pos++]);
    return true;
  }
  bool u16(int *v) {
    if (pos > bytes.size() || bytes.size() - pos < 2) return false;
    *v = static_cast<std::uint8_t>(bytes[pos]) | (static_cast<std::uint8_t>(bytes[pos + 1]) << 8);
    pos += 2;
    return true;
  }
  bool colorTable(int count, std::array<std::uint32_t, 256> *table) {
    if (bytes.size() - pos < std::size_t(3 * count)) return false;
    for (int i = 0; i < count; ++i) {
      const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data() + pos + 3 * i);
      (*table)[i] = 0xff000000u | (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }
    pos += 3 * count;
    return true;
  }
  // Appends the data of a run of sub-blocks (or skips them when data is null).
  bool subBlocks(std::string *data) {
    for (;;) {
      std::uint8_t n;
      if (!byte(&n)) return false;
      if (n == 0) return true;
      if (bytes.size() - pos < n) return false;
      if (data) data->append(bytes.data() + pos, n);
      pos += n;
    }
  }
  bool extension();
  // Reads an image's descriptor, colour table and data blocks into image.
  bool image(GifImage *image);
};

// Decodes LZW data into colour indices; pixels past the end are dropped and
// data that stops early leaves the rest at notSet.
bool lzwDecode(const std::string &data, int minSize, std::vector<std::uint16_t> *indices, std::string *message) {
  std::vector<std::uint16_t> prefix(lzwTableSize), stack;
  std::vector<std::uint8_t> suffix(lzwTableSize), first(lzwTableSize);
  stack.reserve(lzwTableSize);
  const int clear = 1 << minSize, end = clear + 1;
  int codeSize = minSize + 1, next = clear + 2, prev = -1;
  std::size_t out = 0, bitPos = 0;
  const std::size_t totalBits = data.size() * 8;
  for (int i = 0; i < clear; ++i) suffix[i] = static_cast<std::uint8_t>(i), first[i] = static_cast<std::uint8_t>(i);
  while (bitPos + codeSize <= totalBits) {
    int code = 0;
    for (int i = 0; i < codeSize; ++i, ++bitPos) {
      code |= ((static_cast<std::uint8_t>(data[bitPos >> 3]) >> (bitPos & 7)) & 1) << i;
    }
    if (code == clear) {
      codeSize = minSize + 1, next = clear + 2, prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      if (code >= clear) {
        *message = "LZW code " + std::to_string(code) + " where a colour must start";
        return false;
      }
      if (out < indices->size()) (*indices)[out++] = static_cast<std::uint16_t>(code);
      prev = code;
      continue;
    }
    int walk;
    if (code < next) {
      walk = code;
    } else if (code == next && next < lzwTableSize) {
      stack.push_back(first[prev]);
      walk = prev;
    } else {
      *message = "LZW code " + std::to_string(code) + " past the end of the table (" + std::to_string(next) + ")";
      return false;
    }
    while (walk >= clear) {
      stack.push_back(suffix[walk]);
      walk = prefix[walk];
    }
    stack.push_back(static_cast<std::uint8_t>(walk));
    std::uint8_t head = static_cast<std::uint8_t>(walk);
    while (!stack.empty()) {
      if (out < indices->size()) (*indices)[out++] = stack.back();
      stack.pop_back();
    }
    if (next < lzwTableSize) {
      prefix[next] = static_cast<std::uint16_t>(prev);
      suffix[next] = code == next ? first[prev] : head;
      first[next] = first[prev];
      ++next;
      if (next == (1 << codeSize) && codeSize < maxLzwBits) ++codeSize;
    }
    prev = code;
  }
  return true;
}

bool GifReader::probe(ImageSource::Header *header) {
  pos = 6;
  if (!u16(&width) || !u16(&height)) return fail("cut inside the screen descriptor");
  if (!checkSize(width, height, limits, 0, "GIF", error)) return false;
  header->type = ImageSource::Type::Gif;
  header->pixelWidth = width, header->pixelHeight = height;
  header->scale = 1;
  return true;
}

bool GifReader::run(std::vector<GifImage> *list) {
  out->type = ImageSource::Type::Gif;
  pos = 6;
  std::uint8_t packed, background, aspect;
  if (!u16(&width) || !u16(&height) || !byte(&packed) || !byte(&background) || !byte(&aspect)) {
    return fail("cut inside the screen descriptor");
  }
  if (!checkSize(width, height, limits, 0, "GIF", error)) return false;
  if (packed & 0x80) {
    globalCount = 2 << (packed & 7);
    if (!colorTable(globalCount, &globalTable)) return fail("cut inside the global colour table");
  }
  // The canvas is made at the first image: a screen descriptor alone,
  // however large, allocates nothing.
  for (;;) {
    std::uint8_t kind;
    if (!byte(&kind)) return fail("data ends before the trailer");
    if (kind == 0x3b) break;
    if (kind == 0x21) {
      if (!extension()) return false;
    } else if (kind == 0x2c) {
      GifImage one;
      if (!image(&one)) return false;
      const std::size_t count = list ? list->size() : out->frames.size();
      if (count >= limits.maxFrames) return fail("more than " + std::to_string(limits.maxFrames) + " frames");
      // A listed frame is drawn when asked and held by nobody here: only
      // the frames decoded now count together.
      if (!checkSize(width, height, limits, list ? 0 : pixelsSoFar, "GIF", error)) return false;
      if (list) {
        list->push_back(one);
      } else {
        pixelsSoFar += std::uint64_t(width) * height;
        if (canvas.empty()) canvas.assign(std::size_t(width) * height, 0);
        Frame frame;
        frame.delay = one.delay;
        if (!draw(one, canvas, &frame.image)) return false;
        out->frames.push_back(std::move(frame));
      }
      if (wanted.firstOnly) break;
    } else {
      return fail("unknown block " + std::to_string(kind) + " at byte " + std::to_string(pos - 1));
    }
  }
  if ((list ? list->empty() : out->frames.empty())) return fail("no frames");
  return true;
}

bool GifReader::extension() {
  std::uint8_t label;
  if (!byte(&label)) return fail("cut inside an extension");
  if (label == 0xf9) {
    std::uint8_t size, packed, index;
    int delay;
    if (!byte(&size) || size != 4 || !byte(&packed) || !u16(&delay) || !byte(&index)) {
      return fail("malformed graphic control extension");
    }
    if (!subBlocks(nullptr)) return fail("cut inside a graphic control extension");
    haveControl = true;
    disposal = (packed >> 2) & 7;
    delayCs = delay;
    transparent = (packed & 1) ? index : -1;
    return true;
  }
  if (label == 0xff) {
    std::string data;
    std::uint8_t idSize;
    if (!byte(&idSize) || bytes.size() - pos < idSize) return fail("cut inside an application extension");
    std::string_view id = bytes.substr(pos, idSize);
    pos += idSize;
    if (!subBlocks(&data)) return fail("cut inside an application extension");
    if ((id == "NETSCAPE2.0" || id == "ANIMEXTS1.0") && data.size() >= 3 && data[0] == 1) {
      out->loopCount = static_cast<std::uint8_t>(data[1]) | (static_cast<std::uint8_t>(data[2]) << 8);
    }
    return true;
  }
  if (!subBlocks(nullptr)) return fail("cut inside an extension");
  return true;
}

bool GifReader::image(GifImage *image) {
  int left, top, w, h;
  std::uint8_t packed;
  if (!u16(&left) || !u16(&top) || !u16(&w) || !u16(&h) || !byte(&packed)) {
    return fail("cut inside an image descriptor");
  }
  if (left + w > width || top + h > height) {
    return fail("frame " + std::to_string(w) + " x " + std::to_string(h) + " at (" + std::to_string(left) + ", " +
                std::to_string(top) + ") outside the canvas");
  }
  image->left = left, image->top = top, image->width = w, image->height = h;
  image->interlaced = packed & 0x40;
  image->colors = globalCount;
  if (packed & 0x80) {
    std::array<std::uint32_t, 256> unused;
    image->colors = 2 << (packed & 7);
    image->localTable = pos;
    if (!colorTable(image->colors, &unused)) return fail("cut inside a local colour table");
  }
  if (image->colors == 0) return fail("image without a colour table");
  std::uint8_t minSize;
  if (!byte(&minSize)) return fail("cut before the image data");
  if (minSize < 1 || minSize > 8) return fail("LZW code size " + std::to_string(minSize) + " out of range");
  image->minSize = minSize;
  image->data = pos;
  if (!subBlocks(nullptr)) return fail("cut inside the image data");
  image->disposal = disposal;
  image->transparent = transparent;
  image->delay = haveControl ? std::optional<double>(delayCs / 100.0) : std::nullopt;
  haveControl = false, disposal = 0, delayCs = 0, transparent = -1;
  return true;
}

bool GifReader::draw(const GifImage &image, std::vector<std::uint32_t> &canvas, ImageRef *frame) {
  const std::size_t screen = std::size_t(width) * height;
  if (canvas.size() != screen || image.left + image.width > width || image.top + image.height > height)
    return fail("a frame that does not fit the canvas");
  // The read goes on after the image's data whichever image is drawn.
  struct Restore {
    std::size_t &at, saved;
    ~Restore() { at = saved; }
  } restore{pos, pos};
  std::array<std::uint32_t, 256> localTable;
  const std::array<std::uint32_t, 256> *table = &globalTable;
  pos = image.localTable;
  if (image.localTable) {
    if (!colorTable(image.colors, &localTable)) return fail("cut inside a local colour table");
    table = &localTable;
  }
  const int colors = image.colors, w = image.width, h = image.height;
  std::string data;
  pos = image.data;
  if (!subBlocks(&data)) return fail("cut inside the image data");

  constexpr std::uint16_t notSet = 0xffff;
  std::vector<std::uint16_t> indices(std::size_t(w) * h, notSet);
  std::string message;
  if (!lzwDecode(data, image.minSize, &indices, &message)) return fail(message);

  std::vector<std::uint32_t> before;
  if (image.disposal == 3) before = canvas;
  // Interlaced images store rows in four passes: 0, 4, … then 2, 6, … then odd rows.
  static const int passStart[4] = {0, 4, 2, 1}, passStep[4] = {8, 8, 4, 2};
  int pass = 0, row = 0;
  for (int j = 0; j < h && w > 0; ++j) {
    int y = j;
    if (image.interlaced) {
      while (row >= h && pass < 3) row = passStart[++pass];
      y = row;
      row += passStep[pass];
    }
    std::uint32_t *dst = &canvas[std::size_t(image.top + y) * width + image.left];
    const std::uint16_t *src = &indices[std::size_t(j) * w];
    for (int i = 0; i < w; ++i) {
      std::uint16_t index = src[i];
      if (index == notSet || index == image.transparent) continue;
      dst[i] = index < colors ? (*table)[index] : 0xff000000u;
    }
  }
  *frame = Image::adopt(width, height, canvas, false);
  if (image.disposal == 2) clearArea(canvas, width, image.left, image.top, w, h);
  if (image.disposal == 3) canvas = std::move(before);
  return true;
}

// A GIF's frame list, each frame drawn when asked.
class GifStepper : public FrameStepper {
public:
  GifStepper(std::shared_ptr<const std::string> b, const ImageSource::Limits &l)
      : bytes(std::move(b)), limits(l), reader(*bytes, limits, &unused, &message) {}

  bool open(std::string *error) {
    if (!reader.run(&images)) {
      if (error) *error = message;
      return false;
    }
    width = reader.screenWidth(), height = reader.screenHeight();
    loopCount = unused.loopCount;
    for (const GifImage &image : images) {
      delays.push_back(image.delay);
      // Whether an image covers every pixel is known only once its data is
      // decoded (data that stops early leaves pixels as they were): only
      // the first frame, drawn on the cleared screen, needs none before it.
      standsAlone.push_back(delays.size() == 1);
    }
    return true;
  }

  bool step(std::size_t i, std::vector<std::uint32_t> &canvas, ImageRef *frame, std::string *error) override {
    if (i >= images.size()) {
      if (error) *error = "GIF: no frame " + std::to_string(i);
      return false;
    }
    message.clear();
    if (!reader.draw(images[i], canvas, frame) || !*frame) {
      if (error) *error = message.empty() ? "GIF: frame " + std::to_string(i) + " not held" : message;
      return false;
    }
    return true;
  }

private:
  std::shared_ptr<const std::string> bytes;
  ImageSource::Limits limits;
  Decoded unused;
  std::string message;
  GifReader reader;
  std::vector<GifImage> images;
};

} // namespace

bool readGif(std::string_view bytes, const ImageSource::Limits &limits, Decoded *out, std::string *error,
             const Wanted &wanted) {
  if (!wanted.firstOnly) {
    // Every frame is held: the frame list tells what they take together
    // before a pixel is decoded.
    std::vector<GifImage> list;
    Decoded unused;
    GifReader scan(bytes, limits, &unused, error);
    if (!scan.run(&list)) return false;
    const std::uint64_t screen = std::uint64_t(scan.screenWidth()) * std::uint64_t(scan.screenHeight());
    if (!checkSize(scan.screenWidth(), scan.screenHeight(), limits, screen * (list.size() - 1), "GIF", error))
      return false;
  }
  return GifReader(bytes, limits, out, error, wanted).run();
}

std::unique_ptr<FrameStepper> gifStepper(std::shared_ptr<const std::string> bytes, const ImageSource::Limits &limits,
                                         std::string *error) {
  if (!bytes || bytes->size() > limits.maxBytes || ImageSource::sniff(*bytes) != ImageSource::Type::Gif) {
    if (error) *error = "GIF: not an animation this program reads";
    return nullptr;
  }
  auto stepper = std::make_unique<GifStepper>(std::move(bytes), limits);
  if (!stepper->open(error)) return nullptr;
  return stepper;
}

bool probeGif(std::string_view bytes, const ImageSource::Limits &limits, ImageSource::Header *out, std::string *error) {
  Decoded unused;
  return GifReader(bytes, limits, &unused, error).probe(out);
}

} // namespace plat::codec
