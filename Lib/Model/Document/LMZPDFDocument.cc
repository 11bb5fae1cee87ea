// The PDF model's open and close.
#include "Lib/Model/Document/LMZPDFDocument.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <istream>
#include <random>
#include <thread>
#include <vector>

#include "Lib/Model/Config/LMHTTPConfig.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "Lib/Model/Document/Provider/RWHttpBridgeFactory.h"
#include "Lib/Model/Document/Provider/RandomAccessFileStream.h"
#include "Lib/Model/Param/LMXFDFParam.h"
#include "Lib/Model/Util/LMNotificationNames.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "crypto/SHA2.h"
#include "facade/DiDAZZezevo_lib.h"
#include "pdf/core/Object.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/MainLoop.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Paths.h"
#include "platform/base/Text.h"
#include "platform/base/UserDefaults.h"
#include "platform/graphics/Screen.h"

namespace {

// An input stream is read in pieces of this size.
constexpr std::size_t streamPieceBytes = 1048576;
// Bytes given in memory are handed to the engine's stream in pieces no
// larger than its count argument holds.
constexpr std::size_t bytesPieceBytes = 1u << 30;
// Fewer bytes than this cannot hold a PDF.
constexpr std::size_t minimumDocumentBytes = 8;

// The scheme of a URL text (a letter, then letters, digits, "+", "-" or
// "."), empty when the text does not begin with one and a ":".
std::string urlScheme(const std::string &text) {
  std::size_t i = 0;
  if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0]))) return "";
  while (i < text.size() &&
         (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' || text[i] == '.'))
    ++i;
  return i < text.size() && text[i] == ':' ? text.substr(0, i) : "";
}

// The path of a URL: after "scheme://authority", before any query or
// fragment.
std::string urlPath(const std::string &url) {
  std::size_t at = url.find(':');
  at = at == std::string::npos ? 0 : at + 1;
  if (url.compare(at, 2, "//") == 0) {
    at = url.find_first_of("/?#", at + 2);
    if (at == std::string::npos) return "";
  }
  const std::size_t end = url.find_first_of("?#", at);
  return url.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The file a "file" URL names, its escapes decoded.
std::string fileURLPath(const std::string &url) {
  const std::string raw = urlPath(url);
  return plat::text::percentDecode(raw).value_or(raw);
}

// The lower-case hexadecimal SHA-256 of bytes fed piece by piece.
class Digest {
public:
  Digest() { SHA256_init(&context); }
  void add(const char *bytes, std::size_t n) {
    SHA256_write(&context, reinterpret_cast<const unsigned char *>(bytes), n);
  }
  // Finishes the hash held in context, so it is called once, after the last add.
  std::string hex() {
    unsigned char digest[32];
    SHA256_final(digest, &context);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
      // High half first: the byte 0x3f becomes "3f".
      out += digits[b >> 4];
      out += digits[b & 15];
    }
    return out;
  }

private:
  SHA256_CONTEXT context;
};

// The pointer belongs to the string passed in and is good only while that string lives unchanged.
// An empty password becomes null, so the engine is told of none rather than of an empty one.
const char *passwordArgument(const std::string &password) { return password.empty() ? nullptr : password.c_str(); }

// Turns the main loop (or, off the main thread, waits) for seconds.
void turnMainLoop(double seconds) {
  // On the main thread a plain sleep would hold up the tasks queued there, among them those that
  // running loads may be waiting for. Other code can therefore run inside this call.
  plat::MainLoop &loop = plat::MainLoop::main();
  if (loop.isMainThread()) {
    loop.runFor(seconds);
  } else {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
}

} // namespace

LMZPDFDocument::LMZPDFDocument() {
  const plat::Screen screen = plat::Screen::main();
  setSourceZoom(screen.backingScale());
  // The shorter side is used, so turning the screen does not change the scale: 390 by 844 gives
  // 390 / 320 = 1.21875.
  setAnnotationImageScale(std::min(screen.frame().size.width, screen.frame().size.height) / 320.0);
}

// Goes straight to the release, without the main loop turns and the wait for loads that close
// makes.
LMZPDFDocument::~LMZPDFDocument() { releaseEngines(); }

//------------------------------------------------------------------------
// entry points
//------------------------------------------------------------------------

void LMZPDFDocument::open() {
  if (isOpened()) return;
  // The first source that is set wins: provider, bytes, stream, then path. Bytes and stream are
  // dropped once used; the provider stays, for the engine goes on reading through it until the
  // close.
  if (std::shared_ptr<LMDataProvider> provider = dataProvider()) {
    openWithDataProviderPassword(provider, password());
  } else if (LMBytes bytes = data()) {
    openWithDataPassword(bytes, password());
    setData(nullptr);
  } else if (std::shared_ptr<std::istream> stream = inputStream()) {
    openWithInputStreamPathPassword(stream, path(), password());
    setInputStream(nullptr);
  } else {
    open(path(), password());
  }
}

void LMZPDFDocument::open(const std::string &pathA, const std::string &passwordA) {
  openDataProviderPassword(pathA, nullptr, passwordA);
}

bool LMZPDFDocument::openWithDataProviderPassword(const std::shared_ptr<LMDataProvider> &provider,
                                                  const std::string &passwordA) {
  openDataProviderPassword(provider ? provider->path() : "", provider, passwordA);
  // The outcome is told by isOpened and openErrorCode; the return value is the same for a failed
  // open.
  return true;
}

void LMZPDFDocument::openDataProviderPassword(const std::string &pathA, const std::shared_ptr<LMDataProvider> &provider,
                                              const std::string &passwordA) {
  // Ends before an engine is made. A provider skips this test, since its path need not name a
  // file.
  if (!provider && !plat::FileManager::exists(pathA) && lm::equalsIgnoreCase(urlScheme(pathA), "file")) {
    failOpen(openCodeNothing);
    return;
  }
  openDataProviderDataInputStreamPassword(pathA, provider, nullptr, nullptr, passwordA);
}

bool LMZPDFDocument::openWithInputStreamPathPassword(const std::shared_ptr<std::istream> &stream,
                                                     const std::string &pathA, const std::string &passwordA) {
  openDataProviderDataInputStreamPassword(pathA, nullptr, nullptr, stream, passwordA);
  return true;
}

void LMZPDFDocument::openWithDataPassword(const LMBytes &bytes, const std::string &passwordA) {
  if (!bytes) {
    failOpen(openCodeNothing);
  } else if (bytes->size() < minimumDocumentBytes) {
    // Seven bytes end here with a code of their own; eight go on to the engine.
    failOpen(openCodeShortData);
  } else {
    openDataProviderDataInputStreamPassword("", nullptr, bytes, nullptr, passwordA);
  }
}

//------------------------------------------------------------------------
// the open routine
//------------------------------------------------------------------------

void LMZPDFDocument::openDataProviderDataInputStreamPassword(std::string pathA,
                                                             const std::shared_ptr<LMDataProvider> &provider,
                                                             LMBytes bytes, const std::shared_ptr<std::istream> &stream,
                                                             const std::string &passwordA) {
  // Only the scheme is mapped: a host or path that holds the word keeps it.
  const std::string scheme = urlScheme(pathA);
  if (lm::equalsIgnoreCase(scheme, "didaz") || lm::equalsIgnoreCase(scheme, "zopdfs")) {
    pathA = (lm::equalsIgnoreCase(scheme, "didaz") ? "http" : "https") + pathA.substr(scheme.size());
    setPath(pathA);
  }

  if (lm::startsWith(pathA, "http") && title().empty()) {
    std::string name = plat::Paths::lastComponent(fileURLPath(pathA));
    name = name.substr(0, name.find('?'));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && lm::equalsIgnoreCase(name.substr(dot + 1), "pdf")) {
      setTitle(name);
    } else {
      setTitle(lm::docID(pathA));
    }
  }
  if (title().empty()) setTitle(plat::Paths::lastComponent(pathA));

  setOpening(true);
  createDocument();
  // Read after createDocument, so that the pointer is the engine of this open.
  DiDAZZezevo_lib *engine = mainEngine();

  // A stream leaves before the naming below: its identifier is the digest of what it delivers,
  // known only once it has been read. It also needs no local path.
  if (stream) {
    const int result = openFromStream(*stream, passwordA);
    finishOpen(result, pathA, passwordA);
    return;
  }

  // Bytes are named by their digest: two documents of the same length
  // must not share thumbnails or notification names.
  std::string localPath = pathA;
  // The model's own path goes before bytes and pathA, for the identifier as well as for the place
  // to open.
  if (!path().empty()) {
    setDocID(lm::docID(path()));
    localPath = path();
  } else if (bytes) {
    setDocID(plat::text::sha256Hex(*bytes));
    // Just a name, to pass the empty test below and to become openedPath; the document is read
    // from the bytes. A hexadecimal digest cannot begin with "http", so nothing is fetched for it.
    localPath = docID() + ".pdf";
  } else if (!pathA.empty()) {
    setDocID(lm::docID(pathA));
  } else if (provider && !provider->path().empty()) {
    setDocID(lm::docID(provider->path()));
  } else {
    // Nothing names the document (and the open ends below for want of a
    // local path).
    std::random_device random;
    setDocID("0" + std::to_string(random() % 100));
  }
  if (localPath.empty()) {
    failOpen(openCodeNothing);
    return;
  }

  if (lm::startsWith(localPath, "http")) fetchRemote(localPath, bytes);

  int result = 0;
  // Still a remote address and no bytes: the fetch brought nothing. The 0 goes to finishOpen as a
  // failed open.
  if (lm::startsWith(localPath, "http") && !bytes) {
    result = 0;
  } else if (bytes) {
    result = openFromBytes(*bytes, passwordA);
  } else if (provider) {
    // The engine's stream holds a bare pointer to the provider, so the model must own a reference
    // until the engine is deleted. A provider the model already has is kept and used.
    if (!dataProvider()) setDataProvider(provider);
    result = openDataDataProviderPassword(engine, dataProvider(), password());
  } else {
    const char *pw = passwordArgument(passwordA);
    result = engine->Open(localPath.c_str(), pw, pw, nullptr, nullptr, 24, true, 0, 0);
  }
  finishOpen(result, localPath, passwordA);
}

