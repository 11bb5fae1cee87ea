/*
 * Checks the image readers, the encoders, header probing, reduced decoding and frame-by-frame
 * animation on files built in memory. The builders in ImageFixtures.h make tiny files whose
 * canvases can be worked out by hand, and row() flattens a decoded image so that a whole canvas is
 * compared at once. Fixture pixels are RGBA with straight alpha, while decoded pixels are ARGB
 * words premultiplied by alpha. badImages() is a table of malformed files shared by the full read,
 * the probe, the reduced decode and the animation reader, so a case added there has to hold in
 * each test that walks it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "platform/graphics/AnimationFrames.h"
#include "platform/graphics/ImageSource.h"

using namespace plat;
using namespace zztest;

namespace {

constexpr std::uint32_t red = 0xffff0000, green = 0xff00ff00, blue = 0xff0000ff, clear = 0;

// Pixels come out left to right, then top to bottom, so for an image one pixel wide element r is
// row r.
std::vector<std::uint32_t> row(const ImageRef &image) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < image->pixelHeight(); ++y) {
    for (int x = 0; x < image->pixelWidth(); ++x) out.push_back(image->pixel(x, y));
  }
  return out;
}

// Makes a frame one row high at the top of the canvas. The delay is in hundredths of a second, and
// -1 leaves out the graphic control extension; a transparent index of -1 names none.
GifFrame gifFrame(int left, int width, std::vector<std::uint8_t> indices, int delay, int disposal = 0,
                  int transparent = -1) {
  GifFrame f;
  f.left = left, f.width = width, f.height = 1, f.indices = std::move(indices);
  f.delayCs = delay, f.disposal = disposal, f.transparent = transparent;
  return f;
}

GifSpec threeColours(int width) {
  GifSpec s;
  s.width = width, s.height = 1;
  // Index 3 is black, so a transparent index painted by mistake shows as opaque black, which no
  // expected canvas contains.
  s.palette = {0xff0000, 0x00ff00, 0x0000ff, 0x000000};
  return s;
}

TEST(GifReader, DelaysAreReadAsStoredInSeconds) {
  GifSpec s = threeColours(1);
  for (int delay : {10, 20, 30, 0}) s.frames.push_back(gifFrame(0, 1, {0}, delay));
  s.frames.push_back(gifFrame(0, 1, {0}, -1)); // no graphic control extension
  std::string error;
  std::optional<ImageSource> src = ImageSource::read(gifFile(s), &error);
  ASSERT_TRUE(src) << error;
  EXPECT_EQ(src->type(), ImageSource::Type::Gif);
  ASSERT_EQ(src->count(), 5u);
  EXPECT_EQ(src->delay(0), 0.1);
  EXPECT_EQ(src->delay(1), 0.2);
  EXPECT_EQ(src->delay(2), 0.3);
  EXPECT_EQ(src->delay(3), 0.0);
  // A stored delay of 0 stays 0, while a frame without the extension has no delay at all. An index
  // past the end gives no delay and no image.
  EXPECT_FALSE(src->delay(4));
  EXPECT_FALSE(src->delay(5));
  EXPECT_EQ(src->image(5), nullptr);
}

TEST(GifReader, LoopCountsZeroThreeAndAbsentAreToldApart) {
  // In a GIF a stored 0 means looping without end and an absent count means playing once, so the
  // optional must not fold the two together.
  const struct { std::optional<int> stored; } cases[] = {{0}, {3}, {std::nullopt}};
  for (const auto &c : cases) {
    GifSpec s = threeColours(1);
    s.loopCount = c.stored;
    s.frames = {gifFrame(0, 1, {0}, 10), gifFrame(0, 1, {1}, 10)};
    std::optional<ImageSource> src = ImageSource::read(gifFile(s));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->loopCount(), c.stored);
  }
}

TEST(GifReader, DisposalsGiveTheCanvasesWorkedOutByHand) {
  // Canvas of 3 pixels; index 3 is transparent where a frame names it.
  GifSpec s = threeColours(3);
  s.frames = {
      gifFrame(0, 3, {0, 0, 0}, 10, 1),    // red everywhere; left as it is
      gifFrame(1, 1, {1}, 10, 3),          // green in the middle; restored to the previous canvas after
      gifFrame(2, 1, {2}, 10, 2),          // blue on the right; its area cleared after
      gifFrame(0, 3, {3, 3, 1}, 10, 0, 3), // transparent index keeps what is there
  };
  std::string error;
  std::optional<ImageSource> src = ImageSource::read(gifFile(s), &error);
  ASSERT_TRUE(src) << error;
  ASSERT_EQ(src->count(), 4u);
  // Each image is the canvas with its frame drawn and its disposal still to come. Green is taken
  // back before frame 2 is drawn, and blue is cleared before frame 3 puts green there; frame 3's
  // two transparent pixels let the red through.
  const std::vector<std::uint32_t> expected[] = {
      {red, red, red}, {red, green, red}, {red, red, blue}, {red, red, green}};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(row(src->image(i)), expected[i]) << "frame " << i;
}

TEST(GifReader, AFrameOfNoPixelsLeavesTheCanvas) {
  // Found by fuzzing: a frame 0 pixels wide was read through an empty index list.
  GifSpec s = threeColours(2);
  s.frames = {gifFrame(0, 2, {0, 1}, 10), gifFrame(1, 0, {}, 10)};
  std::string error;
  std::optional<ImageSource> src = ImageSource::read(gifFile(s), &error);
  ASSERT_TRUE(src) << error;
  // The empty frame still counts as a frame and shows the canvas frame 0 left.
  ASSERT_EQ(src->count(), 2u);
  EXPECT_EQ(row(src->image(1)), (std::vector<std::uint32_t>{red, green}));
}

TEST(GifReader, InterlacedRowsLandInPlace) {
  // Eight rows stored in the passes 0, 4 | 2, 6 | 1, 3, 5, 7; row r has index r % 3.
  GifSpec s = threeColours(1);
  s.height = 8;
  GifFrame f;
  f.width = 1, f.height = 8, f.interlaced = true;
  // Indices go in as the file stores them. A reader that kept the file order would match for rows
  // 0 to 4 and fail at row 5, with red where blue is due.
  for (int r : {0, 4, 2, 6, 1, 3, 5, 7}) f.indices.push_back(static_cast<std::uint8_t>(r % 3));
  s.frames = {f};
  std::optional<ImageSource> src = ImageSource::read(gifFile(s));
  ASSERT_TRUE(src);
  std::vector<std::uint32_t> expected = {red, green, blue, red, green, blue, red, green};
  EXPECT_EQ(row(src->image(0)), expected);
}

// Splits 0xRRGGBBAA words into bytes in that order on any host: 0x00ff0080 becomes 00, ff, 00, 80.
std::vector<std::uint8_t> rgba(std::initializer_list<std::uint32_t> pixels) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t p : pixels) {
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(p >> shift));
  }
  return out;
}

TEST(ApngReader, DisposeAndBlendOpsGiveTheCanvasesWorkedOutByHand) {
  // Canvas 2 × 1. Colours as RGBA; expected as premultiplied ARGB.
  std::vector<ApngFrame> frames(4);
  // After the pixels come the delay's numerator and denominator, the dispose operation (0 keeps, 1
  // clears the frame's area, 2 puts the previous canvas back) and the blend operation (0 replaces,
  // 1 draws over).
  frames[0] = {0, 0, 2, 1, rgba({0xff0000ff, 0x00000000}), 1, 10, 0, 0};
  frames[1] = {1, 0, 1, 1, rgba({0x00ff0080}), 5, 0, 1, 1}; // over, then back to transparent
  frames[2] = {0, 0, 1, 1, rgba({0x00ff0080}), 1, 4, 2, 1}; // over red, then the previous canvas
  frames[3] = {0, 0, 1, 1, rgba({0x00ff0080}), 3, 1, 0, 0}; // replaces red, alpha included
  std::string error;
  std::optional<ImageSource> src = ImageSource::read(apngFile(2, 1, frames, 3), &error);
  ASSERT_TRUE(src) << error;
  EXPECT_EQ(src->type(), ImageSource::Type::Apng);
  EXPECT_EQ(src->loopCount(), 3);
  ASSERT_EQ(src->count(), 4u);
  // Green at alpha 128 premultiplied: (128, 0, 128, 0). Over opaque red:
  // red 255·127/255 = 127, green 128, alpha 128 + 127 = 255.
  const std::vector<std::uint32_t> expected[] = {
      {red, clear}, {red, 0x80008000}, {0xff7f8000, clear}, {0x80008000, clear}};
  // Frame 3 starts from the red and clear canvas that frame 2's disposal put back. Its blend
  // replaces, so the left pixel becomes half-transparent green with no red left in it.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(row(src->image(i)), expected[i]) << "frame " << i;
  EXPECT_EQ(src->delay(0), 0.1);
  EXPECT_EQ(src->delay(1), 0.05); // a denominator of 0 means hundredths
  EXPECT_EQ(src->delay(2), 0.25);
  EXPECT_EQ(src->delay(3), 3.0);
}

TEST(ApngReader, AHiddenDefaultImageIsNoFrame) {
  ApngFrame f0{0, 0, 1, 1, rgba({0x0000ffff}), 1, 10, 0, 0};
  ApngFrame f1{0, 0, 1, 1, rgba({0x00ff00ff}), 1, 10, 0, 0};
  // The IDAT stands before the first fcTL and so belongs to no frame. It is red, a colour neither
  // frame has, so counting it would show. fcTL and fdAT chunks share one sequence, here 0 to 3.
  std::string s = pngSignature() + pngHeader(1, 1) + pngChunk("acTL", bigEndian32(2) + bigEndian32(0)) +
                  pngChunk("IDAT", pngImageData(1, 1, rgba({0xff0000ff}))) + fcTL(0, f0) +
                  fdAT(1, pngImageData(1, 1, f0.rgba)) + fcTL(2, f1) + fdAT(3, pngImageData(1, 1, f1.rgba)) +
                  pngChunk("IEND", "");
  std::string error;
  std::optional<ImageSource> src = ImageSource::read(s, &error);
  ASSERT_TRUE(src) << error;
  ASSERT_EQ(src->count(), 2u);
  EXPECT_EQ(src->loopCount(), 0);
  EXPECT_EQ(src->image(0)->pixel(0, 0), blue);
  EXPECT_EQ(src->image(1)->pixel(0, 0), green);
}

TEST(PngReader, A144DpiImageIsHalfItsPixelSizeInPoints) {
  std::vector<std::uint8_t> pixels(100 * 50 * 4, 0xff);
  // 144 dpi is 5669.29 pixels per metre; writers store 5669.
  std::optional<ImageSource> src = ImageSource::read(pngFile(100, 50, pixels, 5669));
  ASSERT_TRUE(src);
  EXPECT_EQ(src->type(), ImageSource::Type::Png);
  ImageRef image = src->image(0);
  // 5669 · 0.0254 = 143.99 dpi, which must still give exactly 2, so the density is rounded before
  // it becomes a scale.
  EXPECT_EQ(image->scale(), 2.0);
  EXPECT_EQ(image->size(), (Size{50, 25}));
  EXPECT_TRUE(image->isOpaque());
  // A still PNG has neither a delay nor a loop count, as opposed to a value of 0.
  EXPECT_FALSE(src->delay(0));
  EXPECT_FALSE(src->loopCount());
  // Without pHYs the scale is 1.
  EXPECT_EQ(ImageSource::read(pngFile(100, 50, pixels))->image(0)->size(), (Size{100, 50}));
}

TEST(JpegReader, TakesItsJfifDensity) {
  std::vector<std::uint8_t> rgb(8 * 4 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 255; // red
  // Unit 1 is dots per inch, so 144 / 72 = 2. Unit 0 gives only an aspect ratio and leaves the
  // scale at 1. Unit 2 is per centimetre: 72 · 2.54 = 182.88, rounded to 183 dpi.
  const struct {
    int unit, density;
    double scale;
  } cases[] = {{1, 144, 2.0}, {1, 72, 1.0}, {0, 1, 1.0}, {2, 72, 183 / 72.0}};
  for (const auto &c : cases) {
    std::string error;
    std::optional<ImageSource> src = ImageSource::read(jpegFile(8, 4, rgb, c.unit, c.density), &error);
    ASSERT_TRUE(src) << error;
    EXPECT_EQ(src->type(), ImageSource::Type::Jpeg);
    ImageRef image = src->image(0);
    EXPECT_DOUBLE_EQ(image->scale(), c.scale) << c.unit << " " << c.density;
    EXPECT_TRUE(image->isOpaque());
    std::uint32_t p = image->pixel(3, 2);
    // JPEG is lossy, so the red is checked within bounds.
    EXPECT_GE((p >> 16) & 0xff, 250u);
    EXPECT_LE((p >> 8) & 0xff, 5u);
  }
}

TEST(TiffReader, DecodesEveryPageWithItsResolution) {
  // The third pixel is blue with alpha 0; premultiplied it becomes 0, so its hidden colour is
  // gone.
  std::vector<std::uint8_t> pixels = rgba({0xff0000ff, 0x00ff0080, 0x0000ff00, 0xffffffff});
  std::string error;
  std::optional<ImageSource> src = ImageSource::read(tiffFile(2, 2, pixels, 144, 2), &error);
  ASSERT_TRUE(src) << error;
  EXPECT_EQ(src->type(), ImageSource::Type::Tiff);
  ASSERT_EQ(src->count(), 2u);
  // The second page is read to show that pages after the first are decoded and scaled too.
  ImageRef image = src->image(1);
  EXPECT_EQ(image->scale(), 2.0);
  EXPECT_EQ(row(image), (std::vector<std::uint32_t>{red, 0x80008000, clear, 0xffffffff}));
}

TEST(ImageEncoders, PngKeepsPixelsAndScale) {
  std::vector<std::uint8_t> pixels = rgba({0xff0000ff, 0xffffff80, 0x00000000, 0x0000ffff});
  ImageRef image = Image::fromPixels(2, 2, PixelLayout::Rgba, pixels.data(), 8, 2);
  ASSERT_TRUE(image);
  std::optional<std::string> png = image->pngData();
  ASSERT_TRUE(png);
  ImageRef back = Image::decode(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scale(), 2.0);
  // PNG stores straight alpha, so the pixels are divided by alpha on writing and multiplied again
  // on reading. White at alpha 128 must come back as 0x80808080.
  EXPECT_EQ(row(back), row(image));
  EXPECT_EQ(row(image), (std::vector<std::uint32_t>{red, 0x80808080, clear, blue}));
  // Decoding at a chosen scale replaces the file's density.
  EXPECT_EQ(Image::decode(*png, 1)->scale(), 1.0);
}

TEST(ImageEncoders, JpegDropsAlphaAndKeepsColourWithinQuantisation) {
  std::vector<std::uint8_t> pixels(16 * 16 * 3);
  for (std::size_t i = 0; i < pixels.size(); i += 3) pixels[i + 2] = 200;
  // A row is 16 · 3 = 48 bytes with no padding; the final 2 is the scale, which the JPEG has to
  // carry as its density.
  ImageRef image = Image::fromPixels(16, 16, PixelLayout::Rgb, pixels.data(), 48, 2);
  std::optional<std::string> jpeg = image->jpegData(1.0);
  ASSERT_TRUE(jpeg);
  ImageRef back = Image::decode(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scale(), 2.0);
  std::uint32_t p = back->pixel(8, 8);
  // The picture is one flat colour, so only rounding in the colour conversion and quantisation is
  // left to tolerate.
  EXPECT_NEAR(static_cast<int>(p & 0xff), 200, 3);
  EXPECT_LE((p >> 16) & 0xff, 3u);
}

// A malformed file with a piece of the error text it must give. The name is more than a label:
// other tests pick or exempt cases by words in it, such as " x ", "IHDR" or a leading "GIF", so
// renaming a case can change which checks it gets.
struct BadImage {
  const char *name;
  std::string bytes;
  const char *message;
};

// Overwrites bytes in place, so the length and all later offsets stay. A replacement that contains
// a zero byte has to come as a std::string with its length, since a bare literal would end at the
// zero.
std::string replaced(std::string s, std::size_t at, std::string_view with) { return s.replace(at, with.size(), with); }

// Builds valid files and then breaks one thing in each, so that the expected message can only come
// from that fault.
std::vector<BadImage> badImages() {
  GifSpec gif = threeColours(2);
  gif.frames = {gifFrame(0, 2, {0, 1}, 10)};
  // The screen's width and height are little-endian 16-bit numbers at byte 6, after the signature.
  // The cases below overwrite them there: bytes 10 80 read as 0x8010 = 32784.
  std::string goodGif = gifFile(gif);
  GifSpec outside = gif;
  // Starting at 1 with a width of 2, the frame ends at 3 on a canvas of 2.
  outside.frames = {gifFrame(1, 2, {0, 1}, 10)};
  GifSpec none = gif;
  none.frames.clear();
  GifSpec noTrailer = gif;
  noTrailer.trailer = false;
  // Code size 2, so 3-bit codes: clear (4), literal 0, then 7 while the next free code is 6.
  GifSpec overflow = gif;
  // Codes are packed from the low bit up: 4 in bits 0 to 2, 0 in bits 3 to 5 and 7 in bits 6 to 8.
  // The last one straddles the bytes, its low two bits in the first and its top bit in the second.
  overflow.frames[0].lzw = std::string{char(4 | (0 << 3) | (7 << 6)), char(7 >> 2)};
  overflow.frames[0].codeSize = 2;
  GifSpec wideCodes = overflow;
  // Codes start one bit wider than the code size, so 12 would need 13 bits, past the 12 that GIF
  // allows.
  wideCodes.frames[0].codeSize = 12;

  ApngFrame f0{0, 0, 2, 1, rgba({0xff0000ff, 0x00ff00ff}), 1, 10, 0, 0};
  ApngFrame f1{0, 0, 1, 1, rgba({0x0000ffff}), 1, 10, 0, 0};
  std::string head = pngSignature() + pngHeader(2, 1);
  std::string idat = pngChunk("IDAT", pngImageData(2, 1, f0.rgba));
  std::string z1 = pngImageData(1, 1, f1.rgba);
  std::string end = pngChunk("IEND", "");
  ApngFrame wide = f1;
  // Columns 1 and 2 on a canvas 2 wide. The data used with it is still that of one pixel, so the
  // refusal must come from the position.
  wide.x = 1, wide.width = 2;

  std::vector<std::uint8_t> px(4, 0xff);
  // The wrong-CRC case writes at byte 29 of this file: 8 of signature, 4 of length, 4 of type and
  // 13 of IHDR data come before that chunk's CRC.
  std::string png = pngFile(1, 1, px);
  std::string jpeg = jpegFile(1, 1, {0, 0, 0});
  // The start-of-frame marker. Two bytes of marker, two of length and one of precision precede the
  // height and width, so the cases below write both at sof + 5, high byte first: 4e 20 is 20000.
  std::size_t sof = jpeg.find("\xff\xc0");
  std::string tiff = tiffFile(1, 1, px);

  // The APNG cases vary one sound layout: acTL for two frames, fcTL 0, IDAT, fcTL 1, fdAT 2. The
  // gap case, for instance, only numbers the fdAT 3.
  return {
      {"not an image", "hello", "not an image"},
      {"GIF 65535 x 65535", replaced(goodGif, 6, "\xff\xff\xff\xff"), "65535 x 65535 out of range"},
      // Found by fuzzing: a side past Cairo's 32767 pixels, with few pixels in all.
      {"GIF 32784 x 16", replaced(goodGif, 6, std::string("\x10\x80\x10\x00", 4)), "32784 x 16 out of range"},
      {"GIF frame outside the canvas", gifFile(outside), "outside the canvas"},
      {"GIF without frames", gifFile(none), "no frames"},
      {"GIF without trailer", gifFile(noTrailer), "before the trailer"},
      {"GIF LZW code past the table", gifFile(overflow), "LZW code 7 past the end of the table (6)"},
      {"GIF LZW code size 12", gifFile(wideCodes), "code size"},
      {"PNG 65535 x 65535", head.substr(0, 8) + pngHeader(65535, 65535) + idat + end, "out of range"},
      {"PNG 20000 x 20000", head.substr(0, 8) + pngHeader(20000, 20000) + idat + end, "larger than the limit"},
      {"PNG wrong CRC", replaced(png, 29, std::string(4, '\0')), "CRC"},
      {"PNG without IHDR first", pngSignature() + idat + end, "IHDR"},
      {"PNG without IDAT", head + end, "no IDAT"},
      {"PNG with broken image data", head + pngChunk("IDAT", "xyz") + end, "libpng"},
      {"APNG zero frames", head + pngChunk("acTL", bigEndian32(0) + bigEndian32(0)) + idat + end, "zero frames"},
      {"APNG fdAT sequence gap",
       head + pngChunk("acTL", bigEndian32(2) + bigEndian32(0)) + fcTL(0, f0) + idat + fcTL(1, f1) + fdAT(3, z1) + end,
       "sequence number 3 where 2 was due"},
      {"APNG frame outside the canvas",
       head + pngChunk("acTL", bigEndian32(2) + bigEndian32(0)) + fcTL(0, f0) + idat + fcTL(1, wide) + fdAT(2, z1) +
           end,
       "outside the canvas"},
      {"APNG fewer frames than acTL names",
       head + pngChunk("acTL", bigEndian32(3) + bigEndian32(0)) + fcTL(0, f0) + idat + fcTL(1, f1) + fdAT(2, z1) + end,
       "names 3 frames, the file has 2"},
      {"APNG frame without data",
       head + pngChunk("acTL", bigEndian32(2) + bigEndian32(0)) + fcTL(0, f0) + idat + fcTL(1, f1) + end,
       "has no data"},
      {"JPEG 65535 x 65535", replaced(jpeg, sof + 5, "\xff\xff\xff\xff"), "65500"}, // libjpeg refuses it
      {"JPEG 65000 x 65000", replaced(jpeg, sof + 5, "\xfd\xe8\xfd\xe8"), "out of range"},
      {"JPEG 20000 x 20000", replaced(jpeg, sof + 5, "\x4e\x20\x4e\x20"), "larger than the limit"},
      {"TIFF cut in the header", tiff.substr(0, 6), "TIFF"},
  };
}

TEST(ImageReaders, MalformedFilesGiveAMessageAndNoImage) {
  for (const BadImage &c : badImages()) {
    std::string error;
    std::optional<ImageSource> src = ImageSource::read(c.bytes, &error);
    EXPECT_FALSE(src) << c.name;
    // The text is checked as well as the refusal, because a file turned down for some other reason
    // would otherwise pass.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ImageReaders, EveryCutOfAFileFails) {
  GifSpec gif = threeColours(2);
  gif.loopCount = 0;
  gif.frames = {gifFrame(0, 2, {0, 1}, 10, 3), gifFrame(1, 1, {2}, 10)};
  std::vector<ApngFrame> frames = {{0, 0, 2, 1, rgba({0xff0000ff, 0x00ff00ff}), 1, 10, 0, 0},
                                   {1, 0, 1, 1, rgba({0x0000ffff}), 1, 10, 1, 1}};
  std::vector<std::uint8_t> rgb(3 * 8 * 8, 0x80);
  const std::pair<const char *, std::string> files[] = {
      {"GIF", gifFile(gif)},
      {"APNG", apngFile(2, 1, frames, 0)},
      {"JPEG", jpegFile(8, 8, rgb)},
      {"TIFF", tiffFile(2, 1, rgba({0xff0000ff, 0x00ff00ff}))},
  };
  for (const auto &[name, whole] : files) {
    // The whole file must read first, or the cuts below would fail without proving anything.
    ASSERT_TRUE(ImageSource::read(whole)) << name;
    // The cuts run from an empty file to one a single byte short, so even losing just the GIF
    // trailer has to be noticed.
    for (std::size_t n = 0; n < whole.size(); ++n) {
      std::string error;
      std::string cut = whole.substr(0, n); // a copy, so reading past the end is caught
      EXPECT_FALSE(ImageSource::read(cut, &error)) << name << " cut at " << n;
      EXPECT_FALSE(error.empty()) << name << " cut at " << n;
    }
  }
}

TEST(ImageHeaders, ProbeTellsWhatTheFirstImageWillHave) {
  std::vector<std::uint8_t> rgb(3 * 30 * 20, 0x80);
  GifSpec gif = threeColours(5);
  // The frame is 2 pixels wide on a screen of 5, so a probe that reported the frame's size in
  // place of the canvas's would fail.
  gif.frames = {gifFrame(1, 2, {0, 1}, 10)};
  std::vector<ApngFrame> frames = {{0, 0, 3, 1, rgba({0xff0000ff, 0x00ff00ff, 0x0000ffff}), 1, 10, 0, 0},
                                   {1, 0, 1, 1, rgba({0x0000ffff}), 1, 10, 1, 1}};
  const struct {
    const char *name;
    std::string bytes;
    ImageSource::Type type;
  } cases[] = {
      {"PNG", pngFile(7, 3, std::vector<std::uint8_t>(7 * 3 * 4, 0xff)), ImageSource::Type::Png},
      {"PNG at 144 dpi", solidPngFile(9, 4, 0x112233ff, 5669), ImageSource::Type::Png},
      {"APNG canvas", apngFile(3, 1, frames, 0), ImageSource::Type::Apng},
      {"GIF logical screen", gifFile(gif), ImageSource::Type::Gif},
      {"JPEG at 144 dpi", jpegFile(30, 20, rgb, 1, 144), ImageSource::Type::Jpeg},
      {"JPEG per centimetre", jpegFile(30, 20, rgb, 2, 72), ImageSource::Type::Jpeg},
      {"TIFF at 144 dpi", tiffFile(2, 3, std::vector<std::uint8_t>(2 * 3 * 4, 0xff), 144, 2), ImageSource::Type::Tiff},
  };
  for (const auto &c : cases) {
    std::string error;
    std::optional<ImageSource::Header> header = ImageSource::probe(c.bytes, &error);
    ASSERT_TRUE(header) << c.name << ": " << error;
    // The full read is the reference: the probe has to agree with the image that decoding gives,
    // including the scale's rounding.
    ImageRef first = ImageSource::read(c.bytes)->image(0);
    EXPECT_EQ(header->type, c.type) << c.name;
    EXPECT_EQ(header->pixelWidth, first->pixelWidth()) << c.name;
    EXPECT_EQ(header->pixelHeight, first->pixelHeight()) << c.name;
    EXPECT_DOUBLE_EQ(header->scale, first->scale()) << c.name;
  }
}

TEST(ImageHeaders, ProbeRefusesWhatTheReaderRefusesAtItsHeader) {
  for (const BadImage &c : badImages()) {
    const std::string name = c.name;
    // Faults past the header (pixel data, frame lists, CRCs) are the decoder's.
    const bool headerFault = name == "not an image" || name.find(" x ") != std::string::npos ||
                             name.find("IHDR") != std::string::npos || name.find("IDAT") != std::string::npos ||
                             name.find("TIFF") != std::string::npos;
    // A PNG without IDAT counts as a header fault, so the probe has to look beyond IHDR.
    if (!headerFault) continue;
    std::string error;
    EXPECT_FALSE(ImageSource::probe(c.bytes, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
  // No cut of a PNG header reads past its end.
  const std::string png = solidPngFile(4, 4, 0xff0000ff, 2835);
  // Every proper prefix is refused, also one that lacks only its last byte.
  for (std::size_t n = 0; n < png.size(); ++n) {
    std::string cut = png.substr(0, n);
    EXPECT_FALSE(ImageSource::probe(cut)) << "cut at " << n;
  }
}

TEST(ImageReduce, BlocksAreAveragedAndTheSizeInPointsStays) {
  // 5 × 3 opaque: the first column red, the rest blue; reduced by 2 it is
  // 3 × 2, its blocks 2 × 2, 1 × 2 at the right edge and 2 × 1 below.
  std::vector<std::uint8_t> px;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // The bytes are opaque RGBA, red in column 0 and blue elsewhere.
      for (std::uint8_t v :
           x == 0 ? std::vector<std::uint8_t>{255, 0, 0, 255} : std::vector<std::uint8_t>{0, 0, 255, 255})
        px.push_back(v);
    }
  }
  std::string error;
  // A scale of 0 takes the density from the file, as opposed to the 2 passed further down, which
  // replaces it.
  ImageRef half = Image::decodeReduced(pngFile(5, 3, px, 5669), 2, 0, &error);
  ASSERT_TRUE(half) << error;
  EXPECT_EQ(half->pixelWidth(), 3);
  EXPECT_EQ(half->pixelHeight(), 2);
  EXPECT_DOUBLE_EQ(half->scale(), 1.0); // 144 dpi halved
  // Half red and half blue rounds to 128 each; the rest is blue.
  EXPECT_EQ(row(half), (std::vector<std::uint32_t>{0xff800080, blue, blue, 0xff800080, blue, blue}));
  // Reduce 1 is the plain decode.
  EXPECT_EQ(row(Image::decodeReduced(pngFile(5, 3, px), 1)), row(Image::decode(pngFile(5, 3, px))));

  // Every reader gives sides divided and rounded up, whoever reduces.
  std::vector<std::uint8_t> rgb(3 * 37 * 21, 0x80);
  GifSpec gif = threeColours(5);
  gif.frames = {gifFrame(0, 5, {0, 1, 2, 0, 1}, 10)};
  const std::pair<const char *, std::string> files[] = {
      {"PNG", solidPngFile(37, 21, 0x808080ff)},
      {"JPEG", jpegFile(37, 21, rgb)},
      {"TIFF", tiffFile(37, 21, std::vector<std::uint8_t>(4 * 37 * 21, 0x80))},
      {"GIF", gifFile(gif)},
  };
  for (const auto &[name, bytes] : files) {
    ImageRef whole = Image::decode(bytes);
    ASSERT_TRUE(whole) << name;
    // libjpeg's classic scaling offers 1/2, 1/4 and 1/8, so 3 and 16 also cover factors it does
    // not reach by itself.
    for (int reduce : {2, 3, 4, 8, 16}) {
      ImageRef r = Image::decodeReduced(bytes, reduce, 2);
      ASSERT_TRUE(r) << name << " / " << reduce;
      // Integer division rounded up: 37 by 3 is (37 + 2) / 3 = 13 and 37 by 16 is 52 / 16 = 3, so
      // a partial block at the edge still gives a pixel.
      EXPECT_EQ(r->pixelWidth(), (whole->pixelWidth() + reduce - 1) / reduce) << name << " / " << reduce;
      EXPECT_EQ(r->pixelHeight(), (whole->pixelHeight() + reduce - 1) / reduce) << name << " / " << reduce;
      // The scale passed in is that of the whole image, so it is divided as well: 2 reduced by 4
      // gives 0.5.
      EXPECT_DOUBLE_EQ(r->scale(), 2.0 / reduce) << name << " / " << reduce;
    }
  }
  // A grey picture stays grey, whatever reduces it.
  EXPECT_EQ(Image::decodeReduced(files[0].second, 3)->pixel(12, 6), 0xff808080u);
  // The indices follow the table above, 0 for PNG and 1 for JPEG. Both probes hit the bottom right
  // pixel, made from a partial block (5 × 5 pixels here), which darkens if the average is divided
  // by a full block.
  EXPECT_NEAR(int(Image::decodeReduced(files[1].second, 8)->pixel(4, 2) & 0xff), 0x80, 3);
}

TEST(ImageReduce, ALargePngReducesRowByRowAndBadFilesFailAsWhole) {
  std::string error;
  ImageRef r = Image::decodeReduced(solidPngFile(4096, 4100, 0x336699ff), 16, 0, &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->pixelWidth(), 256);
  // 4100 / 16 = 256.25, so a last row is made from the 4 rows left over; the pixel checked next
  // lies in it.
  EXPECT_EQ(r->pixelHeight(), 257);
  EXPECT_EQ(r->pixel(255, 256), 0xff336699u);
  // The bad files fail reduced as they fail whole (a fault after the first
  // image, as a missing trailer, fails neither).
  for (const BadImage &c : badImages()) {
    // Compares only whether each decode gives an image, so the two may word their errors
    // differently.
    EXPECT_EQ(Image::decodeReduced(c.bytes, 4) == nullptr, Image::decode(c.bytes) == nullptr) << c.name;
    // Decoding one image stops before the missing trailer matters, whereas ImageSource::read
    // refuses that file. The std::string makes this a comparison of text, not of pointers.
    EXPECT_EQ(Image::decode(c.bytes) == nullptr, c.name != std::string("GIF without trailer")) << c.name;
  }
}

// Twelve frames of 3 × 2 that use every dispose and blend operation; 0, 6
// and 8 cover the canvas (6 replaces it, 8 puts it back after).
std::string mixedApng() {
  std::vector<ApngFrame> frames;
  // Two of the four colours are translucent, so drawing over and replacing give different pixels.
  const std::uint32_t colours[] = {0xff0000ff, 0x00ff0080, 0x0000ffff, 0xffff00c0};
  for (std::uint32_t i = 0; i < 12; ++i) {
    ApngFrame f;
    const bool whole = i == 0 || i == 6 || i == 8;
    // The frames that do not cover the canvas are single pixels that wander over it, by column i %
    // 3 and row i % 2.
    f.x = whole ? 0 : i % 3, f.y = whole ? 0 : i % 2;
    f.width = whole ? 3 : 1, f.height = whole ? 2 : 1;
    for (std::uint32_t p = 0; p < f.width * f.height; ++p) {
      for (int shift : {24, 16, 8, 0}) f.rgba.push_back(static_cast<std::uint8_t>(colours[(i + p) % 4] >> shift));
    }
    // Each frame has its own delay, so a mix-up shows: frame 4 has 5 hundredths, the 0.05 checked
    // by the test.
    f.delayNum = static_cast<int>(i + 1), f.delayDen = 100;
    // Dispose changes with every frame and blend after every third, so frames 0 to 5 already go
    // through all six pairs.
    f.dispose = static_cast<int>(i % 3), f.blend = static_cast<int>((i / 3) % 2);
    frames.push_back(std::move(f));
  }
  return apngFile(3, 2, frames, 2);
}

// The same for a GIF of 3 × 2: every disposal (none, keep, clear, put
// back), transparent pixels, a local colour table and an interlaced frame;
// frames 0, 6 and 8 cover the screen.
std::string mixedGif() {
  GifSpec spec;
  spec.width = 3, spec.height = 2;
  spec.palette = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
  spec.loopCount = 2;
  for (int i = 0; i < 12; ++i) {
    GifFrame f;
    const bool whole = i == 0 || i == 6 || i == 8;
    f.left = whole ? 0 : i % 3, f.top = whole ? 0 : i % 2;
    f.width = whole ? 3 : 1, f.height = whole ? 2 : 1;
    for (int p = 0; p < f.width * f.height; ++p) f.indices.push_back(std::uint8_t((i + p) % 4));
    f.delayCs = i + 1;
    f.disposal = i % 4;
    // This hits frames 1, 6 and 11. Frame 6 covers the screen, yet its indices run 2, 3, 0, 1, 2,
    // 3 with 3 transparent, so two pixels still show the canvas below and it cannot be taken as a
    // fresh start.
    if (i % 5 == 1) f.transparent = (i + 1) % 4; // the frame's second pixel, when it has one
    f.interlaced = i == 8;
    spec.frames.push_back(std::move(f));
  }
  return gifFile(spec);
}

TEST(AnimationFrames, AnyOrderGivesTheFramesTheWholeReadGives) {
  const std::pair<const char *, std::string> files[] = {{"APNG", mixedApng()}, {"GIF", mixedGif()}};
  for (const auto &[kind, bytes] : files) {
    SCOPED_TRACE(kind);
    std::optional<ImageSource> whole = ImageSource::read(bytes);
    ASSERT_TRUE(whole);
    // The scattered order jumps both ways and asks for frame 5 twice running, so a frame must come
    // out the same whether it is composed anew or the canvas already stands at it.
    std::vector<std::size_t> backwards, scattered = {7, 2, 11, 0, 5, 5, 9, 1, 3};
    // The test and decrement happen together, so i runs from 11 to 0 and the unsigned index never
    // wraps inside the loop.
    for (std::size_t i = 12; i-- > 0;) backwards.push_back(i);
    // Budgets for no canvas kept, three (one every fourth frame), and all.
    for (std::size_t budget : {std::size_t(0), std::size_t(3 * 3 * 2 * 4), std::size_t(1) << 20}) {
      for (const std::vector<std::size_t> *order : {&backwards, &scattered}) {
        std::string error;
        // Frames are decoded when asked for, long after this call, so the reader must share
        // ownership of the bytes; the pointer made here is otherwise their only owner.
        auto frames = AnimationFrames::open(std::make_shared<const std::string>(bytes), {}, &error, budget);
        ASSERT_TRUE(frames) << error;
        ASSERT_EQ(frames->count(), 12u);
        EXPECT_EQ(frames->loopCount(), 2);
        EXPECT_EQ(frames->delay(4), 0.05);
        EXPECT_EQ(frames->composed(), 0u) << "the open composes nothing";
        for (std::size_t i : *order) {
          ImageRef f = frames->frame(i, &error);
          ASSERT_TRUE(f) << i << ": " << error;
          // The full read composes front to back and serves as the reference for each order and
          // budget.
          EXPECT_EQ(row(f), row(whole->image(i))) << "frame " << i << ", budget " << budget;
        }
        // A canvas takes 3 · 2 · 4 = 24 bytes, so the budget of 72 allows at most three and the
        // budget of 0 none.
        EXPECT_LE(frames->keptCanvases() * 3 * 2 * 4, budget);
        EXPECT_FALSE(frames->frame(12, &error));
      }
    }
    // In order, every frame is composed once.
    auto frames = AnimationFrames::open(std::make_shared<const std::string>(bytes), {});
    for (std::size_t i = 0; i < 12; ++i) EXPECT_TRUE(frames->frame(i));
    EXPECT_EQ(frames->composed(), 12u);
  }
}

TEST(AnimationFrames, DamageIsToldAtOpenOrAtItsFrame) {
  for (const BadImage &c : badImages()) {
    // Damage to a GIF's image data shows at its frame, the rest at the open.
    if (std::string(c.name).rfind("APNG", 0) != 0 && std::string(c.name).rfind("GIF", 0) != 0) continue;
    std::string error;
    auto frames = AnimationFrames::open(std::make_shared<const std::string>(c.bytes), {}, &error);
    // rfind at position 0 is a starts-with test. Opening does not decode the LZW data, so this
    // fault appears when frame 0 is asked for; the code size case has another prefix and must fail
    // at the open.
    if (std::string(c.name).rfind("GIF LZW code past", 0) == 0) {
      ASSERT_TRUE(frames) << c.name << ": " << error;
      EXPECT_FALSE(frames->frame(0, &error)) << c.name;
    } else {
      EXPECT_FALSE(frames) << c.name;
    }
    // Whichever call failed last, the open or the frame, left its message in error.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  // A still PNG is a sound image but has no frame list to open.
  EXPECT_FALSE(AnimationFrames::open(std::make_shared<const std::string>(solidPngFile(2, 2, 0xff)), {}, &error));
  EXPECT_NE(error.find("not an animation"), std::string::npos) << error;
  // Frame 1's data does not inflate: frames 0 and 2 still come, 1 says why.
  ApngFrame f0{0, 0, 1, 1, rgba({0xff0000ff}), 1, 10, 0, 0}, over = f0;
  over.blend = 1; // drawn over frame 1, so it needs it
  // The sequence runs 0 to 4 over both chunk kinds. Frame 1's data is no zlib stream, but its
  // chunk is well formed, so the open, which decodes no pixels, accepts the file.
  std::string s = pngSignature() + pngHeader(1, 1) + pngChunk("acTL", bigEndian32(3) + bigEndian32(0)) + fcTL(0, f0) +
                  pngChunk("IDAT", pngImageData(1, 1, f0.rgba)) + fcTL(1, f0) + fdAT(2, "broken") + fcTL(3, over) +
                  fdAT(4, pngImageData(1, 1, rgba({0x0000ff80}))) + pngChunk("IEND", "");
  auto frames = AnimationFrames::open(std::make_shared<const std::string>(s), {}, &error);
  ASSERT_TRUE(frames) << error;
  EXPECT_TRUE(frames->frame(0));
  EXPECT_FALSE(frames->frame(1, &error));
  EXPECT_NE(error.find("libpng"), std::string::npos) << error;
  EXPECT_FALSE(frames->frame(2)) << "composed over a frame that did not read";
  // Asking for frame 0 again after two failures shows that a canvas left half-built by them is not
  // reused.
  EXPECT_TRUE(frames->frame(0)) << "the canvas starts over";
}

TEST(ImageReaders, LimitsRefuseBeforeDecoding) {
  std::vector<std::uint8_t> pixels(64 * 64 * 4, 0xff);
  ImageSource::Limits small;
  // 64 · 64 = 4096 pixels in one image, over this limit.
  small.maxPixels = 1000;
  std::string error;
  EXPECT_FALSE(ImageSource::read(pngFile(64, 64, pixels), small, &error));
  EXPECT_NE(error.find("larger than the limit"), std::string::npos) << error;
  // Back to the default limits, so that only the total set next can refuse the file.
  small = {};
  small.maxTotalPixels = 3;
  GifSpec gif = threeColours(2);
  // Each frame's 2 pixels are within the limit of 3; only the sum of 4 is over it.
  gif.frames = {gifFrame(0, 2, {0, 1}, 10), gifFrame(0, 2, {0, 1}, 10)};
  EXPECT_FALSE(ImageSource::read(gifFile(gif), small, &error));
  EXPECT_NE(error.find("together"), std::string::npos) << error;
  // A GIF's whole frame list is counted before its first frame is decoded:
  // first-frame data that would not decode is never reached.
  gif.frames[0].lzw = std::string{char(4 | (0 << 3) | (7 << 6)), char(7 >> 2)};
  gif.frames[0].codeSize = 2;
  EXPECT_FALSE(ImageSource::read(gifFile(gif), small, &error));
  EXPECT_NE(error.find("together"), std::string::npos) << error;
  // The same file under default limits gets as far as the decoder and reports the bad code, which
  // proves that the total was checked first above.
  EXPECT_FALSE(ImageSource::read(gifFile(gif), {}, &error));
  EXPECT_NE(error.find("past the end of the table"), std::string::npos) << error;
}

} // namespace
