// zzpdf info: page count, version, encryption and permissions; for an
// http:// or https:// address through the progressive stream, which reads
// only the blocks these answers need.

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Commands.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpBridge.h"
#include "facade/HttpStream.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/LazyLibrary.h"

namespace zzpdf {

namespace {

// Both limits go unchanged into CreateHttpStream; a local file never meets them.
constexpr int remoteMemoryMB = 16;
constexpr int remoteBlockSize = 10240;

bool isRemote(const char *file) { return !std::strncmp(file, "http://", 7) || !std::strncmp(file, "https://", 8); }

void printInfo(PDFDoc *doc) {
  XRef *xref = doc->getXRef();
  std::printf("pages: %d\n", doc->getNumPages());
  std::printf("version: %.1f\n", doc->getPDFVersion());
  std::printf("encrypted: %s\n", xref->isEncrypted() ? "yes" : "no");
  // The cast gives %x the unsigned value it needs; flags of -4 print as 0xfffffffc.
  std::printf("permissions: 0x%08x\n", static_cast<unsigned>(xref->getPermFlags()));
  std::printf("xref: %s\n", xref->isXRefStream() ? "stream" : "table");
  std::printf("repaired: %s\n", xref->isRepaired() ? "yes" : "no");
  std::printf("objects: %d\n", xref->getNumObjects());
  std::printf("linearized: %s\n", doc->isLinearized() ? "yes" : "no");
}

// The HTTP bridge module's path: beside the running program.
std::string httpModulePath() {
  char self[PATH_MAX];
  // readlink adds no terminator, so its count sets the string's length. On failure the count is
  // -1, dir stays empty and the next lines fall back to ".".
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = n > 0 ? std::string(self, (size_t)n) : std::string();
  const size_t slash = dir.rfind('/');
  // For "/opt/bin/zzpdf" the last slash is at 8, which leaves "/opt/bin".
  dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
  return dir + "/" ZZPDF_HTTP_MODULE;
}

// Makes the engine's bridges come from the module, loaded now: false when
// it cannot be loaded.
bool useHttpModule() {
  // Both are static because the factory set below keeps a function pointer into the module after
  // this call returns. path comes first: module is built from its characters, and statics are
  // destroyed in reverse order.
  static const std::string path = httpModulePath();
  static LazyLibrary module(path.c_str());
  HttpBridge *(*make)() = nullptr;
  if (!module.get(&make, "zzpdfNewHttpBridge")) {
    std::fprintf(stderr, "zzpdf: cannot load the HTTP module %s\n", path.c_str());
    return false;
  }
  // make is captured by value, since the local variable is gone when the engine later asks for a
  // bridge.
  SetHttpBridgeFactory([make] { return std::unique_ptr<HttpBridge>(make()); });
  return true;
}

const char *creationFailure(int result) {
  switch (result) {
  case httpStreamNotPdf: return "not a PDF";
  case httpStreamPrefetchFailed: return "the first section did not arrive";
  default: return "the server answers no byte ranges or no length";
  }
}

int remoteInfo(const DocArgs &a) {
  setErrorCallback(printMessage, nullptr);
  EngineSettings settings;
  // The factory has to be in place before CreateHttpStream runs; without the module nothing is
  // fetched.
  if (!useHttpModule()) return 1;
  DiDAZZezevo_lib engine(nullptr, nullptr, nullptr);
  int result = CreateHttpStream(&engine, a.file, true, remoteMemoryMB, false, remoteBlockSize, false);
  if (result <= 0) {
    std::fprintf(stderr, "zzpdf: %s: %s\n", a.file, creationFailure(result));
    return 1;
  }
  // Taken while the stream is still pending, before OpenStream; the sorted and fetched lines need
  // it after the open.
  auto *stream = dynamic_cast<HttpStream *>(engine.GetPendingStream());
  const char *pw = a.password ? a.password : "";
  if (!engine.OpenStream(pw, pw, nullptr, nullptr, 24, true, 0, 0)) {
    int code = engine.GetErrorCode();
    std::fprintf(stderr, "zzpdf: %s: %s\n", a.file,
                 code == pdfErrEncrypted ? "encrypted document; wrong or missing password" : "cannot be opened");
    // The engine's code becomes the exit status; 1 stands in for 0, so a failed open never looks
    // like success.
    return code ? code : 1;
  }
  printInfo(engine.GetDoc());
  std::printf("sorted: %s\n", stream->isSorted() ? "yes" : "no");
  std::printf("fetched: %ld of %u bytes\n", stream->bytesFetched(), stream->getLength());
  // An error recorded by the engine still makes the status 1, even though the whole report has
  // been printed.
  return engine.GetErrorCode() ? 1 : 0;
}

} // namespace

int cmdInfo(int argc, char **argv) {
  DocArgs a;
  // parseDocArgs accepts more than this command uses, so extra positional arguments and the raw
  // and decoded options are turned away here.
  if (!parseDocArgs(argc, argv, &a) || a.nPositional || a.raw || a.decoded) {
    std::fprintf(stderr, "usage: zzpdf info FILE|URL [-p PASSWORD]\n");
    return 2;
  }
  if (isRemote(a.file)) return remoteInfo(a);
  int code;
  std::unique_ptr<PDFDoc> doc = openDoc(a, &code);
  if (!doc) return code;
  printInfo(doc.get());
  return 0;
}

} // namespace zzpdf