void LMZPDFDocument::fetchRemote(std::string &localPath, LMBytes &bytes) {
  // Taken from the address before localPath is replaced, so a later open of the same address finds
  // the remembered file.
  const std::string key = plat::text::sha256Hex(localPath);
  plat::UserDefaults &defaults = plat::UserDefaults::standard();
  std::string remembered = defaults.string(key);
  std::shared_ptr<LMHTTPConfig> http = LMHTTPConfig::defaultConfig();
  // A configured target asks for a fresh download: the file there is removed first, so the test
  // below finds none and the fetch goes on.
  if (std::optional<std::string> target = http->downloadFileURL()) {
    const std::string file = fileURLPath(*target);
    if (plat::FileManager::exists(file)) plat::FileManager::remove(file);
    remembered = file;
  }
  // The remembered file may have been deleted since; then the document is fetched again. Otherwise
  // localPath becomes the file and bytes stays as it was.
  if (!remembered.empty() && plat::FileManager::exists(remembered)) {
    localPath = remembered;
    return;
  }

  const std::string fileName = RWHttpBridgeFactory::getFileName();
  if (!fileName.empty()) setTitle(fileName);
  plat::log::printf(plat::LogLevel::Info, "disableDownload: %i", http->disableDownload() ? 1 : 0);
  std::shared_ptr<RWHttpBridge> bridge = RWHttpBridgeFactory::CreateHTTPBridgeImpl();
  if (!bridge) {
    plat::log::warning("LMZPDFDocument: no HTTP bridge to fetch " + localPath);
    return;
  }
  bridge->setFileName(fileName);
  bool isFile = false;
  std::string file;
  std::optional<std::string> fetched = bridge->downloadIsFileGetPath(localPath, isFile, file);
  // The bridge answers with a file, with bytes or with neither. Only a file is remembered; with
  // neither, localPath stays remote and bytes becomes null, which the caller takes as a failure.
  if (isFile && !file.empty()) {
    localPath = file;
    defaults.set(key, plat::Value::string(file));
    defaults.synchronize();
  }
  bytes = fetched ? std::make_shared<const std::string>(std::move(*fetched)) : nullptr;
  RWHttpBridgeFactory::DeleteHTTPBridgeImpl(bridge);
}

