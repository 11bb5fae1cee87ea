/*
 * Turns what a link stores into something a view or player can use: a page number, an annotation,
 * a cache file, a path or a URL. Questions about the PDF go from the link through its weakly held
 * annotation to the page and on to the document, and a break in that chain gives a stored or empty
 * answer. Paths are tried against a few allowed folders after symbolic links are resolved. Cache
 * files are shared between links through a process-wide count by path, which the path setter and
 * the destructor keep up to date.
 */
#include "Lib/Model/Link/LMLink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMDocument.h"
#include "Lib/Model/Page/LMPage.h"
#include "platform/base/Bundle.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"

namespace fs = std::filesystem;

namespace {

// Cache files by path, with the number of live links naming each.
std::mutex cacheUsersLock;
// The caller must hold cacheUsersLock, also while it uses the returned reference or an iterator
// into it.
std::map<std::string, int> &cacheUsers() {
  static std::map<std::string, int> users;
  return users;
}

void retainCacheFile(const std::string &path) {
  if (path.empty()) return;
  std::lock_guard<std::mutex> g(cacheUsersLock);
  ++cacheUsers()[path];
}

// Deletes the file when the last user lets it go.
void releaseCacheFile(const std::string &path) {
  if (path.empty()) return;
  {
    std::lock_guard<std::mutex> g(cacheUsersLock);
    auto it = cacheUsers().find(path);
    // With two links on a file, the first release brings the count from 2 to 1 and returns; the
    // second brings it to 0, erases the entry and goes on to delete the file. A path with no entry
    // is deleted too.
    if (it != cacheUsers().end() && --it->second > 0) return;
    if (it != cacheUsers().end()) cacheUsers().erase(it);
  }
  plat::FileManager::remove(path);
}

bool hasHttpScheme(const std::string &text) {
  auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = text.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return scheme == "http" || scheme == "https";
}

std::string lastPathComponent(const std::string &path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // "media/intro.mp4/" has lost its last slash by now and gives "intro.mp4". A lone "/" gives an
  // empty name, which isPlainName refuses.
  auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// A name that stays one file name inside a folder.
bool isPlainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The folder, made absolute and with its links resolved.
std::optional<fs::path> canonicalFolder(const std::optional<std::string> &folder) {
  if (!folder || folder->empty()) return std::nullopt;
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet, so a folder still to be
  // created is no error.
  fs::path p = fs::weakly_canonical(fs::path(*folder), ec);
  if (ec) return std::nullopt;
  return p;
}

bool isInside(const fs::path &file, const fs::path &folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue; // a trailing separator
    // Whole components are compared, not characters: "/docs2/a.mp4" is not inside "/docs", though
    // the text begins the same.
    if (f == file.end() || *f != *d) return false;
  }
  return f != file.end();
}

// An absolute path, or one that climbs with "..".
bool leavesFolder(const std::string &path) {
  if (path.empty()) return false;
  if (path.front() == '/' || path.front() == '~') return true;
  // Only a component that is exactly ".." counts: "a..b.mp4" stays, while "media/../a.mp4" is
  // refused even though it would end up back in the folder.
  for (const auto &part : fs::path(path))
    if (part == "..") return true;
  return false;
}

// The destination as it stands, unless it would lead outside the folders a
// link may reach: then nothing.
std::string handedOn(const std::string &destURI) {
  if (!leavesFolder(destURI)) return destURI;
  plat::log::printf(plat::LogLevel::Info, "link target outside the document's folders: %s", destURI.c_str());
  return {};
}

} // namespace

// Gives up this link's place in the count; a link that never named a cache file has an empty path,
// and nothing happens.
LMLink::~LMLink() { releaseCacheFile(cacheDataFilePath_); }

int LMLink::liveCacheFileUsers(const std::string &path) {
  std::lock_guard<std::mutex> g(cacheUsersLock);
  // find rather than the index operator, so that asking about an unknown path adds no entry with a
  // count of 0.
  auto it = cacheUsers().find(path);
  return it == cacheUsers().end() ? 0 : it->second;
}

