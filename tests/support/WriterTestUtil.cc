/*
 * Carries a document through the writers and back: bytes are opened as a document, attached to a
 * writer, written to memory, and the result is checked by running qpdf on a temporary file.
 * Failures inside the helpers show up as gtest expectations, so a caller gets its value even after
 * one. Two guard classes hold state for a scope: the process's file size limit, and a file open
 * for incremental editing.
 */
#include "WriterTestUtil.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "MemStreams.h"
#include "RunProgram.h"
#include "StreamTestUtil.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZIncrementalWriter.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/stream/Stream.h"
#include "util/GString.h"

namespace wtest {

bool haveQpdf() {
  // The static runs qpdf once, at the first call, and keeps the answer for the process.
  static const bool found = runQpdf({"--version"}) == 0;
  return found;
}

int runQpdf(const std::vector<std::string> &args, std::string *out) { return runProgram("qpdf", args, out); }

int runProgram(const std::string &program, const std::vector<std::string> &args, std::string *out) {
  // The namespace is spelled out because the plain name would call this function again.
  return zztest::runProgram(program, args, out);
}

std::string qpdfCheck(const std::string &bytes, const std::string &password) {
  if (!haveQpdf()) return "";
  zztest::TempDir dir;
  std::string path = dir.write("checked.pdf", bytes);
  std::vector<std::string> args{"--check"};
  if (!password.empty()) args.push_back("--password=" + password);
  args.push_back(path);
  std::string out;
  int code = runQpdf(args, &out);
  // qpdf exits with 3 for mere warnings, so requiring 0 rejects those too.
  return code == 0 ? "" : "qpdf exit " + std::to_string(code) + ":\n" + out;
}

int writeToBytes(XDiDAZWriter &w, std::string *out) {
  w.SetBuffer(new XBuffer(0u, 65536u));
  int r = w.Write();
  XBuffer *b = w.GetBuffer();
  out->assign(static_cast<const char *>(b->GetData()) ? static_cast<const char *>(b->GetData()) : "", b->GetLength());
  return r;
}

std::string writeChecked(XDiDAZWriter &w, const std::string &password) {
  std::string bytes;
  EXPECT_EQ(writeToBytes(w, &bytes), 0);
  EXPECT_EQ(qpdfCheck(bytes, password), "");
  return bytes;
}

std::unique_ptr<PDFDoc> openBytes(const std::string &bytes, const char *password) {
  GString pw(password ? password : "");
  // A null password hands over no password at all, while "" hands over an empty one.
  return std::make_unique<PDFDoc>(zztest::memStream(bytes), password ? &pw : nullptr, password ? &pw : nullptr);
}

std::unique_ptr<XDiDAZWriter> attach(const std::string &bytes, const char *password) {
  auto w = std::make_unique<XDiDAZWriter>();
  EXPECT_EQ(w->AttachPDFDoc(openBytes(bytes, password).release()), 0);
  return w;
}

int occurrences(const std::string &hay, const std::string &needle) {
  int n = 0;
  // Stepping by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

std::string encryptedCopy(const std::string &plain, int revision, const char *owner, const char *user,
                          long *startxref) {
  auto w = attach(plain);
  EXPECT_EQ(w->SetPasswd(revision == 6 ? 256 : 128, (unsigned)-3904, owner, user, revision, true, nullptr), 0);
  std::string bytes;
  EXPECT_EQ(writeToBytes(*w, &bytes), 0);
  // Read after the write, which settles the position.
  if (startxref) *startxref = (long)w->GetXRefPos();
  return bytes;
}

FileSizeLimit::FileSizeLimit(rlim_t limit, bool signalKills) {
  // The signal's action is set before the limit drops, and restored after it rises again, so no
  // write meets the limit under the wrong action.
  oldHandler = signal(SIGXFSZ, signalKills ? SIG_DFL : SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lim = old;
  // Lowering the soft limit alone lets the destructor raise it again without privileges.
  lim.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &lim);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
}

long fileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

EditedFile::EditedFile(const std::string &path, const char *password, unsigned long start) {
  GString pw(password ? password : "");
  doc = new PDFDoc(new GString(path.c_str()), password ? &pw : nullptr, password ? &pw : nullptr);
  EXPECT_TRUE(doc->isOk()) << path;
  // writer stays null here, which is what ok() reports.
  if (!doc->isOk()) return;
  auto *w = new XDiDAZIncrementalWriter(start ? start : (unsigned long)fileSize(path));
  EXPECT_EQ(w->AttachPDFDoc(doc), 0);
  writer = w;
  exporter.Init(writer, doc->getXRef()->isEncrypted() ? 1 : 0, 1);
}

EditedFile::~EditedFile() {
  exporter.Close();
  // The exporter is unbound before its writer goes, and the writer lets go of the document, which
  // is deleted last.
  exporter.Init(nullptr, 0, 1);
  if (writer) writer->DetachPDFDoc();
  delete writer;
  delete doc;
}

void EditedFile::setInfo(const char *key, const std::string &value) {
  Object info;
  // This lookup does not follow references, so info holds the reference whose number and
  // generation are needed to touch the object.
  doc->getXRef()->getTrailerDict()->dictLookupNF("Info", &info);
  ASSERT_TRUE(info.isRef());
  XPDObj *rec = writer->TouchObject(info.getRefNum(), info.getRefGen());
  ASSERT_NE(rec, nullptr);
  Object v;
  rec->GetObj()->dictSet(key, v.initString(new GString(value.c_str(), (int)value.size())));
}

} // namespace wtest
