/*
 * Makes markup annotations from parameter records and remembers the style last used for each kind.
 * Fields such as text and ink hold one live default record per kind: param hands out copies,
 * annotationWithParam fills a record's gaps from the default and writes the record's own values
 * back, and modified copies the style of an edited annotation into it. A record becomes an
 * annotation only while its isCompletion flag is set; the attempt clears the flag, so another one
 * needs it set again.
 */
#include "Lib/Control/Markup/LMMarkupAnnotationMaker.h"

#include <cmath>
#include <utility>

#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/View/LMScrollView.h"
#include "Porter/Shimkit/UIDevice.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "platform/graphics/Color.h"

namespace {

std::shared_ptr<LMMarkupAnnotationParam> kindDefault(const std::string &type, double width,
                                                     std::optional<plat::Color> border) {
  auto p = std::make_shared<LMMarkupAnnotationParam>();
  p->setType(type);
  p->setOpacity(1.0);
  p->setBorderWidth(width);
  p->setBorderColor(std::move(border));
  return p;
}

// All four numbers must be finite and no larger in size than the limit, which itself is allowed. A
// negative width or height fails, a zero one passes.
bool finiteFrame(const plat::Rect &r) {
  const double limit = LMMarkupAnnotationMaker::maxFrameCoordinate;
  for (double v : {r.origin.x, r.origin.y, r.size.width, r.size.height}) {
    if (!std::isfinite(v) || std::fabs(v) > limit) return false;
  }
  return r.size.width >= 0 && r.size.height >= 0;
}

} // namespace

// The author is read once here, so a later change of the device's name does not reach this maker.
LMMarkupAnnotationMaker::LMMarkupAnnotationMaker(const std::shared_ptr<LMDocumentPlayer> &player,
                                                 const std::shared_ptr<LMDocument> &doc)
    : docPlayer_(player), doc_(doc), myAuthor_(author()) {
  const plat::Color black = plat::Color::rgb(0, 0, 0, 1);
  // The width -1 is the unset mark that initParam looks for, so a Text record without a width
  // keeps -1 until the default learns a value.
  text = kindDefault("Text", -1, plat::Color::rgb(1, 0, 0));
  text->setName("Note");
  ink = kindDefault("Ink", 1.0, black);
  ink->setStrokeAdd(false);
  line = kindDefault("Line", 1.0, black);
  line->setHead("None");
  line->setTail("None");
  square = kindDefault("Square", 1.0, black);
  circle = kindDefault("Circle", 1.0, black);
  stamp = kindDefault("Stamp", 0.0, plat::Color::clear());
  freetext = kindDefault("FreeText", 1.0, black);
  // No colour also counts as unset in initParam, so a free text without a colour stays without one
  // until the default has learnt one.
  freetext->setTextColor(std::nullopt);
  freetext->setTextAlignment(0);
  freetext->setFontSize(12.0);
  highlight = kindDefault("Highlight", 1.0, plat::Color::rgb(1, 1, 0));
  strikeout = kindDefault("StrikeOut", 1.0, plat::Color::rgb(1, 0, 0));
  underline = kindDefault("Underline", 1.0, plat::Color::rgb(0, 0, 1));
  ploygon = kindDefault("Polygon", 1.0, black);
  ploygon->setPolygonCount(3);
  const plat::Color scrapColor = plat::Color::rgb(0.2, 181.0 / 255, 229.0 / 255, 1.0);
  scrap = kindDefault("Scrap", 3.0, scrapColor);
  scrap->setScrapPageImageOnly(false);
  scrap->setScrapPageImageScale(2.0);
  scrap->setBorderStyle(1);
  scrap->setLineDashPattern({10, 5});
  // The fill is the border's colour at an opacity of 68 / 255, about 0.27, so the page shows
  // through.
  scrap->setFillColor(scrapColor.withAlpha(68.0 / 255));
  scrap->setIsCompletion(false);
  measure = kindDefault("Measure", 1.0, black);
  measure->setHead("None");
  measure->setTail("None");
  measure->setFontSize(12.0);
  redact = kindDefault("Redact", 1.0, black);
}

