// The PDF document's attachments (the embedded files), through the main
// engine object's attachment and stream calls; each call takes the
// engine's document lock for its own duration. A replacement is stored
// before the old attachment goes, so a failure loses nothing; an
// extraction into a file lands whole or not at all.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/DateFormatter.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "util/GString.h"

namespace {

// Files are embedded and extracted in blocks of this size.
constexpr int copyBlock = 1024;

// The name crossing into the engine: as name-tree key and Unicode file
// name (wide) and as file name (UTF-8).
struct EngineName {
  std::wstring wide;
  std::string utf8;
  explicit EngineName(const std::string &name) : utf8(name) { ToWideChar(name, wide); }
  const wchar_t *w() const { return wide.c_str(); }
  const char *c() const { return utf8.c_str(); }
};

// The name as key and file names; then as key alone, since the key that
// allAttachments lists often differs from the file's own name.
int findByName(DiDAZZezevo_lib *engine, const std::string &name) {
  const EngineName n(name);
  const int found = engine->Attachment_Find(n.w(), n.c(), n.w());
  return found >= 0 ? found : engine->Attachment_Find(n.w(), nullptr, nullptr);
}

// The request's index, or for -1 the index of its name; -1 when none.
int attachmentIndexOf(DiDAZZezevo_lib *engine, const LMDocumentMakeParam &request) {
  if (request.index() != -1) return request.index();
  return request.name() ? findByName(engine, *request.name()) : -1;
}

std::optional<plat::Date> pdfDate(std::unique_ptr<GString> text) {
  std::optional<std::string> s = ToNSString(std::move(text));
  return s ? plat::parsePdfDate(*s) : std::nullopt;
}

std::string pdfDateText(std::optional<plat::Date> date) {
  return plat::formatPdfDate(date.value_or(plat::Date::now()), plat::TimeZone::local());
}

bool containsAny(const std::optional<std::string> &type, std::initializer_list<const char *> words) {
  if (!type) return true;
  for (const char *w : words)
    if (type->find(w) != std::string::npos) return true;
  return false;
}

// Reads the stream handle to its end into sink (false stops); the bytes
// read, or -1 when sink refused.
long long drainStream(DiDAZZezevo_lib *engine, int handle, const std::function<bool(const char *, int)> &sink) {
  unsigned char block[copyBlock];
  long long total = 0;
  for (;;) {
    const int got = engine->Stream_GetData(handle, block, copyBlock);
    if (got <= 0) return total;
    if (!sink(reinterpret_cast<const char *>(block), got)) return -1;
    total += got;
  }
}

// The stream into a new file next to path, renamed over it once complete.
bool writeFileAtomically(DiDAZZezevo_lib *engine, int handle, const std::string &path) {
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  // The file is the user's, not a private temporary one.
  if (fd >= 0) fchmod(fd, 0644);
  if (fd < 0) {
    plat::log::printf(plat::LogLevel::Error, "getAttachments create file failed. path = %s", path.c_str());
    return false;
  }
  const long long n = drainStream(engine, handle, [&](const char *b, int len) {
    return plat::FileManager::writeAll(fd, std::string_view(b, static_cast<std::size_t>(len)));
  });
  const int savedErrno = errno;
  const bool closed = close(fd) == 0;
  if (n < 0 || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
    plat::log::printf(plat::LogLevel::Error, "getAttachments error = %s", std::strerror(n < 0 ? savedErrno : errno));
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

} // namespace

std::optional<bool> LMZPDFDocument::addAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || !request || !request->name() || request->name()->empty()) return false;
  const std::string name = *request->name();
  const std::string desc = request->desc().value_or("");
  const char *mime = request->mimeType() ? request->mimeType()->c_str() : nullptr;
  // What the new attachment replaces; it goes only once the new one is in.
  const int old = attachmentIndexOf(engine, *request);
  std::optional<std::string> oldKey;
  if (old >= 0) {
    std::unique_ptr<GString> key(engine->Attachment_GetName(old));
    if (key) oldKey = ToUTF8String(key.get());
  }

  int encoder = 0;
  const std::optional<std::string> &path = request->path();
  std::optional<plat::FileAttributes> file;
  if (path && !path->empty()) file = plat::FileManager::attributes(*path);
  if (file && file->isRegularFile) {
    if (file->size > static_cast<std::uint64_t>(INT32_MAX)) {
      plat::log::printf(plat::LogLevel::Error, "addAttachments: %s too large to embed", path->c_str());
      return false;
    }
    FILE *in = std::fopen(path->c_str(), "rb");
    if (!in) return false;
    encoder = engine->Attachment_CreateStreamEncoder(
        static_cast<int>(file->size), mime, plat::formatPdfDate(file->creationDate, plat::TimeZone::local()).c_str(),
        plat::formatPdfDate(file->modificationDate, plat::TimeZone::local()).c_str(), 1);
    unsigned char block[copyBlock];
    bool ok = encoder != 0;
    while (ok) {
      const std::size_t got = std::fread(block, 1, sizeof block, in);
      if (got == 0) break;
      ok = engine->StreamEncoder_PutData(encoder, block, static_cast<int>(got)) == static_cast<int>(got);
    }
    ok = ok && !std::ferror(in);
    std::fclose(in);
    if (!ok) {
      if (encoder) engine->StreamEncoder_Delete(encoder);
      return false;
    }
  } else if (const std::shared_ptr<const std::string> &data = request->data()) {
    if (data->size() > static_cast<std::size_t>(INT32_MAX)) return false;
    const int size = static_cast<int>(data->size());
    encoder = engine->Attachment_CreateStreamEncoder(size, mime, pdfDateText(request->creationDate()).c_str(),
                                                     pdfDateText(request->modificationDate()).c_str(), 1);
    if (!encoder) return false;
    std::string bytes = *data;
    if (size > 0 &&
        engine->StreamEncoder_PutData(encoder, reinterpret_cast<unsigned char *>(bytes.data()), size) != size) {
      engine->StreamEncoder_Delete(encoder);
      return false;
    }
  } else {
    return false;
  }
  const EngineName n(name);
  std::wstring wideDesc;
  ToWideChar(desc, wideDesc);
  if (!engine->Attachment_Put(n.w(), n.c(), n.w(), wideDesc.c_str(), encoder)) return false;
  // Stored under the same key the old one is replaced; one under another
  // key (picked by index) is removed now.
  if (oldKey && *oldKey != name) {
    const int stale = findByName(engine, *oldKey);
    if (stale >= 0) engine->Attachment_DeleteData(stale);
  }
  return true;
}

