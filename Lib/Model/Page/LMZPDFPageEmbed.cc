// Pictures and files that annotations carry: a platform image becomes a PDF
// image stream (opaque ones as JPEG, others as RGB with a gray soft mask),
// a local file an embedded stream, and an annotation learns the size of the
// image it shows. Encoders are handed back open; the caller finishes or
// deletes them.
#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Page/LMZPDFPageInternal.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"

namespace {

// Images and files are pushed into engine streams through one pattern: create an encoder, put the
// data in pieces, delete the encoder if a put fails, and return its handle, with 0 meaning
// failure. An image with alpha takes two passes, the mask first, because the colour stream refers
// to the finished mask. Apart from that, setImageInfo reads in the other direction: it asks the
// engine which image or form an annotation shows and stores the reference and its pixel size on
// the annotation.
constexpr std::size_t fileChunk = 40960;

// The size of an image or form in pixels, truncated; 0 for anything that is
// not a positive finite size an int can hold.
int pixelSide(double v) {
  // 12.9 becomes 12 and 0.7 becomes 0. The bound of 1e9 lies below the largest int, so the cast
  // cannot overflow.
  const double t = std::trunc(v);
  if (!std::isfinite(t) || t < 1 || t > 1e9) return 0;
  return static_cast<int>(t);
}

} // namespace

int LMZPDFPage::handleImageColorKey(const plat::ImageRef &image, const std::optional<plat::Color> &colorKey) {
  if (isClosing() || !parse || !image) return 0;
  const int width = image->pixelWidth(), height = image->pixelHeight();
  if (width < 1 || height < 1) return 0;
  int key[3] = {};
  if (colorKey) {
    const plat::Color rgb = *colorKey;
    key[0] = lmzpdf::componentByte(rgb.red()), key[1] = lmzpdf::componentByte(rgb.green()),
    key[2] = lmzpdf::componentByte(rgb.blue());
  }
  // A null pointer tells the engine there is no key, which differs from a key of black (0, 0, 0).
  int *keyArg = colorKey ? key : nullptr;

  if (image->isOpaque()) {
    std::optional<std::string> jpeg = image->jpegData(1.0);
    // PutData takes its length as an int, so a larger JPEG is refused instead of having its length
    // cut.
    if (!jpeg || jpeg->empty() || jpeg->size() > static_cast<std::size_t>(INT_MAX)) return 0;
    const int handle = parse->StreamEncoder_CreateImageStream(width, height, 24, 1, keyArg, nullptr, 0, 0, 0);
    if (handle < 1) return 0;
    if (parse->StreamEncoder_PutData(handle, reinterpret_cast<unsigned char *>(jpeg->data()),
                                     static_cast<int>(jpeg->size())) <= 0) {
      parse->StreamEncoder_Delete(handle);
      return 0;
    }
    return handle;
  }

  // Four bytes a pixel: red, green, blue, alpha, colour premultiplied.
  const std::vector<std::uint8_t> pixels = image->copyPixels(plat::PixelLayout::RgbaPremultiplied);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // The row pointers below are computed without further checks, so a copy that came back empty or
  // short must stop here.
  if (pixels.size() < rowBytes * static_cast<std::size_t>(height)) return 0;
  auto keyed = [&](const std::uint8_t *px) {
    return colorKey && px[0] == key[0] && px[1] == key[1] && px[2] == key[2];
  };

  const int mask = parse->StreamEncoder_CreateImageStream(width, height, 8, 0, nullptr, nullptr, 0, 0, 0);
  if (mask < 1) return 0;
  std::vector<unsigned char> maskRow(static_cast<std::size_t>(width));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t *row = pixels.data() + rowBytes * y;
    // A pixel of the key colour becomes fully transparent; others keep their own alpha.
    for (int x = 0; x < width; ++x) maskRow[x] = keyed(row + 4 * x) ? 0 : row[4 * x + 3];
    if (parse->StreamEncoder_PutData(mask, maskRow.data(), width) <= 0) {
      parse->StreamEncoder_Delete(mask);
      return 0;
    }
  }
  // The mask must be finished before the colour stream is created, because its number is an
  // argument there. From here on the mask encoder is no longer this method's to delete.
  const int sMask = parse->AppendAlphaImage(mask, 0);
  if (sMask < 1) return 0;

  const int color = parse->StreamEncoder_CreateImageStream(width, height, 24, 0, keyArg, nullptr, 0, sMask, 0);
  if (color < 1) return 0;
  // Starts white and is not reset between rows, so a transparent pixel takes the colour last
  // written in its column, or white if there was none.
  std::vector<unsigned char> rgbRow(static_cast<std::size_t>(width) * 3, 255);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t *row = pixels.data() + rowBytes * y;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t *px = row + 4 * x;
      const unsigned a = px[3];
      // A transparent pixel keeps what the row buffer held before.
      if (a == 0) continue;
      // The stored colour is divided by alpha again, since the mask carries the alpha separately:
      // 64 at alpha 128 gives 64 * 255 / 128 = 127. The cap covers a colour above its alpha, as
      // 130 at 128 would give 258.
      for (int c = 0; c < 3; ++c)
        rgbRow[3 * x + c] = a == 255 ? px[c] : static_cast<unsigned char>(std::min(255u, px[c] * 255u / a));
    }
    if (parse->StreamEncoder_PutData(color, rgbRow.data(), width * 3) <= 0) {
      parse->StreamEncoder_Delete(color);
      return 0;
    }
  }
  return color;
}

