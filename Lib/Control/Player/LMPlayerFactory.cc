/*
 * Turns a path, a contents type or raw bytes into a media player in two steps: a series of string
 * tests picks a kind, then a table of makers builds it. The four entry points at the end differ in
 * which tests they run and which pointers they put in the Source; they meet in make, which runs
 * the maker and then sets the key, façade and auto player. The maker table is shared by the whole
 * process and is read and changed under makersLock. In the contents-type tests the order of the
 * rows matters, since later rows match on substrings.
 */
#include "Lib/Control/Player/LMPlayerFactory.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <mutex>

#include "Lib/Control/Player/LMAudioPlayer.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Control/Player/LMFrameAnimationPlayer.h"
#include "Lib/Control/Player/LMGIFPlayer.h"
#include "Lib/Control/Player/LMHTMLPlayer.h"
#include "Lib/Control/Player/LMSubtileAudioPlayer.h"
#include "Lib/Control/Player/LMVideoPlayer.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "platform/base/Text.h"

namespace {

// The text after the last dot, lower-cased, but a dot before the last slash belongs to a folder:
// "/a.b/Clip" has its dot at 2 and its last slash at 4, so the answer is empty, while
// "/a/Clip.PNG" gives "png".
std::string lowerExtension(const std::string &path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return plat::text::asciiLower(path.substr(dot + 1));
}

// Case-sensitive: "application/x-rar" matches "rar", but "application/x-RAR" does not until it is
// lowered.
bool typeHas(const std::string &s, const char *part) { return s.find(part) != std::string::npos; }

// Guards the table behind makers(). It is not recursive, so code holding it must not call setMaker
// or make.
std::mutex makersLock;
// Fills the table on the first call. The result is a reference to the table itself, so callers
// hold makersLock for as long as they use it or an iterator into it.
std::map<LMPlayerKind, LMPlayerFactory::Maker> &makers() {
  static std::map<LMPlayerKind, LMPlayerFactory::Maker> table = [] {
    std::map<LMPlayerKind, LMPlayerFactory::Maker> t;
    t[LMPlayerKind::Document] = [](const LMPlayerFactory::Source &s,
                                   const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      // Bytes are tested first, so a source with both ignores its path here. The shared copy stays
      // valid after the caller's own string is gone.
      if (s.bytes)
        return LMDocumentPlayer::initWithData(std::make_shared<const std::string>(*s.bytes),
                                              s.type ? *s.type : std::string(), root);
      if (s.path) return LMDocumentPlayer::initWithPath(*s.path, root);
      // With neither bytes nor path the player starts empty and without the façade, which make
      // sets afterwards.
      return std::make_shared<LMDocumentPlayer>();
    };
    // The source is not looked at: the player leaves here with the façade but no medium.
    t[LMPlayerKind::Audio] = [](const LMPlayerFactory::Source &,
                                const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      auto p = std::make_shared<LMAudioPlayer>();
      p->setRootPlayer(root);
      return p;
    };
    t[LMPlayerKind::FrameAnimation] = [](const LMPlayerFactory::Source &s,
                                         const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      // The path goes along with the bytes, as an empty string when there is none.
      if (s.bytes) return LMFrameAnimationPlayer::initWithData(*s.bytes, s.path ? *s.path : std::string(), root);
      if (s.path) return LMFrameAnimationPlayer::initWithPath(*s.path, root);
      return std::make_shared<LMFrameAnimationPlayer>();
    };
    t[LMPlayerKind::HTML] = [](const LMPlayerFactory::Source &s,
                               const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      if (s.bytes) return LMHTMLPlayer::initWithData(*s.bytes, s.path ? *s.path : std::string(), root);
      if (s.path) return LMHTMLPlayer::initWithPath(*s.path, root);
      return std::make_shared<LMHTMLPlayer>();
    };
    t[LMPlayerKind::SubtitleAudio] = [](const LMPlayerFactory::Source &,
                                        const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      auto p = std::make_shared<LMSubtileAudioPlayer>();
      p->setRootPlayer(root);
      return p;
    };
    t[LMPlayerKind::Video] = [](const LMPlayerFactory::Source &s,
                                const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      // Video is opened by path and bytes are not passed on; a delayed load, which has no path,
      // hands over an empty string.
      return LMVideoPlayer::initWithPath(s.path ? *s.path : std::string(), root);
    };
    t[LMPlayerKind::GIF] = [](const LMPlayerFactory::Source &s,
                              const std::shared_ptr<lumPDFPlayer> &root) -> std::shared_ptr<LMPlayer> {
      if (s.bytes) return LMGIFPlayer::initWithData(*s.bytes, s.path ? *s.path : std::string(), root);
      if (s.path) return LMGIFPlayer::initWithPath(*s.path, root);
      auto p = std::make_shared<LMGIFPlayer>();
      p->setRootPlayer(root);
      return p;
    };
    return t;
  }();
  return table;
}

// Table 1's and the png rows' choice between a still picture and an animation.
LMPlayerKind pngKind(const std::function<bool()> &animation) {
  // Without a test function the picture counts as still.
  return animation && animation() ? LMPlayerKind::GIF : LMPlayerKind::Document;
}

// Rows 1 to 4 of the contents-type tables (the first differs per table).
LMPlayerKind leadingRows(const std::string &t, bool slideshowIsFrames) {
  // These whole-string matches have to run before the callers' substring rows:
  // "application/vnd.didaz.zip-html" also contains "zip" and would otherwise end as a Document.
  // None tells the caller to go on with its own rows.
  if (t == "application/vnd.didaz.zip-animation") return LMPlayerKind::FrameAnimation;
  // With the flag off a slideshow falls through to None, and the caller's later rows make it a
  // Document.
  if (slideshowIsFrames && t == "application/vnd.didaz.zip-slideshow") return LMPlayerKind::FrameAnimation;
  if (t == "application/vnd.didaz.zip-html") return LMPlayerKind::HTML;
  return LMPlayerKind::None;
}

} // namespace

