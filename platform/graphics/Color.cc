/*
 * Reads a colour's components out and converts between colours and hex text, clamping on the way
 * out and refusing malformed text with nullopt on the way in.
 */
#include "platform/graphics/Color.h"

#include <cmath>
#include <cstdio>

namespace plat {

namespace {

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Components are multiplied by 255 and truncated, as stored texts expect.
int byteOf(double v) { return static_cast<int>(std::fmin(1, std::fmax(0, v)) * 255); }

} // namespace

void Color::getRGBA(double *red, double *green, double *blue, double *alpha) const {
  if (red) *red = r;
  if (green) *green = g;
  if (blue) *blue = b;
  if (alpha) *alpha = a;
}

std::string Color::hexText() const {
  // Six digits and the terminating zero fit, since byteOf keeps each component to 0 to 255. A
  // level of 0.5 is 127.5, cut to 127 and written "7f".
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", byteOf(r), byteOf(g), byteOf(b));
  return text;
}

std::optional<Color> Color::fromHexText(std::string_view text) {
  if (!text.empty() && text.front() == '#') {
    text.remove_prefix(1);
  } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  int digits[8];
  // Checked before the loop, so digits never overflows its 8 places.
  if (text.size() != 3 && text.size() != 6 && text.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    digits[i] = hexDigit(text[i]);
    if (digits[i] < 0) return std::nullopt;
  }
  // Alpha stays 1 unless eight digits replace it.
  double c[4] = {0, 0, 0, 1};
  if (text.size() == 3) {
    // Times 17 doubles a digit: "f80" gives 255, 136 and 0, as "ff8800" would.
    for (int i = 0; i < 3; ++i) c[i] = (digits[i] * 17) / 255.0;
  } else {
    for (std::size_t i = 0; i < text.size() / 2; ++i) c[i] = (digits[2 * i] * 16 + digits[2 * i + 1]) / 255.0;
  }
  return rgb(c[0], c[1], c[2], c[3]);
}

} // namespace plat
