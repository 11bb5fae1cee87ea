// The attribute record from which markup annotations are made: what a new
// annotation copies of it (kind, frame, style, texts, geometry, carets,
// link, toggle, media and measure settings), what the drawing tools read
// (polygon, ink and eraser settings) and what a page scrap reads and writes.
// -1 for opacity, border width and font size, 4 for the alignment and an
// empty text or absent colour mean "not given": the markup maker fills them
// from its default record of the kind.
//
// The record holds data only. copy() hands out a fresh record with the
// style fields of this one; data() and loadData() keep it as a keyed
// archive (only the fields a host needs to redo the markup; a decoded
// record starts from zeros, not from the defaults).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Lib/Model/Annotation/LMAnnotKind.h"
#include "Lib/Model/Annotation/LMAnnotationStyle.h"
#include "Lib/Model/Annotation/LMScreenMediaToggle.h"
#include "platform/base/KeyedArchive.h"
#include "platform/base/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

class LMAnnotation;
class LMAnnotationDelegate;
class LMImage;
namespace plat {
class View;
}

class LMMarkupAnnotationParam : public plat::Coding, public LMAnnotationStyleHolder, public LMScreenMediaToggleHolder {
public:
  using Stroke = std::vector<plat::Point>;

  // Opacity, border width and font size not given (-1), border effect
  // intensity 2.
  LMMarkupAnnotationParam();

  // A new record with this one's style, kind, names, carets and measure
  // settings; everything else at its default.
  std::shared_ptr<LMMarkupAnnotationParam> copy() const;
  // Takes over the other record's style fields.
  void setOther(const LMMarkupAnnotationParam &other);
  // A record describing the annotation; a record of defaults for null.
  static std::shared_ptr<LMMarkupAnnotationParam> create(const std::shared_ptr<LMAnnotation> &annotation);

  // The keyed archive of the record; nothing when archiving fails.
  std::optional<std::string> data() const;
  // The record decoded from an archive; null for empty data or data that
  // holds no record.
  static std::shared_ptr<LMMarkupAnnotationParam> loadData(std::string_view data, std::string *error = nullptr);
  std::string className() const override { return "LMMarkupAnnotationParam"; }
  // The record an archive entry describes (what loadData registers).
  static std::shared_ptr<LMMarkupAnnotationParam> decoded(const plat::Decoder &decoder);
  void encode(plat::Coder &coder) const override;

  // Underline, Highlight or StrikeOut.
  bool isCaretType() const;
  // Either caret away from the zero point.
  bool isValiedCaret() const;

  bool isCompletion() const { return isCompletion_; }
  void setIsCompletion(bool v) { isCompletion_ = v; }
  // 1-based; 0 for the current page.
  int pageNo() const { return pageNo_; }
  void setPageNo(int v) { pageNo_ = v; }

