// How the image pages find what they show, whichever document made them:
// an archive page asks for its entry, an image page for its picture (a
// file's path, encoded bytes or a decoded image).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "Lib/Model/Document/LMDocument.h"
#include "platform/graphics/Image.h"

class LMCompressDataEntry;

class LMArchiveEntrySource {
public:
  virtual ~LMArchiveEntrySource() = default;
  // The entry of page pageNo; null outside the entries or once closed.
  virtual std::shared_ptr<LMCompressDataEntry> pageEntry(int pageNo) = 0;
  // The document is open and not closing: its pages may read entries.
  virtual bool servesPages() = 0;
};

// A frame its document decodes when asked (an animation's frames are not
// held): its size in pixels is known without decoding.
struct LMImageFrame {
  std::function<plat::ImageRef()> load;
  int pixelWidth = 0, pixelHeight = 0;
  double scale = 1; // pixels per point
};

// A picture to show: none, a path, encoded bytes, a decoded image or a
// frame decoded when asked.
using LMImageObject = std::variant<std::monostate, std::string, LMBytes, plat::ImageRef, LMImageFrame>;

class LMImageObjectSource {
public:
  virtual ~LMImageObjectSource() = default;
  virtual LMImageObject imageObject(int pageNo) = 0;
  virtual bool servesPages() = 0;
};
