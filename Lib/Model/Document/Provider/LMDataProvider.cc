/*
 * Serves the bytes of a local file under a mutex, gated by the state of the owning document. Reads
 * need an earlier open; each one takes a strong reference to the document, repeats the closing
 * test under the lock and seeks for itself, so it does not depend on where the last call left the
 * file position. A path set while a file is open changes which file is read only after close and
 * another open.
 */
#include "Lib/Model/Document/Provider/LMDataProvider.h"

#include <algorithm>
#include <cstdio>

#include "Lib/Model/Document/LMDocument.h"
#include "util/Error.h"
#include "util/GString.h"
#include "util/gfile.h"

namespace {

// The largest file a 32-bit offset addresses whole.
constexpr GFileOffset lmProviderMaxSize = 0xffffffffLL;

} // namespace

LMDataProvider::LMDataProvider(std::string path) : path_(std::move(path)) {}

LMDataProvider::~LMDataProvider() {
  if (file) std::fclose(file);
}

std::string LMDataProvider::path() const {
  std::lock_guard<std::mutex> hold(lock);
  return path_;
}

void LMDataProvider::setPath(std::string v) {
  std::lock_guard<std::mutex> hold(lock);
  path_ = std::move(v);
}

std::shared_ptr<LMDocument> LMDataProvider::doc() const {
  std::lock_guard<std::mutex> hold(lock);
  return doc_.lock();
}

void LMDataProvider::setDoc(const std::shared_ptr<LMDocument> &v) {
  std::lock_guard<std::mutex> hold(lock);
  doc_ = v;
}

bool LMDataProvider::closingLocked(const std::shared_ptr<LMDocument> &document) const {
  return !document || document->closing() || !file;
}

bool LMDataProvider::isClosing() const {
  // The document is held outside the lock: should this be the last
  // reference, the document's end (which closes this provider) runs after
  // the lock is released.
  std::shared_ptr<LMDocument> document = doc();
  std::lock_guard<std::mutex> hold(lock);
  return closingLocked(document);
}

void LMDataProvider::open() {
  std::string name;
  bool failed = false;
  {
    std::lock_guard<std::mutex> hold(lock);
    if (file) return;
    file = openFile(path_.c_str(), "rb");
    failed = !file;
    name = path_;
  }
  if (failed) {
    // Reported after the lock is released, so an error handler that calls back into this provider
    // does not block on its mutex.
    GString text(name.c_str());
    error(errIO, -1, "Couldn't open file '{0:t}'", &text);
  }
}

std::int32_t LMDataProvider::getBytesOffsetSize(unsigned char *buffer, std::uint32_t offset, std::int32_t count) {
  if (!buffer || count <= 0 || isClosing()) return 0;
  // Declared before the lock guard so that it is destroyed after it, and a last reference is never
  // dropped with the lock held.
  std::shared_ptr<LMDocument> document = doc();
  std::lock_guard<std::mutex> hold(lock);
  if (closingLocked(document)) return 0;
  if (gfseek(file, static_cast<GFileOffset>(offset), SEEK_SET) != 0) return 0;
  return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file));
}

std::uint32_t LMDataProvider::size() {
  if (isClosing()) return 0;
  GFileOffset end = 0;
  std::string name;
  std::shared_ptr<LMDocument> document = doc();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (closingLocked(document)) return 0;
    if (gfseek(file, 0, SEEK_END) != 0) return 0;
    end = std::max<GFileOffset>(gftell(file), 0);
    name = path_;
  }
  // Without this test the cast below would turn 4,294,967,296 bytes into 0 and 4,294,967,297 into
  // 1.
  if (end > lmProviderMaxSize) {
    GString text(name.c_str());
    error(errIO, -1, "File '{0:t}' is too large to be read through its provider", &text);
    return 0;
  }
  return static_cast<std::uint32_t>(end);
}

void LMDataProvider::close() {
  std::lock_guard<std::mutex> hold(lock);
  if (file) std::fclose(file);
  // The null pointer makes later reads answer 0 and keeps the destructor from closing the same
  // file twice.
  file = nullptr;
}