// With no default case, compilers that check enum switches can warn when a new kind lacks a name
// here.
const char *LMPlayerFactory::kindName(LMPlayerKind kind) {
  switch (kind) {
  case LMPlayerKind::Document: return "LMDocumentPlayer";
  case LMPlayerKind::GIF: return "LMGIFPlayer";
  case LMPlayerKind::Audio: return "LMAudioPlayer";
  case LMPlayerKind::SubtitleAudio: return "LMSubtileAudioPlayer";
  case LMPlayerKind::Video: return "LMVideoPlayer";
  case LMPlayerKind::FrameAnimation: return "LMFrameAnimationPlayer";
  case LMPlayerKind::HTML: return "LMHTMLPlayer";
  case LMPlayerKind::None: break;
  }
  return "none";
}

// The whole extension must match in lower case and without its dot: "ZIP" and ".zip" both answer
// false.
bool LMPlayerFactory::isCompressedDocument(const std::string &extension) {
  static const std::array<const char *, 11> kinds = {"zip",  "cbz", "rar", "cbr", "7z", "cb7",
                                                     "7zip", "tar", "cbt", "lzh", "lha"};
  return std::any_of(kinds.begin(), kinds.end(), [&](const char *k) { return extension == k; });
}

// Copies the bytes for the test, so asking costs memory in proportion to their length.
bool LMPlayerFactory::isAnimation(const std::string &path, const std::string *bytes) {
  return LMGIFDocument::isAnimationData(path, bytes ? std::make_shared<const std::string>(*bytes) : nullptr);
}