std::string LMMarkupAnnotationMaker::author() { return UIDevice::currentDevice()->name(); }

// Returns the live default, not a copy, so whatever a caller sets on it carries over to later
// annotations of the kind. The match is case-sensitive, and an unknown kind gives null.
std::shared_ptr<LMMarkupAnnotationParam> LMMarkupAnnotationMaker::defaultParam(const std::string &kind) const {
  const std::pair<const char *, const std::shared_ptr<LMMarkupAnnotationParam> *> table[] = {
      {"Text", &text},           {"Ink", &ink},
      {"Line", &line},           {"Square", &square},
      {"Circle", &circle},       {"Stamp", &stamp},
      {"FreeText", &freetext},   {"Highlight", &highlight},
      {"Underline", &underline}, {"StrikeOut", &strikeout},
      {"Polygon", &ploygon},     {"Scrap", &scrap},
      {"Redact", &redact},       {"Measure", &measure},
  };
  for (const auto &[name, field] : table) {
    if (kind == name) return *field;
  }
  return nullptr;
}

std::shared_ptr<LMMarkupAnnotationParam> LMMarkupAnnotationMaker::param(const std::string &kind) {
  std::shared_ptr<LMMarkupAnnotationParam> d = defaultParam(kind);
  if (!d) {
    // An unknown kind still gets a record, with only its type set here; annotationWithParam
    // refuses it once it is marked as finished.
    auto p = std::make_shared<LMMarkupAnnotationParam>();
    p->setType(kind);
    return p;
  }
  // The contents are reset on the default itself before the copy, so text held there from earlier
  // does not travel into a new scrap.
  if (d == scrap) d->setContents(std::string());
  return d->copy();
}

// Each value flows one way: an unset one in p is filled from d, a set one overwrites d. Unset is
// -1 for opacity, border width and font size, no value for colours, empty for strings and 4 for
// the text alignment. If p has border width 3 and d has 1, d becomes 3, and the next record that
// arrives with -1 gets 3.
void LMMarkupAnnotationMaker::initParam(LMMarkupAnnotationParam &p, LMMarkupAnnotationParam &d) {
  if (p.opacity() == -1) p.setOpacity(d.opacity());
  else d.setOpacity(p.opacity());
  if (p.borderWidth() == -1) p.setBorderWidth(d.borderWidth());
  else d.setBorderWidth(p.borderWidth());
  if (p.fontSize() == -1) p.setFontSize(d.fontSize());
  else d.setFontSize(p.fontSize());
  if (!p.borderColor()) p.setBorderColor(d.borderColor());
  else d.setBorderColor(p.borderColor());
  if (!p.fillColor()) p.setFillColor(d.fillColor());
  else d.setFillColor(p.fillColor());
  if (!p.textColor()) p.setTextColor(d.textColor());
  else d.setTextColor(p.textColor());
  if (p.head().empty()) p.setHead(d.head());
  else d.setHead(p.head());
  if (p.tail().empty()) p.setTail(d.tail());
  else d.setTail(p.tail());
  if (p.name().empty()) p.setName(d.name());
  else d.setName(p.name());
  if (p.textAlignment() == 4) p.setTextAlignment(d.textAlignment());
  else d.setTextAlignment(p.textAlignment());
  // A count of 1 or 2 makes no polygon: it takes the default's.
  if (p.polygonCount() == 1 || p.polygonCount() == 2) p.setPolygonCount(d.polygonCount());
  else d.setPolygonCount(p.polygonCount());
}

