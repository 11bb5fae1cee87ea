// The attribute record from which markup annotations are made. So far it
// holds what a page scrap reads and writes: the strokes (in bounds space),
// the output file, whether only the page image is wanted and at what scale,
// and the results (the page image, or the text and images, and the
// stroke's box).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMImage;

class LMMarkupAnnotationParam {
public:
  using Stroke = std::vector<plat::Point>;

  const std::vector<Stroke> &paths() const { return paths_; }
  void setPaths(std::vector<Stroke> v) { paths_ = std::move(v); }
  const std::string &scrapPath() const { return scrapPath_; }
  void setScrapPath(std::string v) { scrapPath_ = std::move(v); }
  bool scrapPageImageOnly() const { return scrapPageImageOnly_; }
  void setScrapPageImageOnly(bool v) { scrapPageImageOnly_ = v; }
  double scrapPageImageScale() const { return scrapPageImageScale_; }
  void setScrapPageImageScale(double v) { scrapPageImageScale_ = v; }

  plat::ImageRef scrapPageImage() const { return scrapPageImage_; }
  void setScrapPageImage(plat::ImageRef v) { scrapPageImage_ = std::move(v); }
  const std::string &contents() const { return contents_; }
  void setContents(std::string v) { contents_ = std::move(v); }
  const std::vector<std::shared_ptr<LMImage>> &scrapImages() const { return scrapImages_; }
  void setScrapImages(std::vector<std::shared_ptr<LMImage>> v) { scrapImages_ = std::move(v); }
  plat::Rect scrapBounds() const { return scrapBounds_; }
  void setScrapBounds(plat::Rect v) { scrapBounds_ = v; }

private:
  std::vector<Stroke> paths_;
  std::string scrapPath_;
  bool scrapPageImageOnly_ = false;
  double scrapPageImageScale_ = 1.0;
  plat::ImageRef scrapPageImage_;
  std::string contents_;
  std::vector<std::shared_ptr<LMImage>> scrapImages_;
  plat::Rect scrapBounds_;
};
