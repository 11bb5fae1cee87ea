// Images and text moved between the platform and a PDF page outside the
// annotation properties: the image attached to an annotation read back as
// encoded data, an image drawn into the page's content, and a text box (the
// text layer of a recognised page) drawn into page 1.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Page/LMAnnotImageSize.h"
#include "Lib/Model/Page/LMAnnotPageLock.h"
#include "Lib/Model/Page/LMZPDFPage.h"
#include "Lib/Model/Param/LMImageMakeParam.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"

namespace {

// Pictures leave a page through getAppearance, which pulls the annotation's stream out of the
// engine with drain, lets the platform decode it and falls back to building an image from raw
// pixels and an optional mask. They enter through appendImage, which turns a platform image into
// an engine stream with handleImageColorKey, places it and draws it. Text enters as a form drawn
// by the text box method. Both drawing methods work on the page's engine object and, once they
// have drawn, reload the sub document and mark the document modified.
constexpr int streamPiece = 40960;
// An attached image beyond this is not read: no picture needs more.
constexpr std::uint64_t maxStreamBytes = plat::Image::maxPixels * 8;

// All bytes of a stream handle (none beyond the limit), the handle deleted.
std::optional<std::string> drain(DiDAZZezevo_lib *e, int handle) {
  std::string data;
  std::vector<unsigned char> piece(streamPiece);
  bool tooLarge = false;
  // Zero and negative counts both end the loop, so a read error looks like the end of the data and
  // the caller gets what came before it.
  for (int n; (n = e->Stream_GetData(handle, piece.data(), streamPiece)) > 0;) {
    // The limit is tested before the piece is appended, so the string never grows beyond
    // maxStreamBytes.
    if (data.size() + static_cast<std::size_t>(n) > maxStreamBytes) {
      tooLarge = true;
      break;
    }
    // The count is capped at the buffer's size, so a larger count from the engine cannot make
    // append read past the piece.
    data.append(reinterpret_cast<const char *>(piece.data()), static_cast<std::size_t>(std::min(n, streamPiece)));
  }
  // Reached on both ways out of the loop: the handle is used up here, and callers must not use or
  // delete it again.
  e->Stream_Delete(handle);
  if (tooLarge) return std::nullopt;
  return data;
}

// The alpha plane of a soft mask: 8-bit grey rows of mw bytes; none for
// any other depth or a stream shorter than its rows.
bool maskUsable(int mw, int mh, int bits, std::size_t length) {
  if (mw <= 0 || mh <= 0 || bits != 8) return false;
  // The product is taken in 64 bits: a mask of 50000 by 50000 needs 2,500,000,000 bytes, more than
  // an int holds.
  const std::uint64_t need = static_cast<std::uint64_t>(mw) * static_cast<std::uint64_t>(mh);
  return need <= length;
}

} // namespace

