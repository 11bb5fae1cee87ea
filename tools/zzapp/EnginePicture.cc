/*
 * Renders one page through a renderer clone made for the call, into tightly packed RGB rows that
 * start out white.
 */
#include "EnginePicture.h"

#include "facade/DiDAZZezevo_lib.h"

zzapp::EnginePicture zzapp::renderEnginePage(DiDAZZezevo_lib &e, int page, double zoom, int withAnnots) {
  EnginePicture p;
  p.width = e.GetZoomedPageWidth(page, zoom);
  p.height = e.GetZoomedPageHeight(page, zoom);
  if (p.width <= 0 || p.height <= 0 || p.width > 20000 || p.height > 20000) return {};
  p.rgb.assign(static_cast<std::size_t>(p.width) * p.height * 3, 0xff);
  const int clone = e.MakeRendererClone(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0, -1, 16, 10);
  const int drawn =
      e.RenderPage(page, zoom, p.rgb.data(), p.width * 3, p.width, p.height, 0, 0, nullptr, nullptr, withAnnots, clone);
  // Removed before the result is looked at, so a failed drawing leaves no clone behind.
  e.RemoveRendererClone(clone);
  return drawn == 1 ? p : EnginePicture{};
}