void LMLink::setCacheDataFilePath(std::string v) {
  // A link counts once for the path it names, so setting the same path again must not touch the
  // count.
  if (v == cacheDataFilePath_) return;
  retainCacheFile(v);
  releaseCacheFile(cacheDataFilePath_);
  cacheDataFilePath_ = std::move(v);
}

//----- destination

int LMLink::getDestPageNo() {
  if (destPageNo_ > 0) return destPageNo_;
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  if (!p) return destPageNo_;
  // An unresolved page is stored as 0, which the test above does not take as cached, so the next
  // call asks the page again.
  destPageNo_ = p->getDestPageNumberWithLink(weak_from_this().lock()).value_or(0);
  return destPageNo_;
}

int LMLink::destURItoDestPageNo() {
  if (destPageNo_ > 0) return destPageNo_;
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  if (!p) return destPageNo_;
  // Stored in the same field as getDestPageNo uses: once either of them finds a page above 0, both
  // return it.
  destPageNo_ = p->destURItoDestPageNo(weak_from_this().lock()).value_or(0);
  return destPageNo_;
}

std::shared_ptr<LMAnnotation> LMLink::destAnnotation() const {
  auto a = annotation();
  const int refNo = destRefNo_ >= 1 ? destRefNo_ : screenRefNo_;
  if (refNo < 1) return a;
  auto p = a ? a->page() : nullptr;
  return p ? p->getAnnotationWithRefNo(refNo) : nullptr;
}

//----- embedded data

std::optional<std::string> LMLink::embedData() const {
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  if (!p) return std::nullopt;
  // The method is const, so weak_from_this gives a pointer to a const link; the cast removes that
  // for the page's call.
  return p->dataForLink(std::const_pointer_cast<LMLink>(weak_from_this().lock()));
}

bool LMLink::isData() const { return !isVideo() && fileSize_ > 0 && fileSize_ < 10240; }

std::string LMLink::cacheFileName() const {
  std::string last = lastPathComponent(destURI_);
  if (!isPlainName(last)) last = "data";
  // Clip 0 is every clip without an object of its own: the annotation's
  // number keeps their files apart.
  if (mediaClipRefNo_ == 0) {
    auto a = annotation();
    return "0-" + std::to_string(a ? a->refNo() : 0) + "-" + last;
  }
  // Clip 12 with "media/intro.mp4" gives "12-intro.mp4"; with clip 0 on annotation 34 it is
  // "0-34-intro.mp4". Links of one document with the same clip and file name therefore share a
  // file.
  return std::to_string(mediaClipRefNo_) + "-" + last;
}

std::string LMLink::dataPath() {
  if (!cacheDataFilePath_.empty()) return cacheDataFilePath_;
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  auto d = p ? p->doc() : nullptr;
  auto folder = d ? d->pathLinkCache() : std::nullopt;
  if (!folder || folder->empty()) return {};
  // Going through the setter makes this link a user of the file before anything is written. The
  // path is then fixed: a later change of destURI does not rename it.
  setCacheDataFilePath((fs::path(*folder) / cacheFileName()).string());
  return cacheDataFilePath_;
}

std::string LMLink::embedDataPath() {
  const std::string path = dataPath();
  if (path.empty()) return path;
  if (plat::FileManager::exists(path)) return path;
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  if (!p) return path;
  auto self = weak_from_this().lock();
  // Asks the file system anew on each call, since the file changes between the calls; a missing
  // file counts as 0 bytes.
  auto size = [&] {
    auto attrs = plat::FileManager::attributes(path);
    return attrs ? attrs->size : 0;
  };
  p->saveDataForLinkPath(self, path);
  if (size() == 0) {
    p->saveDataForLinkPath(self, path);
    if (size() == 0) plat::FileManager::remove(path);
  }
  // The path comes back even when nothing could be written, so a caller has to check that the file
  // is there.
  return path;
}

//----- targets

