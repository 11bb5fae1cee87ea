#include "Lib/Control/Decorator/LMLinkDecorator.h"

#include "Lib/Control/Player/LMPlayerManager.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Link/LMLink.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Player/LMPlayer.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/View/LMAnnotationView.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Opener.h"
#include "platform/layer/ShapeLayer.h"

namespace {

bool linkDecoratorActs(int type) {
  return (type >= LMLinkTypeGoTo && type <= LMLinkTypeNamed) || type == LMLinkTypeFileAttachment;
}

// A name from the document is logged at most this long.
constexpr std::size_t loggedNameLimit = 200;

} // namespace

LMLinkDecorator::LMLinkDecorator(const std::shared_ptr<LMAnnotation> &annotation, const std::shared_ptr<LMLink> &link,
                                 const std::shared_ptr<LMPlayer> &player, const std::shared_ptr<LMDocument> &doc)
    : LMDecorator(annotation, link, player, doc, LMDecoratorKind::Link) {
  buildUnderline();
}

void LMLinkDecorator::buildUnderline() {
  std::shared_ptr<LMLink> l = link();
  std::shared_ptr<LMDocument> d = doc();
  std::shared_ptr<LMAnnotation> a = annotation();
  std::shared_ptr<LMAnnotationView> v = view();
  if (!l || !linkDecoratorActs(l->type()) || !d || !a || !v) return;
  std::shared_ptr<LMPageConfig> c = d->getPageConfig();
  std::optional<UIColor> color = c ? c->linkHighlightColor() : std::nullopt;
  if (!color || a->imageRef() != 0) return;
  linkHighlightColor_ = color;
  if (!layer_) {
    layer_ = plat::ShapeLayer::create();
    layer_->setFrame(v->layer()->bounds());
    layer_->setLineCap(plat::LineCap::Round);
    layer_->setLineJoin(plat::LineJoin::Round);
    v->layer()->addSublayer(layer_);
  }
  // The layer is the view's own sublayer: the line lies along the bottom
  // edge of the view's bounds, with no shift by the view's place on the page.
  const plat::Rect b = v->bounds();
  path_ = plat::Path();
  path_.moveTo({b.minX(), b.maxY()});
  path_.lineTo({b.maxX(), b.maxY()});
  layer_->setStrokeColor(*linkHighlightColor_);
  const double zoom = d->sourceZoom() > 0 ? d->sourceZoom() : 1.0;
  layer_->setLineWidth(1.0 / zoom);
  layer_->setPath(path_);
}

void LMLinkDecorator::operation() { runLinkOperation(std::nullopt); }

std::shared_ptr<LMLink> LMLinkDecorator::takeHostLink() {
  std::shared_ptr<LMLink> l = std::move(hostLink_);
  hostLink_.reset();
  return l;
}

void LMLinkDecorator::goToPage(int pageNo) {
  std::shared_ptr<LMPlayer> p = parentPlayer();
  // Pages below 1 name nothing; the document player refuses pages past the
  // end.
  if (!p || pageNo < 1) return;
  p->gotoPageObjectCompletion(pageNo, nullptr);
}

void LMLinkDecorator::playTarget(const std::shared_ptr<LMLink> &l) {
  l->setScreenMode(1);
  std::shared_ptr<LMPlayer> found = LMPlayerManager::share()->playerWithLink(l, parentPlayer());
  setPlayer(found);
  if (found) {
    std::shared_ptr<LMAnnotation> a = l->annotation();
    found->setSuperview(LMAnnotationView::viewOf(a));
    found->load();
    found->playWithTouchPoint(plat::Point{});
    return;
  }
  if (l->type() == LMLinkTypeURI) {
    // The opener passes http, https, mailto and file URLs only.
    plat::Opener::open(l->destURI());
    return;
  }
  // A program or file named by the document is the host's to open, after
  // asking the user: the link goes with the tap's record.
  hostLink_ = l;
}

void LMLinkDecorator::named(const std::shared_ptr<LMLink> &l) {
  const std::string &name = l->destURI();
  const bool own = name.rfind("didaz_", 0) == 0;
  if (!own) {
    const int pageNo = l->destURItoDestPageNo();
    if (pageNo >= 1) {
      goToPage(pageNo);
      return;
    }
  }
  // Actions of the system's own, and any other name (Print, a page before
  // the first), are the document player's to carry out or ignore; none is
  // an address.
  std::shared_ptr<LMAnnotation> a = l->annotation();
  std::shared_ptr<LMPage> page = a ? a->page() : nullptr;
  std::shared_ptr<LMDocument> d = page ? page->doc() : doc();
  if (!d) return;
  plat::log::printf(plat::LogLevel::Info, "post name = %s", name.substr(0, loggedNameLimit).c_str());
  plat::NotificationCenter::defaultCenter().post(d->postName(lmnote::kDIDAZNamedAction), l);
}

void LMLinkDecorator::playWithTouchPoint(plat::Point p) {
  if (isPlaying()) return;
  hostLink_.reset();
  LMDecorator::playWithTouchPoint(p);
  std::shared_ptr<LMLink> l = link();
  switch (l ? l->type() : 0) {
  case LMLinkTypeGoTo: goToPage(l->getDestPageNo()); break;
  case LMLinkTypeGoToR:
    // Another document: the host decides whether and how to open it.
    hostLink_ = l;
    break;
  case LMLinkTypeLaunch:
  case LMLinkTypeURI:
  case LMLinkTypeFileAttachment: playTarget(l); break;
  case LMLinkTypeNamed: named(l); break;
  default: break;
  }
  setPlayState(LMPlayStateFinished);
}
