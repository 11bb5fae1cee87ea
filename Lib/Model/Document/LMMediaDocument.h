// Video and audio files as documents of one page: the file's asset (read
// once at open: duration, streams, tags, still frames) and a player for it.
// The video page shows the frame at 1 s, the audio page the first artwork
// the file carries; a running video hands out its newest frame.
//
// A file with neither a video nor an audio stream (or none that reads) does
// not open: code 9 and "openCompletion". The repeat count (1 after the
// open) is how many times play runs the media (0: without end); when the
// last pass ends the media is let go and the document counts as closed.
//
// Main thread only, as the player the document holds.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Lib/Model/Document/LMNonPDFDocument.h"

namespace plat {
class MediaAsset;
class MediaPlayer;
class VideoOutput;
} // namespace plat

class LMMediaDocument : public LMNonPDFDocument {
public:
  // openErrorCode of a file with nothing to play.
  static constexpr int openCodeNoMedia = 9;

  LMMediaDocument();
  ~LMMediaDocument() override;

  // open:password: with the path, whether opened or not; no data branch.
  void open() override;
  using LMNonPDFDocument::open;
  void open(const std::string &path, const std::string &password) override;
  // Media open only from a path: closes and opens nothing.
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  bool isOpened() const override;
  int getPageCount() override { return 1; }
  // The asset (nothing when closed).
  void *getPagePtr() const override;
  std::shared_ptr<plat::MediaAsset> asset() const;
  // One page model for every number, made at the first request.
  std::shared_ptr<LMPage> pageCachedOnly(int pageNo, bool cachedOnly) override;

  void play() override;
  void pause() override;
  bool isStop() override { return !isOpened(); }
  bool isPause() override;
  // Passes played to their end since the open.
  int passesPlayed() const { return passes; }

  // With a path, its identifier; else title_artist_album of the tags; else
  // the bytes' digest or a new identifier.
  void updateDocID();
  // The end of the last pass.
  void playerItemDidReachEnd();

protected:
  virtual bool isVideo() const = 0;
  std::shared_ptr<LMPage> makePage(int) override { return nullptr; }
  void releaseSource() override;
  // The picture, by its pixel size, as a poster fitted into the size
  // (lmimagepage::posterImage).
  static plat::ImageRef fitted(const plat::ImageRef &picture, plat::Size size);

  std::shared_ptr<plat::MediaPlayer> player;
  std::shared_ptr<plat::VideoOutput> videoOutput;

private:
  mutable std::mutex parts; // guards item and page_
  std::shared_ptr<plat::MediaAsset> item;
  std::shared_ptr<LMPage> page_;
  int passes = 0;
};

class LMVideoDocument : public LMMediaDocument {
public:
  // The newest frame the player showed, when it was not yet taken.
  plat::ImageRef getImage(double hostTime) override;
  // The frame at 1 s fitted into the size.
  plat::ImageRef getPosterImage(plat::Size size) override;
  // The frame at 1 s of an asset (null when none comes).
  static plat::ImageRef frameAtOneSecond(const std::shared_ptr<plat::MediaAsset> &asset);

protected:
  bool isVideo() const override { return true; }
};

class LMAudioDocument : public LMMediaDocument {
public:
  // The artwork fitted into the size.
  plat::ImageRef getPosterImage(plat::Size size) override;
  // The first artwork tag in the ID3 or iTunes key space, decoded; the first
  // such tag decides, even when it does not decode.
  static plat::ImageRef artwork(const std::shared_ptr<plat::MediaAsset> &asset);

protected:
  bool isVideo() const override { return false; }
};