int LMZPDFDocument::openFromStream(std::istream &stream, const std::string &passwordA) {
  DiDAZZezevo_lib *engine = mainEngine();
  engine->StreamCreate(16, true, 0, 16384);
  std::vector<char> piece(streamPieceBytes);
  Digest digest;
  for (;;) {
    stream.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // A short last read sets the stream's fail state but still delivers bytes, so the count
    // decides and not the state. 2,621,440 bytes come as two pieces of 1,048,576 and one of
    // 524,288; the next read gives 0 and ends the loop.
    const std::streamsize n = stream.gcount();
    if (n <= 0) break;
    engine->StreamPutData(reinterpret_cast<const unsigned char *>(piece.data()), static_cast<int>(n), -1);
    digest.add(piece.data(), static_cast<std::size_t>(n));
  }
  setDocID(digest.hex());
  // A stream that failed to read is not a document with its end cut off.
  if (stream.bad()) {
    plat::log::warning("LMZPDFDocument: the input stream failed while it was read");
    // The engine's stream is deleted on this path too, so that each StreamCreate here has its
    // StreamDelete.
    engine->StreamDelete();
    return 0;
  }
  const char *pw = passwordArgument(passwordA);
  const int result = engine->OpenStream(pw, pw, nullptr, nullptr, 24, true, 0, 0);
  engine->StreamDelete();
  return result;
}

