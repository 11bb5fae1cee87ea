// An image to draw into a page: the image, or the file to read when there is
// none, and the target rectangle in page space (the zero rectangle is the
// whole page), fitted with its aspect and centred (fitMode 1) or filled.
#pragma once

#include <string>

#include "Porter/Shimkit/UIImage.h"
#include "platform/graphics/Geometry.h"

class LMImageMakeParam {
public:
  static constexpr long fitModeAspect = 1;

  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }
  // Empty for none.
  const std::string &path() const { return path_; }
  void setPath(std::string v) { path_ = std::move(v); }
  const plat::ImageRef &image() const { return image_; }
  void setImage(plat::ImageRef v) { image_ = std::move(v); }
  const plat::Rect &bounds() const { return bounds_; }
  void setBounds(const plat::Rect &v) { bounds_ = v; }
  long fitMode() const { return fitMode_; }
  void setFitMode(long v) { fitMode_ = v; }

private:
  int pageNo_ = 1;
  std::string path_;
  plat::ImageRef image_;
  plat::Rect bounds_;
  long fitMode_ = fitModeAspect;
};
