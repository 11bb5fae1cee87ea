// Helpers of the document model tests: a headless platform with fresh
// engine parameters per test, documents built here, the four roads by
// which a model opens, a data provider whose reads the test steers, and a
// record of "openCompletion" notifications.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Document/Provider/LMDataProvider.h"
#include "PdfBuilder.h"
#include "PlatformFixture.h"
#include "TempDir.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/NotificationCenter.h"

namespace zztest {

// The ways a model is handed its document.
enum class Road { Path, Bytes, Stream, Provider };

inline const char *roadName(Road r) {
  switch (r) {
  case Road::Path: return "path";
  case Road::Bytes: return "bytes";
  case Road::Stream: return "stream";
  case Road::Provider: return "provider";
  }
  return "?";
}

inline std::string fileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A provider over a file whose open and reads a test can watch and steer.
class WatchedProvider : public LMDataProvider {
public:
  using LMDataProvider::LMDataProvider;
  std::function<void()> onOpen;
  std::function<void()> onClose;
  int opens = 0;
  int closes = 0;
  void open() override {
    ++opens;
    if (onOpen) onOpen();
    LMDataProvider::open();
  }
  void close() override {
    ++closes;
    if (onClose) onClose();
    LMDataProvider::close();
  }
};

// Opens a new model by one road; the model, opened or not.
inline std::shared_ptr<LMZPDFDocument> openByRoad(Road road, const std::string &file, const std::string &password = "",
                                                  std::shared_ptr<LMDataProvider> provider = nullptr) {
  auto doc = std::make_shared<LMZPDFDocument>();
  doc->setPassword(password);
  switch (road) {
  case Road::Path: doc->setPath(file); break;
  case Road::Bytes: doc->setData(std::make_shared<const std::string>(fileBytes(file))); break;
  case Road::Stream:
    doc->setPath(file);
    doc->setInputStream(std::make_shared<std::ifstream>(file, std::ios::binary));
    break;
  case Road::Provider:
    if (!provider) provider = std::make_shared<LMDataProvider>(file);
    provider->setDoc(doc);
    doc->setDataProvider(provider);
    break;
  }
  doc->open();
  return doc;
}

// The "openCompletion" notifications posted while it lives.
class OpenCompletions {
public:
  OpenCompletions()
      : observation(plat::NotificationCenter::defaultCenter().addObserver(
            "openCompletion", nullptr, [this](const plat::Notification &n) { objects.push_back(n.object); })) {}
  std::vector<std::shared_ptr<void>> objects;

private:
  plat::Observation observation;
};

// A headless platform and the engine's parameters made afresh by the first
// open of each test, so that every test sees the first set-up.
class DocumentTest : public ::testing::Test {
protected:
  DocumentTest() { disposeGlobalParams(); }
  ~DocumentTest() override { disposeGlobalParams(); }
  PlatformFixture platform;
  TempDir temp;
};

// Pages of 612 x 792 whose content draws a few hundred filled paths, so
// that a render takes a while.
inline std::string drawnDocument(int pages) {
  std::string content;
  for (int i = 0; i < 300; ++i) {
    content += "0." + std::to_string(i % 10) + " g " + std::to_string(10 + i) + " 10 m 600 " + std::to_string(780 - i) +
               " l 300 " + std::to_string(20 + i) + " l h f\n";
  }
  std::map<int, std::string> objects;
  const int contentNum = pages + 3;
  objects[contentNum] = PdfBuilder::streamBody("", content);
  for (int p = 0; p < pages; ++p)
    objects[3 + p] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(contentNum) + " 0 R >>";
  return PdfBuilder::documentWith(pages, "", objects);
}

} // namespace zztest