int LMZPDFDocument::openFromBytes(const std::string &bytes, const std::string &passwordA) {
  DiDAZZezevo_lib *engine = mainEngine();
  engine->StreamCreate(8, true, 0, 0);
  for (std::size_t at = 0; at < bytes.size(); at += bytesPieceBytes) {
    // 2,684,354,560 bytes go in as two pieces of 1,073,741,824 and one of 536,870,912, each within
    // the range of int.
    const std::size_t n = std::min(bytesPieceBytes, bytes.size() - at);
    engine->StreamPutData(reinterpret_cast<const unsigned char *>(bytes.data() + at), static_cast<int>(n), -1);
  }
  const char *pw = passwordArgument(passwordA);
  const int result = engine->OpenStream(pw, pw, nullptr, nullptr, 24, true, 0, 0);
  engine->StreamDelete();
  return result;
}

int LMZPDFDocument::openDataDataProviderPassword(DiDAZZezevo_lib *engine,
                                                 const std::shared_ptr<LMDataProvider> &provider,
                                                 const std::string &passwordA) {
  // Without an engine or a provider this counts as a failed open, as any result but 1 does in
  // finishOpen.
  if (!engine || !provider) return 0;
  Object none;
  // The provider is opened here and closed by the model's close, not by
  // the streams.
  engine->SetStream(new RandomAccessFileStream(provider.get(), LMStandardDataProviderCallbacks(), 0, 0, 0, &none, 0));
  const char *pw = passwordArgument(passwordA);
  return engine->OpenStream(pw, pw, pw, pw, 24, true, 0, 0);
}

void LMZPDFDocument::finishOpen(int engineResult, const std::string &localPath, const std::string &passwordA) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (engineResult != 1) {
    // The engine is asked why it failed. The reopen is passed as a function because only some
    // cases try it; if it succeeds the code is openCodeOpened and the open continues below as if
    // it had worked at once.
    const int code = LMZPDFOpenFailureCode(
        engine->IsEncrypted(), engine->GetEncryptFilter(), engine->IsOwnerPasswordOK(), !passwordA.empty(),
        [&] { return engine->ReopenWithPassword(nullptr, passwordArgument(passwordA), nullptr, nullptr, 24, true); });
    if (code != openCodeOpened) {
      failOpen(code);
      return;
    }
  }
  // An empty argument falls back to the model's own password.
  openedPassword = passwordA.empty() ? password() : passwordA;
  openSubDoc();
  loadConfig();
  setOpenedPath(localPath);
  setOpening(false);
  setRepeatCount(1);
  // Ten pages give 30 seconds.
  setDuration(engine->GetNumPages() * 3.0);
  // Imported last, into a document that is already open. The path and the data are each cleared
  // after use, so a later open does not import them again.
  if (!xfdfPath().empty()) {
    auto param = std::make_shared<LMXFDFParam>();
    param->setPath(xfdfPath());
    importXFDF(param);
    setXfdfPath("");
  }
  if (LMBytes xfdf = xfdfData()) {
    auto param = std::make_shared<LMXFDFParam>();
    param->setData(xfdf);
    importXFDF(param);
    setXfdfData(nullptr);
  }
}

void LMZPDFDocument::failOpen(int code) {
  // The code is set before the post, so observers can read it; opening is still set while they
  // run. The lock on the weak pointer gives null for a model no shared pointer owns, where
  // shared_from_this would throw.
  setOpenErrorCode(code);
  plat::NotificationCenter::defaultCenter().post(lmnote::kOpenCompletion, weak_from_this().lock());
  setOpening(false);
}

