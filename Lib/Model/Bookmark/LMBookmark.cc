/*
 * Dates a new bookmark, gives it a random palette colour, and passes itself or null to its page's
 * setBookmark. Without a live page, update and remove do nothing.
 */
#include "Lib/Model/Bookmark/LMBookmark.h"

#include <random>

#include "Lib/Model/Page/LMPage.h"

const plat::Color &LMBookmark::paletteColor(int i) {
  static const plat::Color colors[paletteSize] = {
      plat::Color::rgb(1, 0, 0), plat::Color::rgb(0, 1, 0), plat::Color::rgb(1, 0.5, 0),   plat::Color::gray(0.5),
      plat::Color::rgb(1, 1, 0), plat::Color::rgb(0, 0, 1), plat::Color::rgb(0.5, 0, 0.5), plat::Color::gray(1),
  };
  // Wraps an index of either sign: 9 gives 1 (green), and -1 gives -1 + 8 = 7 (white).
  return colors[((i % paletteSize) + paletteSize) % paletteSize];
}

LMBookmark::LMBookmark() : date_(plat::Date::now()) {
  // One generator a thread, so drawing a colour needs no lock.
  thread_local std::minstd_rand generator(std::random_device{}());
  color_ = paletteColor(static_cast<int>(generator() % paletteSize));
}

void LMBookmark::update() {
  // shared_from_this throws std::bad_weak_ptr unless a std::shared_ptr owns the bookmark.
  if (std::shared_ptr<LMPage> p = page()) p->setBookmark(shared_from_this());
}

void LMBookmark::remove() {
  if (std::shared_ptr<LMPage> p = page()) p->setBookmark(nullptr);
}

double LMBookmark::redColor() const {
  double r = 0;
  color_.getRGBA(&r, nullptr, nullptr, nullptr);
  return r;
}

double LMBookmark::greenColor() const {
  double g = 0;
  color_.getRGBA(nullptr, &g, nullptr, nullptr);
  return g;
}

double LMBookmark::blueColor() const {
  double b = 0;
  color_.getRGBA(nullptr, nullptr, &b, nullptr);
  return b;
}