std::optional<std::string> LMLink::existingInside(const std::string &path) const {
  if (path.empty()) return std::nullopt;
  std::error_code ec;
  // Resolved before the folder test, so a symbolic link inside an allowed folder that points
  // outside it is judged by where it leads.
  fs::path file = fs::weakly_canonical(fs::path(path), ec);
  if (ec || !fs::is_regular_file(file, ec)) return std::nullopt;
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  auto d = p ? p->doc() : nullptr;
  // Without a document the first two entries are empty and only the download folder can match.
  std::vector<std::optional<fs::path>> roots = {
      canonicalFolder(d ? d->openedDir() : std::nullopt),
      canonicalFolder(d ? d->pathLinkCache() : std::nullopt),
      canonicalFolder(LMHTTPConfig::defaultConfig()->downloadDir()),
  };
  // The path is returned as it was given, not in its resolved form.
  for (const auto &root : roots)
    if (root && isInside(file, *root)) return path;
  return std::nullopt;
}

std::string LMLink::absolutePath() {
  // Small embedded data gets no file here: the caller receives the destination text and can take
  // the bytes from embedData. Larger data and videos are written to the cache file.
  if (isEmbeded_) return isData() ? handedOn(destURI_) : embedDataPath();
  if (hasHttpScheme(destURI_)) return destURI_;
  // The name as the file stores it first, then its decomposed form (the
  // form file names take on some systems).
  std::vector<std::string> forms = {destURI_};
  const std::string decomposed = plat::text::nfd(destURI_);
  if (decomposed != destURI_) forms.push_back(decomposed);
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  auto d = p ? p->doc() : nullptr;
  const auto openedDir = d ? d->openedDir() : std::nullopt;
  const std::string download = LMHTTPConfig::defaultConfig()->downloadDir();
  for (const auto &name : forms) {
    // The name is first tried as it stands, which lets an absolute path through when it already
    // lies in an allowed folder.
    if (auto hit = existingInside(name)) return *hit;
    if (openedDir && !openedDir->empty()) {
      if (auto hit = existingInside((fs::path(*openedDir) / name).string())) return *hit;
    }
  }
  // Only after the full name has failed in every form is its last part tried: "clips/a.mp4" is now
  // looked for as "a.mp4" beside the document, then in the download folder.
  for (const auto &name : forms) {
    const std::string last = lastPathComponent(name);
    if (!isPlainName(last)) continue;
    if (openedDir && !openedDir->empty()) {
      if (auto hit = existingInside((fs::path(*openedDir) / last).string())) return *hit;
    }
    if (!download.empty()) {
      if (auto hit = existingInside((fs::path(download) / last).string())) return *hit;
    }
  }
  // Nothing was found: "missing.mp4" is returned unchanged, while "../missing.mp4" becomes empty.
  return handedOn(destURI_);
}

std::optional<std::string> LMLink::absoluteURL() {
  if (hasHttpScheme(destURI_)) return destURI_;
  if (isData()) return std::nullopt;
  const std::string path = absolutePath();
  // absolutePath may return text with no file behind it, so the file is checked again before a URL
  // is made.
  if (!existingInside(path)) return std::nullopt;
  std::error_code ec;
  return "file://" + plat::text::percentEncode(fs::absolute(fs::path(path), ec).string(), "/-_.~");
}

std::string LMLink::key() const {
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  auto d = p ? p->doc() : nullptr;
  // Without a document the part before the dash is empty: clip 12 gives "-12".
  return (d ? d->docID() : std::string()) + "-" + std::to_string(mediaClipRefNo_);
}

bool LMLink::isFirstAudioOnPage() const {
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  // Compares addresses, so another link with the same content does not count, and a page without
  // audio gives false.
  return p && p->firstAudioLink().get() == this;
}

//----- content predicates

bool LMLink::isVideo() const { return contentType_.find("video") != std::string::npos; }
bool LMLink::isAudio() const { return contentType_.find("audio") != std::string::npos; }
bool LMLink::isAnimation() const {
  return contentType_ == "application/vnd.didaz.zip-slideshow" ||
         contentType_ == "application/vnd.didaz.zip-animation" || contentType_ == "image/gif" ||
         contentType_.find("image") != std::string::npos;
}
bool LMLink::hasSubtitles() const {
  std::lock_guard<std::mutex> g(listLock);
  return !subtitles_.empty();
}