std::shared_ptr<LMAnnotation>
LMMarkupAnnotationMaker::annotationWithParam(const std::shared_ptr<LMMarkupAnnotationParam> &p) {
  if (!p) return nullptr;
  // Page 0 stands for the scroll view's current page; without a scroll view the number stays 0.
  if (p->pageNo() == 0) {
    std::shared_ptr<LMDocumentPlayer> player = docPlayer();
    std::shared_ptr<LMScrollView> s = player ? player->scrollView() : nullptr;
    p->setPageNo(s ? s->currentPageNo() : 0);
  }
  // An eraser makes no annotation. It leaves before it gets an nm or touches a default, but its
  // page number has been filled in by now.
  if (p->kind() == LMAnnotKind::Eraser) {
    p->setIsCompletion(false);
    return nullptr;
  }
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<LMPage> page = d ? d->page(p->pageNo()) : nullptr;
  if (!p->nm() || p->nm()->empty()) p->setNm(plat::text::uuid());
  if (p->author().empty()) p->setAuthor(myAuthor_);
  p->setSubject(p->type());
  std::shared_ptr<LMMarkupAnnotationParam> kind = defaultParam(p->type());
  // A finished record that cannot be made is refused before it teaches
  // the kind's default anything.
  if (p->isCompletion() && !kind) {
    p->setIsCompletion(false);
    // The type comes from the caller's record and can be of any length, so the message takes at
    // most 64 bytes of it.
    plat::log::printf(plat::LogLevel::Warning, "LMMarkupAnnotationMaker: no markup of kind \"%.64s\"",
                      p->type().c_str());
    return nullptr;
  }
  if (p->isCompletion() && !finiteFrame(p->frame())) {
    p->setIsCompletion(false);
    plat::log::printf(plat::LogLevel::Warning, "LMMarkupAnnotationMaker: the frame of a %s is no rectangle of a page",
                      p->type().c_str());
    return nullptr;
  }
  // Unfinished records are merged too: they get their gaps filled and teach the default, although
  // no annotation comes of them. The default can be null here only for an unfinished record of an
  // unknown kind.
  if (kind) initParam(*p, *kind);
  if (!p->isCompletion()) return nullptr;
  // Cleared before the page is tested, so a missing page uses up the flag just as a success does.
  p->setIsCompletion(false);
  if (!page) {
    plat::log::printf(plat::LogLevel::Warning, "LMMarkupAnnotationMaker: no page %d", p->pageNo());
    return nullptr;
  }
  return page->addMarkupAnnotation(p);
}

// Copies from the annotation to the default, the opposite of filling a record. Opacity and border
// colour are taken in every case, the rest only where the annotation says it supports them, so the
// default keeps its own value otherwise. fontSizeAble decides for text colour and alignment as
// well as for the size.
void LMMarkupAnnotationMaker::updateParam(const LMAnnotation &a, LMMarkupAnnotationParam &d) {
  if (d.opacity() != a.opacity()) d.setOpacity(a.opacity());
  if (a.borderWidthAble() && d.borderWidth() != a.borderWidth()) d.setBorderWidth(a.borderWidth());
  if (d.borderColor() != a.borderColor()) d.setBorderColor(a.borderColor());
  if (a.nameAble() && d.name() != a.name()) d.setName(a.name());
  if (a.fillColorAble()) {
    const plat::Color fill = a.getFillColor();
    if (d.fillColor() != fill) d.setFillColor(fill);
  }
  if (a.headTailAble()) {
    if (d.head() != a.head()) d.setHead(a.head());
    if (d.tail() != a.tail()) d.setTail(a.tail());
  }
  if (a.fontSizeAble()) {
    if (d.textColor() != a.fontColor()) d.setTextColor(a.fontColor());
    if (d.textAlignment() != a.getQuadding()) d.setTextAlignment(a.getQuadding());
    if (d.fontSize() != a.fontSize()) d.setFontSize(a.fontSize());
  }
}

void LMMarkupAnnotationMaker::modified(const std::shared_ptr<LMAnnotation> &a) {
  if (!a) return;
  // A scrap's style is its own.
  if (a->kind() == LMAnnotKind::Scrap) return;
  // A type without a default has nothing to learn into and is passed over.
  if (std::shared_ptr<LMMarkupAnnotationParam> d = defaultParam(a->type())) updateParam(*a, *d);
}
