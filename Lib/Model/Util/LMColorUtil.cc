/*
 * Answers RGB components of platform colours and compares colours across grey and RGB: each reader
 * asks getRGBA for its one component, and equality compares both sides after the same normalising
 * step.
 */
#include "Lib/Model/Util/LMColorUtil.h"

namespace lm {

namespace {

UIColor normalised(const UIColor &c) {
  if (c.space() != plat::Color::Space::Gray) return c;
  // Alpha is carried over, so greys that differ only in opacity stay unequal.
  return plat::Color::rgb(c.red(), c.red(), c.red(), c.alpha());
}

} // namespace

bool equals(const UIColor &a, const UIColor &b) { return normalised(a) == normalised(b); }

double redComponent(const UIColor &color) {
  double r = 0;
  color.getRGBA(&r, nullptr, nullptr, nullptr);
  return r;
}

double greenComponent(const UIColor &color) {
  double g = 0;
  color.getRGBA(nullptr, &g, nullptr, nullptr);
  return g;
}

double blueComponent(const UIColor &color) {
  double b = 0;
  color.getRGBA(nullptr, nullptr, &b, nullptr);
  return b;
}

double alphaComponent(const UIColor &color) {
  double a = 0;
  color.getRGBA(nullptr, nullptr, nullptr, &a);
  return a;
}

} // namespace lm
