/*
 * Opens a media file as an asset plus a player, and tracks how many passes have been played. open
 * loads the asset into item, builds the player and hooks its callbacks; play turns the repeat
 * count into player loops, and the end callback drops player and item, which makes isOpened false.
 * The video and audio subclasses differ in isVideo, which chooses the page type and whether a
 * video output is attached, and in where their poster comes from. The parts mutex covers item and
 * page_ only, while the player, the output and the pass count are used without it.
 */
#include "Lib/Model/Document/LMMediaDocument.h"

#include <algorithm>

#include "Lib/Model/Page/LMImagePageDraw.h"
#include "Lib/Model/Page/LMMediaPage.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Text.h"
#include "platform/graphics/Screen.h"
#include "platform/media/MediaAsset.h"
#include "platform/media/MediaKeys.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/VideoOutput.h"

LMMediaDocument::LMMediaDocument() { setSourceZoom(plat::Screen::main().backingScale()); }

LMMediaDocument::~LMMediaDocument() { releaseSource(); }

void LMMediaDocument::open() { open(path(), password()); }

void LMMediaDocument::open(const std::string &pathA, const std::string &) {
  close();
  if (pathA.empty()) return;
  std::string error;
  std::shared_ptr<plat::MediaAsset> asset = plat::MediaAsset::load(plat::MediaSource::fromURL(pathA), &error);
  // A failed load and a file with no playable stream end the same way: item stays unset, so the
  // document is not opened, and the notification still tells observers that the attempt is over.
  if (!asset || (!asset->hasVideo() && !asset->hasAudio())) {
    plat::log::warning("LMMediaDocument: nothing to play in " + pathA + (error.empty() ? "" : ": " + error));
    setOpenErrorCode(openCodeNoMedia);
    plat::NotificationCenter::defaultCenter().post(lmnote::kOpenCompletion, shared_from_this());
    return;
  }
  {
    std::lock_guard<std::mutex> hold(parts);
    item = asset;
  }
  passes = 0;
  // Clears the code that an earlier failed open may have left.
  setOpenErrorCode(std::nullopt);
  player = plat::MediaPlayer::create(asset->source());
  if (player) {
    // The document owns the player and the player owns these callbacks, so a strong pointer
    // captured here would form a cycle and neither would be freed. With the weak one, a callback
    // that comes after the document is gone does nothing.
    std::weak_ptr<LMDocument> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<LMMediaDocument>(weak.lock()); };
    player->onLoop = [self] {
      if (auto d = self()) ++d->passes;
    };
    player->onEnd = [self] {
      if (auto d = self()) d->playerItemDidReachEnd();
    };
    if (isVideo()) {
      videoOutput = plat::VideoOutput::create();
      player->addOutput(videoOutput);
    }
  }
  updateDocID();
  setDuration(asset->duration());
  setRepeatCount(1);
}

void LMMediaDocument::openWithDataPassword(const LMBytes &, const std::string &) { close(); }

bool LMMediaDocument::isOpened() const {
  std::lock_guard<std::mutex> hold(parts);
  return item != nullptr;
}

void *LMMediaDocument::getPagePtr() const {
  std::lock_guard<std::mutex> hold(parts);
  return item.get();
}

std::shared_ptr<plat::MediaAsset> LMMediaDocument::asset() const {
  std::lock_guard<std::mutex> hold(parts);
  return item;
}

// The page gets item directly, since asset() would lock the same non-recursive mutex again. The
// page number of the first request is the one the page keeps.
std::shared_ptr<LMPage> LMMediaDocument::pageCachedOnly(int pageNo, bool) {
  std::lock_guard<std::mutex> hold(parts);
  if (!page_) {
    auto self = shared_from_this();
    if (isVideo()) {
      page_ = std::make_shared<LMVideoPage>(self, pageNo, item);
    } else {
      page_ = std::make_shared<LMAudioPage>(self, pageNo, item);
    }
  }
  return page_;
}

void LMMediaDocument::play() {
  if (!player) return;
  // Each pass after the first is a loop of the player; 0 repeats without end.
  const long count = repeatCount();
  // A repeat count of 1 gives 0 loops and 3 gives 2. The cap of 1 << 30 is applied while the value
  // is still a long, so the cast to int cannot overflow.
  player->setNumberOfLoops(count <= 0 ? plat::MediaPlayer::loopForever : (int)std::min<long>(count - 1, 1 << 30));
  player->play();
}

