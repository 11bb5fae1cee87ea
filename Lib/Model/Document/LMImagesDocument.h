// A picture file, pictures in memory, or a list of them as a document with
// one page per picture. A list may mix paths, encoded bytes and decoded
// images; each page loads its picture its own way at first need.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Lib/Model/Document/LMNonPDFDocument.h"
#include "Lib/Model/Document/LMPageObjectSource.h"

class LMImagesDocument : public LMNonPDFDocument, public LMImageObjectSource {
public:
  ~LMImagesDocument() override;
  // Nothing when opened; by path, else by bytes (kept); then, whatever
  // opened, repeat count 1 and 3 seconds a page.
  void open() override;
  // open:password: a list of the one path.
  void open(const std::string &path, const std::string &password) override;
  // A list of the one picture in memory (none for no bytes).
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  // openWithArray:password: the list itself; repeat count and duration
  // keep their values.
  void openWithArrayPassword(std::vector<LMImageObject> list, const std::string &password);
  // A list of paths.
  bool openWithArrayPassword(const std::vector<std::string> &paths, const std::string &password) override;
  bool isOpened() const override;

  int getPageCount() override;
  // The picture of a page; none outside 1 … count.
  LMImageObject imageObject(int pageNo) override;
  bool servesPages() override { return !closing() && isOpened(); }

protected:
  std::shared_ptr<LMPage> makePage(int pageNo) override;
  void releaseSource() override;
  bool clearsDataAfterOpen() const override { return false; }

private:
  mutable std::mutex listLock;
  std::optional<std::vector<LMImageObject>> list;
};
