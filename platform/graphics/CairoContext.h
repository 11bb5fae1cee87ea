// A GraphicsContext that draws through Cairo: onto an image surface
// (BitmapContext), a PDF surface (createPdf) or a window's surface (the GTK
// host). Device units are the surface's: pixels, or PDF points.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/GraphicsContext.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace plat {

class CairoContext : public GraphicsContext {
public:
  // Takes a reference to cr; deviceBounds is the surface's drawable area.
  // The surface stays the caller's: going away finishes only a document
  // the context made itself (createPdf).
  CairoContext(cairo_t *cr, const Rect &deviceBounds, const AffineTransform &base = {});
  ~CairoContext() override;

  // A one-page PDF of the given size in points, written when finished.
  static std::shared_ptr<CairoContext> createPdf(const std::string &path, Size pageSize, std::string *error = nullptr);
  // Ends the page and the document; false with a message when it could not be written.
  bool finish(std::string *error = nullptr);

  cairo_t *cairo() const { return cr; }

protected:
  void onSave() override;
  void onRestore() override;
  void onClip(const Path &path, FillRule rule) override;
  void onFill(const Path &path, FillRule rule) override;
  void onStroke(const Path &path) override;
  void onClear(const Rect &r) override;
  void onDrawImage(const Image &image, const Rect &r, ImageOrigin origin) override;
  void onDrawText(const TextLayout &layout, Point topLeft) override;

private:
  void usePath(const Path &path);
  void useState();
  cairo_t *cr;
  bool ownsDocument = false;
  bool finished = false;
};

} // namespace plat