void LMMediaDocument::pause() {
  if (player) player->pause();
}

bool LMMediaDocument::isPause() { return player && !player->isPlaying(); }

void LMMediaDocument::playerItemDidReachEnd() {
  // onLoop counts the passes that are followed by another, and this counts the last one: with a
  // repeat count of 3, two loops and one end make 3.
  ++passes;
  if (repeatCount() == 0) return;
  // The last pass: the media goes, and with it the opened state.
  player.reset();
  std::lock_guard<std::mutex> hold(parts);
  item.reset();
}

void LMMediaDocument::updateDocID() {
  if (!path().empty()) {
    setDocID(lm::docID(path()));
    return;
  }
  if (std::shared_ptr<plat::MediaAsset> a = asset()) {
    const char *keys[] = {plat::mediakeys::commonKeyTitle, plat::mediakeys::commonKeyArtist,
                          plat::mediakeys::commonKeyAlbumName};
    std::string values[3];
    bool any = false;
    for (int i = 0; i < 3; ++i) {
      std::vector<plat::MediaTag> tags = a->tagsWithCommonKey(keys[i]);
      // A missing tag keeps its place in the identifier: title "Song" and album "Live" without an
      // artist give "Song_(null)_Live".
      values[i] = tags.empty() ? "(null)" : tags.front().text;
      any = any || !tags.empty();
    }
    // With no tag at all the text would be the same for every untagged file, so the base class
    // chooses the identifier instead.
    if (any) {
      setDocID(lm::docID(values[0] + "_" + values[1] + "_" + values[2]));
      return;
    }
  }
  LMNonPDFDocument::updateDocID();
}

// Also called by the destructor, so it must work when nothing was opened; resetting empty pointers
// does no harm.
void LMMediaDocument::releaseSource() {
  player.reset();
  videoOutput.reset();
  std::lock_guard<std::mutex> hold(parts);
  page_.reset();
  item.reset();
}

plat::ImageRef LMMediaDocument::fitted(const plat::ImageRef &picture, plat::Size size) {
  if (!picture) return nullptr;
  // The pixel size is passed as the picture's own size, so the fit does not depend on the image's
  // scale.
  return lmimagepage::posterImage(picture, {(double)picture->pixelWidth(), (double)picture->pixelHeight()}, size);
}

//------------------------------------------------------------------------

plat::ImageRef LMVideoDocument::getImage(double) {
  // Null also means that no new frame has come since the last take, so a caller must not read it
  // as the end of the video.
  if (!videoOutput || !videoOutput->hasNewFrame()) return nullptr;
  return videoOutput->takeFrame();
}

plat::ImageRef LMVideoDocument::frameAtOneSecond(const std::shared_ptr<plat::MediaAsset> &asset) {
  if (!asset || !asset->hasVideo()) return nullptr;
  std::string error;
  plat::ImageRef frame = asset->frameAt(1.0, &error);
  if (!frame) plat::log::printf(plat::LogLevel::Debug, "LMVideoDocument: no frame at 1 s: %s", error.c_str());
  return frame;
}

plat::ImageRef LMVideoDocument::getPosterImage(plat::Size size) { return fitted(frameAtOneSecond(asset()), size); }

plat::ImageRef LMAudioDocument::artwork(const std::shared_ptr<plat::MediaAsset> &asset) {
  if (!asset) return nullptr;
  for (const plat::MediaTag &tag : asset->tagsWithCommonKey(plat::mediakeys::commonKeyArtwork)) {
    if (tag.keySpace != plat::mediakeys::keySpaceID3 && tag.keySpace != plat::mediakeys::keySpaceiTunes) continue;
    // A tag without bytes is passed over, so a later one can still supply the picture.
    if (tag.data.empty()) continue;
    return plat::Image::decode(tag.data, plat::Screen::main().backingScale());
  }
  return nullptr;
}

plat::ImageRef LMAudioDocument::getPosterImage(plat::Size size) { return fitted(artwork(asset()), size); }
