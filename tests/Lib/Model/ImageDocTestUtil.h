// Helpers of the picture document tests: pictures of one colour (PNG, with
// or without a density; JPEG at a density), archives of them written by
// libarchive or by the RAR builder, and a headless platform at a chosen
// screen scale whose background work the test runs step by step.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ArchiveWriter.h"
#include "ImageFixtures.h"
#include "PlatformFixture.h"
#include "RarBuilder.h"
#include "TempDir.h"
#include "platform/base/Platform.h"
#include "platform/base/StepExecutor.h"
#include "platform/graphics/Screen.h"

namespace zztest {

// RGBA of one colour (0xRRGGBBAA).
inline std::vector<std::uint8_t> solidRgba(std::uint32_t w, std::uint32_t h, std::uint32_t rgba) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<std::uint8_t>(rgba >> 24);
    px[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
    px[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
    px[i + 3] = static_cast<std::uint8_t>(rgba);
  }
  return px;
}

// A PNG of one colour; no density unless pixels per metre are given.
inline std::string solidPng(std::uint32_t w, std::uint32_t h, std::uint32_t rgba = 0x336699ff,
                            std::optional<std::uint32_t> ppm = std::nullopt) {
  return pngFile(w, h, solidRgba(w, h, rgba), ppm);
}

// An 11,000 × 11,000 PNG of solidPng's colour (484 MB decoded, a few
// hundred kilobytes deflated), made once per process.
inline const std::string &solidPng11000() {
  static const std::string png = solidPngFile(11000, 11000, 0x336699ff);
  return png;
}

// A JPEG of one colour at a density in dots per inch.
inline std::string solidJpeg(int w, int h, int dpi) {
  std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3, 0x80);
  return jpegFile(w, h, rgb, 1, dpi);
}

inline ArchiveItem fileItem(std::string name, std::string data) {
  ArchiveItem item;
  item.name = std::move(name);
  item.data = std::move(data);
  return item;
}

// A RAR entry; a stated size replaces the true one in the headers.
inline RarEntry rarItem(std::string name, std::string data, bool encrypted = false,
                        std::optional<std::uint64_t> statedSize = std::nullopt, bool directory = false) {
  RarEntry e;
  e.name = std::move(name);
  e.data = std::move(data);
  e.encrypted = encrypted;
  e.statedSize = statedSize;
  e.directory = directory;
  return e;
}

inline std::string zipOf(const std::vector<std::pair<std::string, std::string>> &files,
                         ArchiveFormat format = ArchiveFormat::Zip) {
  std::vector<ArchiveItem> items;
  for (const auto &[name, data] : files) items.push_back(fileItem(name, data));
  return writeArchive(format, items);
}

// A headless platform (its background lane run by step) and a main screen
// of the scale.
class PictureDocTest : public ::testing::Test {
protected:
  explicit PictureDocTest() { plat::Screen::setMain({0, 0, 1280, 800}, 1); }
  ~PictureDocTest() override { plat::Screen::setMain({0, 0, 1280, 800}, 1); }
  static void setScale(double s) { plat::Screen::setMain({0, 0, 1280, 800}, s); }
  static std::size_t runBackground() { return plat::Platform::stepExecutor()->runAll(); }
  static std::size_t pendingBackground() { return plat::Platform::stepExecutor()->pending(); }
  PlatformFixture platform;
  TempDir temp;
};

} // namespace zztest