std::optional<std::string> LMZPDFPage::getAppearance(const std::shared_ptr<LMAnnotation> &a) {
  if (isClosing() || !parse || !a) return std::nullopt;
  // Taken before the annotation's index is read and held until the method returns, so the engine
  // calls that use the index run under it.
  LMAnnotPageLock lock = LMAnnotPageLock::nested(parse, pageNo());
  if (!lock.ok()) return std::nullopt;
  DiDAZZezevo_lib *e = parse;
  const int i = a->index();
  std::string filter = ToNSString(std::unique_ptr<GString>(e->Annot_GetImageStreamFilter(i))).value_or("");
  std::transform(filter.begin(), filter.end(), filter.begin(), [](unsigned char c) { return std::tolower(c); });
  // A JPEG stream ("DCTDecode") is already a complete picture file and is fetched undecoded, as is
  // one with no filter named. For another filter, such as "FlateDecode", the engine is asked to
  // decode. The name was lowered first so that case does not matter.
  const bool decoded = !filter.empty() && filter.find("dctdecode") == std::string::npos;
  const int h = e->Annot_GetImageStream(i, decoded ? 1 : 0);
  if (h == 0) return std::nullopt;
  std::optional<std::string> data = drain(e, h);
  if (!data || data->empty()) {
    plat::log::printf(plat::LogLevel::Warning, "image of annotation %d: no bytes read", a->refNo());
    return std::nullopt;
  }
  // Bytes that form a picture file end here as PNG. What the platform cannot decode is taken below
  // as bare pixel rows, with the size and depth asked from the engine.
  if (plat::ImageRef image = plat::Image::decode(*data)) return image->pngData();

  const int w = e->Annot_GetImageWidth(i), height = e->Annot_GetImageHeight(i), bpp = e->Annot_GetImageBPP(i);
  // The layout must fit the number of bytes actually read, since the pixel loops below index the
  // data by it without further checks.
  std::optional<LMRawImageLayout> layout = LMRawImageLayoutFor(w, height, bpp, data->size());
  if (!layout) {
    plat::log::printf(plat::LogLevel::Warning, "image of annotation %d: %d x %d at %d bits a pixel fits no %zu bytes",
                      a->refNo(), w, height, bpp, data->size());
    return std::nullopt;
  }
  const auto *pixels = reinterpret_cast<const std::uint8_t *>(data->data());
  const std::size_t rowBytes = static_cast<std::size_t>(layout->bytesPerRow);
  const int step = layout->bytesPerPixel;

  std::optional<std::string> mask;
  int mw = 0, mh = 0;
  // The mask is optional. One that is too large or unusable is dropped, and the picture then takes
  // the path without alpha at the end.
  if (const int m = e->Annot_GetImageMaskStream(i)) {
    mw = e->Annot_GetImageMaskWidth(i), mh = e->Annot_GetImageMaskHeight(i);
    const int bits = e->Annot_GetImageMaskBPP(i);
    mask = drain(e, m);
    if (mask && !maskUsable(mw, mh, bits, mask->size())) {
      plat::log::printf(plat::LogLevel::Warning, "mask of annotation %d: %d x %d at %d bits unusable, left out",
                        a->refNo(), mw, mh, bits);
      mask.reset();
    }
  }
  const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(height);
  if (mask) {
    // One alpha byte a pixel, the mask sampled at the pixel's place when
    // its size differs; colour as stored (not premultiplied).
    std::vector<std::uint8_t> rgba(count * 4);
    const auto *alpha = reinterpret_cast<const std::uint8_t *>(mask->data());
    for (int y = 0; y < height; ++y) {
      // Integer scaling picks the nearest lower mask row: with 100 image rows and 50 mask rows,
      // row 99 gives 99 * 50 / 100 = 49, the last one. As y stays below height, the result stays
      // below mh; columns work the same way.
      const std::size_t my =
          static_cast<std::size_t>(y) * static_cast<std::size_t>(mh) / static_cast<std::size_t>(height);
      for (int x = 0; x < w; ++x) {
        const std::size_t mx = static_cast<std::size_t>(x) * static_cast<std::size_t>(mw) / static_cast<std::size_t>(w);
        std::uint8_t *out = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        const std::uint8_t *in = pixels + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * step;
        out[0] = in[0], out[1] = in[1], out[2] = in[2];
        out[3] = alpha[my * static_cast<std::size_t>(mw) + mx];
      }
    }
    plat::ImageRef image =
        plat::Image::fromPixels(w, height, plat::PixelLayout::Rgba, rgba.data(), static_cast<std::size_t>(w) * 4);
    // PNG here because JPEG has no alpha channel; the picture without a mask is returned as JPEG
    // below.
    return image ? image->pngData() : std::nullopt;
  }
  std::vector<std::uint8_t> rgb(count * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t *in = pixels + static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) * step;
      std::uint8_t *out = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      out[0] = in[0], out[1] = in[1], out[2] = in[2];
    }
  }
  plat::ImageRef image =
      plat::Image::fromPixels(w, height, plat::PixelLayout::Rgb, rgb.data(), static_cast<std::size_t>(w) * 3);
  return image ? image->jpegData(1.0) : std::nullopt;
}