bool LMLink::hasRenditionController() const {
  auto a = annotation();
  auto p = a ? a->page() : nullptr;
  auto d = p ? p->doc() : nullptr;
  auto c = d ? d->getPageConfig() : nullptr;
  // The configuration can only turn the controller on; when it does not force it, the link's own
  // flag decides.
  if (c && c->forceShowMediaController()) return true;
  return hasRenditionController_;
}

//----- link parameter and operator

std::string LMLink::getLinkParam() {
  if (type_ == LMLinkTypeURI) return destURI_;
  if (type_ == LMLinkTypeGoTo) return std::to_string(getDestPageNo());
  return {};
}

bool LMLink::setLinkParam(const std::string &param) {
  if (type_ == LMLinkTypeURI) {
    if (param == destURI_) return false;
    destURI_ = param;
    return true;
  }
  if (type_ == LMLinkTypeGoTo) {
    // strtol reads the leading number: "12" and "12 b" both give 12, and text without one gives 0.
    const int page = static_cast<int>(std::strtol(param.c_str(), nullptr, 10));
    // The destination is resolved before the comparison. For a link that leads to page 5, "5"
    // changes nothing and returns false, while "7" replaces the cached page.
    if (page == getDestPageNo()) return false;
    destPageNo_ = page;
    return true;
  }
  return false;
}

std::string LMLink::getLinkOperator() const {
  if (type_ == LMLinkTypeGoTo || type_ == LMLinkTypeURI) return plat::Bundle::main().localizedString("Goto");
  return {};
}

bool LMLink::setLinkOperator(const std::string &) { return false; }

int LMLink::getLinkTargetRefNo() const {
  switch (type_) {
  case LMLinkTypeRendition: return screenRefNo_;
  // Falls through to the next case. The choice of field here must match setLinkTargetRefNo, or a
  // number that was set would not be read back.
  case LMLinkTypeRichMediaExecute:
  case LMLinkTypeHide: return destRefNo_;
  default: return 0;
  }
}

bool LMLink::setLinkTargetRefNo(int refNo) {
  // Points at the field the type uses, so that the comparison and the store below are written once
  // for both fields.
  int *target = nullptr;
  switch (type_) {
  case LMLinkTypeRendition: target = &screenRefNo_; break;
  case LMLinkTypeRichMediaExecute:
  case LMLinkTypeHide: target = &destRefNo_; break;
  default: return false;
  }
  if (*target == refNo) return false;
  *target = refNo;
  return true;
}

//----- guarded lists

std::vector<std::shared_ptr<LMSubtitle>> LMLink::subtitles() const {
  std::lock_guard<std::mutex> g(listLock);
  return subtitles_;
}
// Selected and highlighted subtitles are held weakly, so they become null if this list was the
// last owner of the old ones.
void LMLink::setSubtitles(std::vector<std::shared_ptr<LMSubtitle>> v) {
  std::lock_guard<std::mutex> g(listLock);
  subtitles_ = std::move(v);
}
std::vector<std::shared_ptr<LMForm>> LMLink::targetFields() const {
  std::lock_guard<std::mutex> g(listLock);
  std::vector<std::shared_ptr<LMForm>> out;
  for (const std::weak_ptr<LMForm> &w : targetFields_) {
    // Fields that have died are left out of the result but stay in the stored list; the returned
    // pointers keep the others alive while the caller uses them.
    if (std::shared_ptr<LMForm> f = w.lock()) out.push_back(std::move(f));
  }
  return out;
}
void LMLink::setTargetFields(std::vector<std::shared_ptr<LMForm>> v) {
  std::lock_guard<std::mutex> g(listLock);
  // Turns the shared pointers into weak ones, so the link does not keep the fields alive.
  targetFields_.assign(v.begin(), v.end());
}