int LMZPDFOpenFailureCode(bool encrypted, const char *filter, bool ownerPasswordOK, bool hasPassword,
                          const std::function<int()> &reopen) {
  if (!encrypted) return LMZPDFDocument::openCodeEngineFailure;
  // With the Standard filter the password is not tried again: the owner password test and the
  // presence of a password choose the code. Another filter, or none, gets one reopen, and only
  // when there is a password to try.
  if (filter && std::string(filter) == "Standard") {
    if (!ownerPasswordOK) return LMZPDFDocument::openCodePassword;
    return hasPassword ? LMZPDFDocument::openCodeOwnerWithPassword : LMZPDFDocument::openCodeOwnerWithoutPassword;
  }
  if (hasPassword && reopen && reopen() == 1) return LMZPDFDocument::openCodeOpened;
  return LMZPDFDocument::openCodePassword;
}

//------------------------------------------------------------------------
// state and closing
//------------------------------------------------------------------------

bool LMZPDFDocument::isOpened() const {
  DiDAZZezevo_lib *engine = mainEngine();
  return engine && engine->IsOpened();
}

std::optional<bool> LMZPDFDocument::hasPassword() const {
  DiDAZZezevo_lib *engine = mainEngine();
  // Tells of an encrypted document, also after it has opened; without an engine the answer is
  // false and not an empty optional.
  return engine && engine->IsEncrypted();
}

void LMZPDFDocument::close() {
  // A second close does nothing, whether the first has finished or has left the release to
  // endLoading.
  if (!mainEngine() || releasePending_) return;
  plat::log::info("LMZPDFDocument close");
  // Marks the model closing before the waits below, since renders stop early only once they see
  // it.
  readyClosing();
  turnMainLoop(0.1);
  // Work inside startLoading (tiles, thumbnails) may still read the engine
  // objects; once closing is set their renders abort, so this ends soon.
  for (int turn = 0; turn < closeWaitTurns && loading() > 0; ++turn) {
    turnMainLoop(0.05);
    // A virtual loop turns at once: let the workers run.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (loading() > 0) {
    // A load held, or one whose end is a main-queue task waiting for this
    // very close, would hold it for ever: the last endLoading releases.
    plat::log::printf(plat::LogLevel::Warning, "LMZPDFDocument close: %d loads still running, released when they end",
                      loading());
    // The flag is set first and the count read again after it. A load that ended before the flag
    // was set saw false and released nothing, so this thread must do it; one that ended later may
    // have taken the flag already. The exchange lets exactly one of them through.
    releasePending_ = true;
    if (loading() > 0) return;
    // The last one ended meanwhile: whoever takes the flag releases.
    if (!releasePending_.exchange(false)) return;
  }
  releaseAll();
}

void LMZPDFDocument::endLoading() {
  // The base counts down first, so the last load sees 0 here. The release then runs on whichever
  // thread ended that load, not necessarily the main one.
  LMDocument::endLoading();
  if (loading() <= 0 && releasePending_.exchange(false)) releaseAll();
}

void LMZPDFDocument::releaseAll() {
  releaseEngines();
  // Waits for a holder of the forms lock to finish before the forms go. The mutex is not
  // recursive, so dropForms must not take it itself.
  std::lock_guard<std::mutex> hold(formsBuildLock);
  dropForms();
}

void LMZPDFDocument::releaseEngines() {
  auto drop = [](std::atomic<DiDAZZezevo_lib *> &slot, bool annotationPage) {
    // The slot is emptied before the wait and the delete: later readers find null, and of two
    // callers only one gets the pointer to delete.
    DiDAZZezevo_lib *engine = slot.exchange(nullptr);
    if (!engine) return;
    // Taking each lock once waits for whoever holds it.
    if (engine->IsOpened()) {
      engine->LockDoc();
      engine->UnlockDoc();
    }
    if (annotationPage) {
      const int locked = engine->Annot_GetLockedPage();
      // The lock on the annotations of the page in use is taken and given back for the same
      // reason, and given back only when it was really obtained.
      if (locked > 0 && engine->Annot_LockAnnotsInPage(locked) >= 0) engine->Annot_UnlockAnnotsInPage();
    }
    delete engine;
  };
  {
    // The pages go first: none of them reads an engine object after this.
    std::lock_guard<std::recursive_mutex> hold(pageMapLock);
    pageMap.clear();
  }
  drop(docEngine, false);
  drop(pageEngine_, true);
  drop(thumbEngine_, false);
  // The provider is closed after the engines are deleted, because their streams read through a
  // bare pointer to it. The local reference keeps it alive while the model drops its own.
  if (std::shared_ptr<LMDataProvider> provider = dataProvider()) {
    provider->close();
    setDataProvider(nullptr);
  }
}
