// The attribute record from which markup annotations are made. So far it
// holds what a new annotation copies of it (kind, frame, style, texts,
// geometry, carets, measure settings; -1 for opacity, border width and
// font size and 4 for the alignment mean "not given") and what a page
// scrap reads and writes: the strokes (in bounds space), the output file,
// whether only the page image is wanted and at what scale, and the results
// (the page image, or the text and images, and the stroke's box).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMAnnotationDelegate;
class LMImage;

class LMMarkupAnnotationParam {
public:
  using Stroke = std::vector<plat::Point>;

  //----- what a new annotation takes over
  const std::string &type() const { return type_; }
  void setType(std::string v) { type_ = std::move(v); }
  plat::Rect frame() const { return frame_; }
  void setFrame(plat::Rect v) { frame_ = v; }
  const std::optional<std::string> &nm() const { return nm_; }
  void setNm(std::optional<std::string> v) { nm_ = std::move(v); }
  const std::string &subject() const { return subject_; }
  void setSubject(std::string v) { subject_ = std::move(v); }
  const std::string &author() const { return author_; }
  void setAuthor(std::string v) { author_ = std::move(v); }
  double opacity() const { return opacity_; }
  void setOpacity(double v) { opacity_ = v; }
  const std::optional<plat::Color> &borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<plat::Color> v) { borderColor_ = std::move(v); }
  const std::optional<plat::Color> &fillColor() const { return fillColor_; }
  void setFillColor(std::optional<plat::Color> v) { fillColor_ = std::move(v); }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double v) { borderWidth_ = v; }
  double borderEffectIntensity() const { return borderEffectIntensity_; }
  void setBorderEffectIntensity(double v) { borderEffectIntensity_ = v; }
  int borderStyle() const { return borderStyle_; }
  void setBorderStyle(int v) { borderStyle_ = v; }
  const std::vector<double> &lineDashPattern() const { return lineDashPattern_; }
  void setLineDashPattern(std::vector<double> v) { lineDashPattern_ = std::move(v); }
  const std::string &name() const { return name_; }
  void setName(std::string v) { name_ = std::move(v); }
  const std::string &head() const { return head_; }
  void setHead(std::string v) { head_ = std::move(v); }
  const std::string &tail() const { return tail_; }
  void setTail(std::string v) { tail_ = std::move(v); }
  // The text-markup quadrilaterals as first found, as paths of points.
  const std::vector<Stroke> &pathsOrigin() const { return pathsOrigin_; }
  void setPathsOrigin(std::vector<Stroke> v) { pathsOrigin_ = std::move(v); }
  plat::ImageRef image() const { return image_; }
  void setImage(plat::ImageRef v) { image_ = std::move(v); }
  const std::optional<plat::Color> &textColor() const { return textColor_; }
  void setTextColor(std::optional<plat::Color> v) { textColor_ = std::move(v); }
  double fontSize() const { return fontSize_; }
  void setFontSize(double v) { fontSize_ = v; }
  // 0 left, 1 right, 2 centre.
  long textAlignment() const { return textAlignment_; }
  void setTextAlignment(long v) { textAlignment_ = v; }
  plat::Point startCaret() const { return startCaret_; }
  void setStartCaret(plat::Point v) { startCaret_ = v; }
  plat::Point endCaret() const { return endCaret_; }
  void setEndCaret(plat::Point v) { endCaret_ = v; }
  bool typeWriter() const { return typeWriter_; }
  void setTypeWriter(bool v) { typeWriter_ = v; }
  const std::map<std::string, plat::Value> &userProperties() const { return userProperties_; }
  void setUserProperties(std::map<std::string, plat::Value> v) { userProperties_ = std::move(v); }
  std::shared_ptr<LMAnnotationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnnotationDelegate> &v) { delegate_ = v; }
  bool toggleInitialStateClose() const { return toggleInitialStateClose_; }
  void setToggleInitialStateClose(bool v) { toggleInitialStateClose_ = v; }
  bool createHidden() const { return createHidden_; }
  void setCreateHidden(bool v) { createHidden_ = v; }
  bool isStandard() const { return isStandard_; }
  void setIsStandard(bool v) { isStandard_ = v; }
  double standardValue() const { return standardValue_; }
  void setStandardValue(double v) { standardValue_ = v; }
  const std::string &measureUnit() const { return measureUnit_; }
  void setMeasureUnit(std::string v) { measureUnit_ = std::move(v); }

  //----- scraps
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
  std::string type_;
  plat::Rect frame_;
  std::optional<std::string> nm_;
  std::string subject_, author_;
  double opacity_ = -1;
  std::optional<plat::Color> borderColor_, fillColor_;
  double borderWidth_ = -1;
  double borderEffectIntensity_ = 2;
  int borderStyle_ = 1;
  std::vector<double> lineDashPattern_;
  std::string name_, head_, tail_;
  std::vector<Stroke> pathsOrigin_;
  plat::ImageRef image_;
  std::optional<plat::Color> textColor_;
  double fontSize_ = -1;
  long textAlignment_ = 4;
  plat::Point startCaret_, endCaret_;
  bool typeWriter_ = false;
  std::map<std::string, plat::Value> userProperties_;
  std::weak_ptr<LMAnnotationDelegate> delegate_;
  bool toggleInitialStateClose_ = false;
  bool createHidden_ = false;
  bool isStandard_ = false;
  double standardValue_ = 0;
  std::string measureUnit_;
  std::vector<Stroke> paths_;
  std::string scrapPath_;
  bool scrapPageImageOnly_ = false;
  double scrapPageImageScale_ = 1.0;
  plat::ImageRef scrapPageImage_;
  std::string contents_;
  std::vector<std::shared_ptr<LMImage>> scrapImages_;
  plat::Rect scrapBounds_;
};
