// A ZIP archive of web content (pages, pictures, style sheets, scripts)
// unpacked under the Caches folder, "LMZPDF_TEMP", then the document's
// identifier, with the top-level "index.html" (any case; the first such
// entry in archive order) as its start page at openedPath. The HTML player
// loads that page in its own web view; the document counts one page and has
// no page model or pictures.
//
// Unpacking writes nothing outside the document's folder: an archive with
// an absolute or climbing name, a link or an encrypted entry is refused
// whole. Folders of files are made even when the archive lists none. The
// files stay after the close; a later open of the same archive reuses
// those that still have their entry's size and rewrites the others.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Document/LMNonPDFDocument.h"

namespace plat {
class Archive;
}

class LMZIPHTMLDocument : public LMNonPDFDocument {
public:
  static constexpr double secondsPerPage = 3.0;

  LMZIPHTMLDocument();
  ~LMZIPHTMLDocument() override;

  // The bytes when set, else the path; a second open unpacks again.
  void open() override;
  // open:password: the archive at the path (a missing file: no entries).
  void open(const std::string &path, const std::string &password) override;
  void openWithDataPassword(const LMBytes &data, const std::string &password) override;
  bool isOpened() const override;
  int getPageCount() override { return 1; }
  void *getDocumentPtr() const override { return archive.get(); }
  plat::ImageRef getPosterImage(plat::Size) override { return nullptr; }

  // The folder the archive unpacks into (empty before the identifier is known).
  std::string unpackFolder() const;

protected:
  std::shared_ptr<LMPage> makePage(int) override { return nullptr; }
  void releaseSource() override;
  bool clearsDataAfterOpen() const override { return false; }

private:
  // openInit: unpacks and finds the start page.
  void openInit(const std::string &password);

  std::shared_ptr<plat::Archive> archive;
};