bool LMZPDFPage::appendImage(const std::shared_ptr<LMImageMakeParam> &r) {
  if (isClosing() || !parse || !r) return false;
  // An image set on the parameter takes precedence; the path is read only when there is none.
  plat::ImageRef image = r->image();
  if (!image && !r->path().empty()) image = shimkit::imageWithContentsOfFile(r->path());
  if (!image) {
    plat::log::printf(plat::LogLevel::Warning, "image for page %d: none to draw", pageNo());
    return false;
  }
  // Returns an image stream still open, or 0; AppendImage below takes it over for drawing.
  const int h = handleImageColorKey(image, std::nullopt);
  if (h == 0) {
    plat::log::printf(plat::LogLevel::Warning, "image for page %d: no image stream", pageNo());
    return false;
  }
  plat::Rect t = r->bounds();
  // Default bounds stand for the whole page: the page's bounds are converted to page space, where
  // y runs the other way, and standardized so that width and height are not negative. Bounds that
  // were given are used as they are.
  if (t == plat::Rect{}) t = documentRect(getBounds()).value_or(plat::Rect{}).standardized();
  plat::Rect placed = t;
  if (r->fitMode() == LMImageMakeParam::fitModeAspect) {
    const double scale = image->scale() > 0 ? image->scale() : 1;
    const double sw = image->pixelWidth() * scale, sh = image->pixelHeight() * scale;
    // The smaller ratio keeps the whole picture inside: 200 by 100 placed in 100 by 100 gives f =
    // min(0.5, 1) = 0.5, so 100 by 50, moved up by 25 to sit in the middle. In other fit modes the
    // picture fills the rectangle and may be stretched.
    const double f = std::min(t.size.width / sw, t.size.height / sh);
    const double fw = f * sw, fh = f * sh;
    placed = {t.origin.x + (t.size.width - fw) / 2, t.origin.y + (t.size.height - fh) / 2, fw, fh};
  }
  const int drawn =
      parse->AppendImage(h, pageNo(), placed.minX(), placed.minY(), placed.maxX(), placed.maxY(), nullptr, 0);
  if (drawn <= 0) {
    plat::log::printf(plat::LogLevel::Warning, "image for page %d: not drawn", pageNo());
    return false;
  }
  std::shared_ptr<LMZPDFDocument> d = document();
  d->forgetEngineActions();
  parse->Reload(1, 1);
  d->reloadSubDoc();
  d->setModify(true);
  // The page's thumbnail file shows it without the image: the next
  // thumbnail is drawn from the page again.
  if (std::optional<std::string> thumb = pathThumbnail()) {
    // The check and the removal share one hold of the lock, so other code that takes it cannot
    // write or read the file between the two.
    std::lock_guard<std::mutex> hold(d->thumbnailFileLock());
    if (plat::FileManager::exists(*thumb)) plat::FileManager::remove(*thumb);
  }
  return true;
}

bool LMZPDFPage::appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(const std::string &text, float width,
                                                                              float height, const std::string &fontName,
                                                                              float r, float g, float b, int x1, int y1,
                                                                              int x2, int y2) {
  if (isClosing() || !parse) return false;
  std::wstring wide;
  ToWideChar(text, wide);
  const int form = parse->CreateTextBoxXForm(wide.c_str(), r, g, b, width, height, fontName.c_str(), height, 0, 2);
  if (form <= 0) return false;
  // The target is page 1 whatever this page's number is, and the corners go to the engine as
  // given, with no conversion from bounds space.
  parse->AppendXForm(form, 1, x1, y1, x2, y2, nullptr, 0);
  std::shared_ptr<LMZPDFDocument> d = document();
  d->reloadSubDoc();
  d->setModify(true);
  return true;
}
