// An image archive (a ZIP, RAR, 7z, tar or LHA file, or a comic book named
// after one) as a document whose pages are its pictures in natural name
// order ("2.jpg" before "10.jpg"), with an optional footer page after them.
// The archive is not unpacked: only its list is read at open, and each
// page reads and decodes its own entry, first in the background.
//
// Entries that are no pictures, Finder leftovers ("__MACOSX"), folders,
// links, encrypted entries and names that are absolute or climb with ".."
// make no pages; the last three are logged. An archive without a picture
// fails the open with openCodeNoPictures.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "Lib/Model/Document/LMArchiveDocument.h"

class LMCompressDataEntry;

class LMZIPDocument : public LMArchiveDocument {
public:
  // openErrorCode when the archive holds no picture.
  static constexpr int openCodeNoPictures = 2;

  ~LMZIPDocument() override;

  // openInit: the entry list, page order, identity, duration.
  void openInit(const std::string &password) override;
  bool isOpened() const override;
  std::optional<bool> hasPassword() const override { return false; }

  // The pictures, plus the footer page when one is configured.
  int getPageCount() override;
  bool isFooterPage(int pageNo);
  std::shared_ptr<LMCompressDataEntry> pageEntry(int pageNo) override;
  void *getDocumentPtr() const override;
  std::vector<std::shared_ptr<LMCompressDataEntry>> pageEntries() const;

  std::optional<bool> isPrintAble() override { return true; }
  std::optional<bool> isPrintAble(int) override { return true; }
  std::optional<bool> isSaveAble() override { return false; }
  std::optional<bool> isCopyAble() override { return false; }
  std::optional<bool> isChangeAble() override { return false; }
  std::optional<bool> isAddAble() override { return false; }
  std::optional<int> outlineCount() override { return 0; }
  std::optional<int> outlineGetDestPage(const std::string &) override { return 0; }
  std::optional<int> outlineGetType(const std::string &) override { return 0; }
  std::optional<int> outlineHasKids(const std::string &) override { return 0; }
  std::optional<int> outlineMoveCursor(const std::string &) override { return -1; }

  // Whether a name makes a page: a picture by its extension, outside
  // "__MACOSX".
  static bool isPageName(const std::string &name);

protected:
  std::shared_ptr<LMPage> makePage(int pageNo) override;
  void releaseSource() override;

private:
  std::vector<std::shared_ptr<LMCompressDataEntry>> entries;
};

// Whether an archive entry may be read as a page: a plain file whose name
// is neither absolute nor climbs with ".."; a refusal is logged.
bool LMArchiveEntryUsable(const LMCompressDataEntry &entry);