std::optional<bool> LMZPDFDocument::getAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || !request || !request->name()) return false;
  const EngineName n(*request->name());
  int handle = engine->Attachment_Get(n.w(), n.c(), n.w());
  if (!handle) handle = engine->Attachment_Get(n.w(), nullptr, nullptr);
  if (!handle) return false;
  struct Release {
    DiDAZZezevo_lib *engine;
    int handle;
    ~Release() { engine->Stream_Delete(handle); }
  } release{engine, handle};
  const std::int64_t length = engine->Stream_GetLength(handle);
  const std::optional<std::string> &path = request->path();
  if (path && !path->empty()) {
    // A complete earlier extraction stays; anything else there is replaced.
    std::optional<plat::FileAttributes> there = plat::FileManager::attributes(*path);
    if (there && there->isRegularFile && static_cast<std::int64_t>(there->size) == length) return true;
  }
  if (length <= attachmentMemoryLimit && !containsAny(request->mimeType(), {"audio", "video"})) {
    auto bytes = std::make_shared<std::string>(static_cast<std::size_t>(length), '\0');
    std::size_t filled = 0;
    drainStream(engine, handle, [&](const char *b, int len) {
      const std::size_t take = std::min(static_cast<std::size_t>(len), bytes->size() - filled);
      std::memcpy(bytes->data() + filled, b, take);
      filled += take;
      return filled < bytes->size();
    });
    request->setData(std::move(bytes));
    return true;
  }
  if (!path || path->empty()) {
    plat::log::printf(plat::LogLevel::Error, "getAttachments create file failed. path = %s", "(null)");
    return false;
  }
  return writeFileAtomically(engine, handle, *path);
}

std::optional<bool> LMZPDFDocument::removeAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || !request) return false;
  const int index = attachmentIndexOf(engine, *request);
  return index >= 0 && engine->Attachment_DeleteData(index) != 0;
}

std::optional<bool> LMZPDFDocument::updateAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || !request) return false;
  const int index = attachmentIndexOf(engine, *request);
  if (index < 0 || index >= engine->Attachment_GetCount()) return false;
  const std::string key = ToUTF8String(std::unique_ptr<GString>(engine->Attachment_GetName(index)));
  const std::string name = request->name().value_or(key);
  const int data = engine->Attachment_GetDataRefNum(index);
  std::wstring wideDesc;
  ToWideChar(request->desc().value_or(""), wideDesc);
  const EngineName n(name);
  // Put back over the same bytes under the same key: the entry is replaced
  // in place, and on failure the old one is still there.
  if (!data || !engine->Attachment_PutRefNum(n.w(), n.c(), n.w(), wideDesc.c_str(), data)) return false;
  if (key != name) {
    const int stale = findByName(engine, key);
    if (stale >= 0) engine->Attachment_DeleteData(stale);
  }
  const int now = findByName(engine, name);
  request->setIndex(now);
  if (now >= 0) {
    request->setDesc(ToUTF8String(std::unique_ptr<GString>(engine->Attachment_GetDesc(now))));
    request->setCreationDate(pdfDate(std::unique_ptr<GString>(engine->Attachment_GetCreationDate(now))));
    request->setModificationDate(pdfDate(std::unique_ptr<GString>(engine->Attachment_GetModDate(now))));
  }
  return true;
}

std::optional<bool> LMZPDFDocument::hasAttachments(const std::shared_ptr<LMDocumentMakeParam> &request) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine || !request) return false;
  const int index = attachmentIndexOf(engine, *request);
  return index >= 0 && index < engine->Attachment_GetCount();
}

std::optional<int> LMZPDFDocument::attachmentsCount() {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine ? engine->Attachment_GetCount() : 0;
}

std::optional<std::vector<std::shared_ptr<LMDocumentMakeParam>>> LMZPDFDocument::allAttachments() {
  std::vector<std::shared_ptr<LMDocumentMakeParam>> list;
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return list;
  const int count = engine->Attachment_GetCount();
  for (int i = 0; i < count; ++i) {
    auto entry = std::make_shared<LMDocumentMakeParam>();
    entry->setIndex(i);
    entry->setName(ToUTF8String(std::unique_ptr<GString>(engine->Attachment_GetName(i))));
    entry->setDesc(ToUTF8String(std::unique_ptr<GString>(engine->Attachment_GetDesc(i))));
    entry->setMimeType(ToUTF8String(std::unique_ptr<GString>(engine->Attachment_GetType(i))));
    entry->setFileSize(engine->Attachment_GetSize(i));
    entry->setCreationDate(pdfDate(std::unique_ptr<GString>(engine->Attachment_GetCreationDate(i))));
    entry->setModificationDate(pdfDate(std::unique_ptr<GString>(engine->Attachment_GetModDate(i))));
    list.push_back(std::move(entry));
  }
  return list;
}