// The extension decides alone except for PNG: "a.PNG" becomes GIF when the animation test answers
// true and Document otherwise. A path without an extension passes the rows and gives None.
LMPlayerKind LMPlayerFactory::kindForPath(const std::string &path, const std::function<bool()> &animation) {
  const std::string ext = lowerExtension(path);
  if (ext == "pdf" || isCompressedDocument(ext) || ext == "jpg" || ext == "jpeg" || ext == "tif")
    return LMPlayerKind::Document;
  if (ext == "png") return pngKind(animation);
  if (ext == "gif" || ext == "apng") return LMPlayerKind::GIF;
  if (ext == "mp3") return LMPlayerKind::Audio;
  return LMPlayerKind::None;
}

LMPlayerKind LMPlayerFactory::kindForContentsType(const std::string &type, const std::function<bool()> &animation) {
  const std::string t = plat::text::asciiLower(type);
  // Slideshows count as frame animations in this table, so they must be caught before the "zip"
  // row below.
  if (LMPlayerKind k = leadingRows(t, true); k != LMPlayerKind::None) return k;
  if (t == "application/x-shockwave-flash") return LMPlayerKind::None;
  // Has to precede the "audio" row, whose text this one contains.
  if (typeHas(t, "subtitles_audio")) return LMPlayerKind::SubtitleAudio;
  // PNG and GIF need their own rows ahead of the general "image" test, which would make both a
  // Document.
  if (t == "image/png") return pngKind(animation);
  if (t == "image/gif") return LMPlayerKind::GIF;
  if (typeHas(t, "pdf") || typeHas(t, "zip") || typeHas(t, "7z") || typeHas(t, "rar") || typeHas(t, "image"))
    return LMPlayerKind::Document;
  if (typeHas(type, "video")) return LMPlayerKind::Video;
  if (typeHas(type, "audio")) return LMPlayerKind::Audio;
  return LMPlayerKind::None;
}

LMPlayerKind LMPlayerFactory::kindForDelayLoad(const std::string &type) {
  const std::string t = plat::text::asciiLower(type);
  if (LMPlayerKind k = leadingRows(t, false); k != LMPlayerKind::None) return k;
  if (t == "application/x-shockwave-flash") return LMPlayerKind::None;
  if (typeHas(t, "subtitles_audio")) return LMPlayerKind::SubtitleAudio;
  // There is no medium to examine yet, so a PNG goes to the GIF player without an animation test.
  if (t == "image/gif" || t == "image/png") return LMPlayerKind::GIF;
  if (typeHas(t, "pdf") || typeHas(t, "image") || t == "application/vnd.didaz.zip-slideshow" || typeHas(t, "zip") ||
      typeHas(t, "7z") || typeHas(t, "rar"))
    return LMPlayerKind::Document;
  if (typeHas(type, "video")) return LMPlayerKind::Video;
  if (typeHas(type, "audio")) return LMPlayerKind::Audio;
  return LMPlayerKind::None;
}

// There is no video row: "video/mp4" falls through to None. The built-in video maker takes no
// bytes either.
LMPlayerKind LMPlayerFactory::kindForData(const std::string &type, const std::function<bool()> &animation) {
  const std::string t = plat::text::asciiLower(type);
  if (LMPlayerKind k = leadingRows(t, false); k != LMPlayerKind::None) return k;
  if (t == "application/x-shockwave-flash") return LMPlayerKind::None;
  if (typeHas(t, "subtitles_audio")) return LMPlayerKind::SubtitleAudio;
  if (typeHas(t, "pdf")) return LMPlayerKind::Document;
  // Substring tests, where the other tables compare the whole type: "image/apng" contains "png"
  // and is tested for animation, while "image/gif" is a GIF at once. The row must stay above the
  // "image" one.
  if (typeHas(t, "gif") || typeHas(t, "png")) return typeHas(t, "png") ? pngKind(animation) : LMPlayerKind::GIF;
  if (typeHas(t, "image") || t == "application/vnd.didaz.zip-slideshow" || typeHas(t, "zip") || typeHas(t, "7z") ||
      typeHas(t, "rar"))
    return LMPlayerKind::Document;
  if (typeHas(type, "audio")) return LMPlayerKind::Audio;
  return LMPlayerKind::None;
}

