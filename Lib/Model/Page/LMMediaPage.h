// The one page of a video or audio document: its picture is the frame at
// 1 s (video) or the first artwork (audio). Bounds are the picture's size
// (a video's in pixels, as stored; an artwork's in points), zero while there
// is none and then tried again at every request. The page holds the asset
// weakly: once the document lets it go, the page shows nothing.
#pragma once

#include <memory>

#include "Lib/Model/Page/LMPage.h"
#include "platform/base/ThreadSafety.h"

namespace plat {
class MediaAsset;
}

class LMMediaPage : public LMPage {
public:
  LMMediaPage(const std::shared_ptr<LMDocument> &doc, int pageNo, const std::shared_ptr<plat::MediaAsset> &asset);

  plat::Rect getBounds() override;
  void setBounds(plat::Rect rect) override;
  plat::ImageRef getPageImage() override;
  // The picture fitted into the request's maxSize (scaled up as well).
  std::shared_ptr<LMImage> getThumbnailImage(const std::shared_ptr<LMImage> &request) override;
  std::vector<std::shared_ptr<LMAnnotation>> getAnnotations() override;
  bool clearMemory() override { return false; }
  std::shared_ptr<plat::MediaAsset> asset() const { return page.lock(); }

protected:
  virtual plat::ImageRef picture() = 0;
  virtual plat::Size pictureSize(const plat::ImageRef &image) const = 0;

private:
  std::weak_ptr<plat::MediaAsset> page;
  plat::Mutex boundsLock;
  plat::Rect bounds PLAT_GUARDED_BY(boundsLock);
};

class LMVideoPage : public LMMediaPage {
public:
  using LMMediaPage::LMMediaPage;

protected:
  plat::ImageRef picture() override;
  plat::Size pictureSize(const plat::ImageRef &image) const override;
};

class LMAudioPage : public LMMediaPage {
public:
  using LMMediaPage::LMMediaPage;

protected:
  plat::ImageRef picture() override;
  plat::Size pictureSize(const plat::ImageRef &image) const override;
};