  //----- what a new annotation takes over
  // The kind's name as stored; kind() is that name parsed once.
  const std::string &type() const { return type_; }
  void setType(std::string v) {
    kind_ = lmAnnotKindOf(v);
    type_ = std::move(v);
  }
  LMAnnotKind kind() const { return kind_; }
  plat::Rect frame() const { return frame_; }
  void setFrame(plat::Rect v) { frame_ = v; }
  const std::optional<std::string> &nm() const { return nm_; }
  void setNm(std::optional<std::string> v) { nm_ = std::move(v); }
  const std::string &subject() const { return subject_; }
  void setSubject(std::string v) { subject_ = std::move(v); }
  const std::string &author() const { return author_; }
  void setAuthor(std::string v) { author_ = std::move(v); }
  // The style (opacity, colours, border, line ends, icon name, font size,
  // typewriter) comes with LMAnnotationStyleHolder.
  const std::string &heighlightMode() const { return heighlightMode_; }
  void setHeighlightMode(std::string v) { heighlightMode_ = std::move(v); }
  // The text-markup quadrilaterals as first found, as paths of points.
  const std::vector<Stroke> &pathsOrigin() const { return pathsOrigin_; }
  void setPathsOrigin(std::vector<Stroke> v) { pathsOrigin_ = std::move(v); }
  plat::ImageRef image() const { return image_; }
  void setImage(plat::ImageRef v) { image_ = std::move(v); }
  const std::optional<plat::Color> &textColor() const { return textColor_; }
  void setTextColor(std::optional<plat::Color> v) { textColor_ = std::move(v); }
  // 0 left, 1 right, 2 centre.
  long textAlignment() const { return textAlignment_; }
  void setTextAlignment(long v) { textAlignment_ = v; }
  plat::Point startCaret() const { return startCaret_; }
  void setStartCaret(plat::Point v) { startCaret_ = v; }
  plat::Point endCaret() const { return endCaret_; }
  void setEndCaret(plat::Point v) { endCaret_ = v; }
  const std::map<std::string, plat::Value> &userProperties() const { return userProperties_; }
  void setUserProperties(std::map<std::string, plat::Value> v) { userProperties_ = std::move(v); }
  int polygonCount() const { return polygonCount_; }
  void setPolygonCount(int v) { polygonCount_ = v; }
  bool polygonRight() const { return polygonRight_; }
  void setPolygonRight(bool v) { polygonRight_ = v; }
  std::shared_ptr<LMAnnotationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<LMAnnotationDelegate> &v) { delegate_ = v; }

  //----- link, toggle layer and media of the new annotation
  int linkAction() const { return linkAction_; }
  void setLinkAction(int v) { linkAction_ = v; }
  const std::string &linkOperator() const { return linkOperator_; }
  void setLinkOperator(std::string v) { linkOperator_ = std::move(v); }
  const std::string &linkParam() const { return linkParam_; }
  void setLinkParam(std::string v) { linkParam_ = std::move(v); }
  int linkTargetRefNo() const { return linkTargetRefNo_; }
  void setLinkTargetRefNo(int v) { linkTargetRefNo_ = v; }
  const std::string &toggleAction() const { return toggleAction_; }
  void setToggleAction(std::string v) { toggleAction_ = std::move(v); }
  int renditionRef() const { return screenMediaToggle_.media.renditionRef; }
  void setRenditionRef(int v) { screenMediaToggle_.media.renditionRef = v; }
  int mediaClipRef() const { return screenMediaToggle_.media.mediaClipRef; }
  void setMediaClipRef(int v) { screenMediaToggle_.media.mediaClipRef = v; }

  //----- ink and eraser tools
  bool strokeAdd() const { return strokeAdd_; }
  void setStrokeAdd(bool v) { strokeAdd_ = v; }
  // Kinds the eraser leaves alone when eraserUserProperties is empty.
  const std::vector<std::string> &fillterTypes() const { return fillterTypes_; }
  void setFillterTypes(std::vector<std::string> v) { fillterTypes_ = std::move(v); }
  const std::map<std::string, plat::Value> &eraserUserProperties() const { return eraserUserProperties_; }
  void setEraserUserProperties(std::map<std::string, plat::Value> v) { eraserUserProperties_ = std::move(v); }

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
  // In place: a drawing tool extends its live stroke without a copy.
  std::vector<Stroke> &mutablePaths() { return paths_; }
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
  std::shared_ptr<plat::View> scrapView() const { return scrapView_.lock(); }
  void setScrapView(const std::shared_ptr<plat::View> &v) { scrapView_ = v; }

private:
  struct Zeroed {};
  // Every field zero, false or empty: what decoding starts from.
  explicit LMMarkupAnnotationParam(Zeroed);
  void decode(const plat::Decoder &decoder);

  bool isCompletion_ = false;
  int pageNo_ = 0;
  std::string type_;
  LMAnnotKind kind_ = LMAnnotKind::Unknown;
  plat::Rect frame_;
  std::optional<std::string> nm_;
  std::string subject_, author_;
  std::string heighlightMode_;
  std::vector<Stroke> pathsOrigin_;
  plat::ImageRef image_;
  std::optional<plat::Color> textColor_;
  long textAlignment_ = 4;
  plat::Point startCaret_, endCaret_;
  std::map<std::string, plat::Value> userProperties_;
  std::weak_ptr<LMAnnotationDelegate> delegate_;
  int polygonCount_ = 0;
  bool polygonRight_ = false;
  int linkAction_ = 0;
  std::string linkOperator_, linkParam_;
  int linkTargetRefNo_ = 0;
  std::string toggleAction_;
  bool strokeAdd_ = false;
  std::vector<std::string> fillterTypes_;
  std::map<std::string, plat::Value> eraserUserProperties_;
  bool createHidden_ = false;
  bool isStandard_ = false;
  double standardValue_ = 0;
  std::string measureUnit_;
  std::vector<Stroke> paths_;
  std::string scrapPath_;
  bool scrapPageImageOnly_ = false;
  double scrapPageImageScale_ = 2.0;
  plat::ImageRef scrapPageImage_;
  std::string contents_;
  std::vector<std::shared_ptr<LMImage>> scrapImages_;
  plat::Rect scrapBounds_;
  std::weak_ptr<plat::View> scrapView_;
};