// Copies the file in pieces, so its size does not matter for memory. An empty file yields a valid
// handle with no data put into it.
int LMZPDFPage::handleFile(const std::string &path) {
  if (isClosing() || !parse || !plat::FileManager::exists(path) || plat::FileManager::isDirectory(path)) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  const int handle = parse->StreamEncoder_Create(1, 0);
  if (handle < 1) return 0;
  std::vector<unsigned char> chunk(fileChunk);
  for (;;) {
    in.read(reinterpret_cast<char *>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    // The last read usually falls short and sets the stream's fail state, yet its bytes count. A
    // file of 100000 bytes arrives as 40960, 40960 and 18080; one of exactly 81920 needs a third
    // read that returns 0 and puts nothing.
    const std::streamsize got = in.gcount();
    if (got > 0 && parse->StreamEncoder_PutData(handle, chunk.data(), static_cast<int>(got)) <= 0) {
      parse->StreamEncoder_Delete(handle);
      return 0;
    }
    if (static_cast<std::size_t>(got) < fileChunk) break;
  }
  // Tests bad and not fail, because the short read at the end of the file sets fail in the normal
  // case too.
  if (in.bad()) {
    parse->StreamEncoder_Delete(handle);
    return 0;
  }
  return handle;
}

void LMZPDFPage::setImageInfo(const std::shared_ptr<LMAnnotation> &annotation) {
  if (isClosing() || !parse || !annotation) return;
  const int index = annotation->index();
  const double zoom = doc()->sourceZoom();
  // Three sources are tried in order: the annotation's own image, the image of its "I" appearance,
  // then its appearance as a form. The first non-zero reference decides; if its size turns out
  // unusable, ref becomes 0 and the next source is not tried.
  int ref = parse->Annot_GetImageRefNo(index);
  int width = 0, height = 0;
  if (ref != 0) {
    width = parse->Annot_GetImageWidth(index);
    height = parse->Annot_GetImageHeight(index);
  } else if ((ref = parse->Annot_GetAppearanceImageRefNo(index, "I")) != 0) {
    int w = 0, h = 0, bpp = 0;
    double fw = 0, fh = 0;
    // The "I" reference may name an image or a form, so the image query comes first. Images have
    // their size in pixels, while a form's size is multiplied by the source zoom: 100.3 at zoom 2
    // gives 200.
    if (parse->Image_GetSize(ref, &w, &h, &bpp)) {
      width = w, height = h;
      if (width <= 0 || height <= 0) ref = 0;
    } else if (parse->XForm_GetSize(ref, &fw, &fh)) {
      width = pixelSide(fw * zoom), height = pixelSide(fh * zoom);
      if (width == 0 || height == 0) ref = 0;
    } else {
      ref = 0;
    }
  } else if ((ref = parse->Annot_GetAppearanceAsXForm(index)) != 0) {
    double fw = 0, fh = 0;
    if (parse->XForm_GetSize(ref, &fw, &fh)) {
      height = pixelSide(fh * zoom), width = pixelSide(fw * zoom);
      if (width == 0 || height == 0) ref = 0;
    } else {
      ref = 0;
    }
  }
  // Set even when it is 0, which clears an earlier reference; width and height then keep their
  // former values, so they mean something only beside a non-zero reference.
  annotation->setImageRef(ref);
  if (ref != 0) {
    annotation->setImageWidth(width);
    annotation->setImageHeight(height);
  }
  const LMAnnotKind kind = annotation->kind();
  if (ref == 0 && (kind == LMAnnotKind::Screen || kind == LMAnnotKind::RichMedia)) annotation->setBlinkImage(true);
}