// Affects players made from now on. An empty maker stays in the table and makes makeKind answer
// null for that kind.
void LMPlayerFactory::setMaker(LMPlayerKind kind, Maker maker) {
  std::lock_guard<std::mutex> hold(makersLock);
  makers()[kind] = std::move(maker);
}

// Answers null for None, for a kind without a maker and when the maker itself answers null. The
// source's pointers are borrowed for the call, so a maker that needs the strings later has to copy
// them.
std::shared_ptr<LMPlayer> LMPlayerFactory::make(LMPlayerKind kind, const Source &source, const std::string &key,
                                                const std::shared_ptr<LMPlayer> &root) {
  if (kind == LMPlayerKind::None) return nullptr;
  std::shared_ptr<lumPDFPlayer> facade = root ? root->rootPlayer() : nullptr;
  auto makeKind = [&](LMPlayerKind k) -> std::shared_ptr<LMPlayer> {
    Maker m;
    {
      // The maker is copied out and run after the lock is released, so one that calls make or
      // setMaker itself does not deadlock, and slow loading does not hold up other threads.
      std::lock_guard<std::mutex> hold(makersLock);
      auto it = makers().find(k);
      if (it != makers().end()) m = it->second;
    }
    return m ? m(source, facade) : nullptr;
  };
  std::shared_ptr<LMPlayer> p = makeKind(kind);
  // Type or extension is enough: "a.png" given as "image/jpeg" is chosen as a Document, yet gets
  // its second try as a GIF if the document maker answers null.
  const bool png = (source.type && typeHas(plat::text::asciiLower(*source.type), "png")) ||
                   (source.path && lowerExtension(*source.path) == "png");
  if (!p && kind == LMPlayerKind::Document && png) p = makeKind(LMPlayerKind::GIF);
  if (!p) return nullptr;
  // Loading done inside a maker runs before the key and the auto player are set. The façade is set
  // here too because the empty Document, frame animation and HTML players are made without it.
  p->setKey(key);
  p->setRootPlayer(facade);
  if (root) p->setAudioesAutoPlayer(root->audioesAutoPlayer());
  return p;
}

std::shared_ptr<LMPlayer> LMPlayerFactory::playerWithPath(const std::string &path, const std::string &key,
                                                          const std::shared_ptr<LMPlayer> &root) {
  LMPlayerKind k = kindForPath(path, [&] { return isAnimation(path, nullptr); });
  return make(k, Source{&path, nullptr, nullptr}, key, root);
}

std::shared_ptr<LMPlayer> LMPlayerFactory::playerWithPathContentsType(const std::string &path, const std::string &type,
                                                                      const std::string &key,
                                                                      const std::shared_ptr<LMPlayer> &root) {
  LMPlayerKind k = kindForContentsType(type, [&] { return isAnimation(path, nullptr); });
  return make(k, Source{&path, nullptr, &type}, key, root);
}

std::shared_ptr<LMPlayer> LMPlayerFactory::playerDelayLoadDataWithContentsType(const std::string &type,
                                                                               const std::string &key,
                                                                               const std::shared_ptr<LMPlayer> &root) {
  // Path and bytes are both null, so the built-in makers that look for them build an empty player.
  return make(kindForDelayLoad(type), Source{nullptr, nullptr, &type}, key, root);
}

std::shared_ptr<LMPlayer> LMPlayerFactory::playerWithData(const std::string &bytes, const std::string &path,
                                                          const std::string &type, const std::string &key,
                                                          const std::shared_ptr<LMPlayer> &root) {
  // The test is given the bytes, so a PNG is judged by the data in memory.
  LMPlayerKind k = kindForData(type, [&] { return isAnimation(path, &bytes); });
  return make(k, Source{&path, &bytes, &type}, key, root);
}
