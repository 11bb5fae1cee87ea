// What the documents read from an archive (image archives and frame
// animations) share: the archive's provider, made from a file or from bytes
// of the document's extension and set under the source lock before the
// document reads it, and pages served from its entries.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Lib/Model/Document/LMNonPDFDocument.h"
#include "Lib/Model/Document/LMPageObjectSource.h"

class LMCompressDataProvider;

class LMArchiveDocument : public LMNonPDFDocument, public LMArchiveEntrySource {
public:
  // open:password: the provider of the path's extension; the password
  // takes no part (archives are not decrypted).
  void open(const std::string &path, const std::string &password) override;
  using LMNonPDFDocument::open;
  // The provider of pathExtension over the bytes.
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  // Reads the provider just set.
  virtual void openInit(const std::string &password) = 0;

  std::shared_ptr<void> getPageObject(int pageNo) override { return pageEntry(pageNo); }
  bool servesPages() override { return !closing() && isOpened(); }

protected:
  // Guards the provider and what each kind reads from it.
  mutable std::mutex sourceLock;
  std::shared_ptr<LMCompressDataProvider> provider;

private:
  void openProvider(std::shared_ptr<LMCompressDataProvider> made, const std::string &password);
};
