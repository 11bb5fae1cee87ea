// Reads and changes a document without showing it. It holds one document
// model (owned) and answers nothing (NO or null) while it has none. The
// document player makes one on a closing document for the host's will-close
// block: such a writer shares the player's model and opens nothing.
//
// A writer has no lock: its operations run on the caller's thread, an open
// of a remote document blocking it for the whole download.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Lib/Model/Document/LMDocument.h"
#include "platform/base/DateFormatter.h"

class LMDocumentMakeParam;
class LMDocumentProvider;
class LMImage;
class LMImageMakeParam;
class LMPageMakeParam;
class LMXFDFParam;

class lumPDFWriter {
public:
  // The open's codes; the completion runs once, before the open returns.
  static constexpr int openCodeOpened = 0;
  static constexpr int openCodeNoModel = 8;
  static constexpr int openCodeNotOpened = 9;
  // Page sizes of a blank document, in points.
  static constexpr double blankMinSide = 1;
  static constexpr double blankMaxSide = 14400;

  lumPDFWriter() = default;
  ~lumPDFWriter();
  lumPDFWriter(const lumPDFWriter &) = delete;
  lumPDFWriter &operator=(const lumPDFWriter &) = delete;

  std::shared_ptr<LMDocument> doc() const { return doc_; }
  // A model opened elsewhere: shared, never closed by this writer.
  void setDoc(std::shared_ptr<LMDocument> doc);
  // The model's identifier; empty without a model.
  std::string docID() const;

  // A new model for the request's path (by its content type, PDF when it
  // has none) given the request's stream, provider, bytes, configuration
  // and password, opened synchronously. A model this writer opened before
  // is closed first.
  void openWithDocProvider(const std::shared_ptr<LMDocumentProvider> &provider,
                           const std::function<void(int code)> &completion);

  //----- the model's edits and queries
  bool save();
  bool saveAs(const std::string &path);
  bool exportXFDF(const std::shared_ptr<LMXFDFParam> &param);
  bool importXFDF(const std::shared_ptr<LMXFDFParam> &param);
  bool insertPage(const std::shared_ptr<LMPageMakeParam> &param);
  bool duplicatePage(const std::shared_ptr<LMPageMakeParam> &param);
  bool removePage(const std::shared_ptr<LMPageMakeParam> &param);
  bool appendImage(const std::shared_ptr<LMImageMakeParam> &param);
  // appendOcrTextBox:textBoxWidth:textBoxHeight:fontName:r:g:b:x1:y1:x2:y2:
  bool appendOcrTextBox(const std::string &text, float width, float height, const std::string &fontName, float r,
                        float g, float b, int x1, int y1, int x2, int y2);
  bool addAttachments(const std::shared_ptr<LMDocumentMakeParam> &param);
  bool getAttachments(const std::shared_ptr<LMDocumentMakeParam> &param);
  bool removeAttachments(const std::shared_ptr<LMDocumentMakeParam> &param);
  // YES for an index of 0 or more without looking further.
  bool hasAttachments(const std::shared_ptr<LMDocumentMakeParam> &param);
  std::vector<std::shared_ptr<LMDocumentMakeParam>> allAttachments();
  bool putUser(const std::string &bytes, const std::string &key);
  LMBytes getUser(const std::string &key);
  // Null while the model opens or closes, is not open, or lacks the page.
  std::shared_ptr<LMImage> thumbnailImage(const std::shared_ptr<LMImage> &request);

  //----- class operations
  // A one-page PDF of the record's size and colour, or null: for a kind
  // other than exactly "pdf", and (with a message) for a side below
  // blankMinSide or above blankMaxSide. Colour components are clamped to
  // [0, 1]; dates are written in the zone.
  static LMBytes creatBlankDocumentFile(const std::shared_ptr<LMDocumentMakeParam> &param);
  static LMBytes creatBlankDocumentFile(const std::shared_ptr<LMDocumentMakeParam> &param, const plat::TimeZone &zone);
  // Byte offset of the first occurrence, 0 when there is none.
  static int indexOf(const std::string &text, const char *pattern);
  static bool mergeFormFiles(const std::vector<std::string> &paths, const std::string &rootTitle,
                             const std::string &outPath);
  // The page counts of the files that open, in order; nothing at all when
  // a path's type has no model.
  static std::optional<std::vector<int>> getPageCountForArray(const std::vector<std::string> &paths);

  // Makes the document players hand a writer on their closing document to
  // the host's will-close block. Idempotent.
  static void installCloseWriter();

private:
  std::shared_ptr<LMDocument> doc_;
  // doc_ was opened here and is closed here.
  bool ownsModel_ = false;
};
