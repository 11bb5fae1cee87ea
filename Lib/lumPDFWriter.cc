/*
 * Opens a document model or borrows one, then forwards edits and queries to it; without a model
 * they answer false, null or something empty. ownsModel_ records who closes the model:
 * openWithDocProvider sets it, setDoc clears it, and the destructor, the next open and the next
 * setDoc act on it. Three class operations stand apart from that state: one assembles a one-page
 * PDF as text and fills in its offsets afterwards, the other two make temporary models to merge
 * form files and to count pages.
 */
#include "Lib/lumPDFWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Lib/Control/Document/LMDocumentFactory.h"
#include "Lib/Control/Player/LMDocumentPlayer.h"
#include "Lib/Model/Document/Provider/LMDocumentProvider.h"
#include "Lib/Model/Image/LMImage.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Param/LMDocumentMakeParam.h"
#include "platform/base/Log.h"

namespace {

// A path whose type comes back empty is tried as PDF. On a null result openWithDocProvider reports
// openCodeNoModel, and getPageCountForArray gives up its whole answer.
std::shared_ptr<LMDocument> writerModelFor(const std::string &path) {
  std::string type = LMDocumentFactory::contentsType(path);
  if (type.empty()) type = "application/pdf";
  return LMDocumentFactory::documentWithContentsType(type);
}

std::string blankNumber(const char *format, double v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}
std::string blankInteger(const char *format, long v) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

} // namespace

lumPDFWriter::~lumPDFWriter() {
  if (ownsModel_ && doc_) doc_->close();
}

void lumPDFWriter::setDoc(std::shared_ptr<LMDocument> doc) {
  // Handing back the model already held must not close it, hence the comparison. Ownership still
  // ends here: after setDoc(doc()) closing the model falls to the caller.
  if (ownsModel_ && doc_ && doc_ != doc) doc_->close();
  doc_ = std::move(doc);
  ownsModel_ = false;
}

std::string lumPDFWriter::docID() const { return doc_ ? doc_->docID() : std::string(); }

void lumPDFWriter::installCloseWriter() {
  LMDocumentPlayer::setWriterMaker([](const std::shared_ptr<LMDocument> &doc) {
    auto writer = std::make_shared<lumPDFWriter>();
    writer->setDoc(doc);
    return writer;
  });
}

//----- opening

void lumPDFWriter::openWithDocProvider(const std::shared_ptr<LMDocumentProvider> &provider,
                                       const std::function<void(int)> &completion) {
  auto complete = [&](int code) {
    if (completion) completion(code);
  };
  // The model opened before is closed, as the document player does: its
  // engine objects and files would stay open otherwise.
  if (ownsModel_ && doc_) doc_->close();
  doc_ = nullptr;
  ownsModel_ = false;
  const std::string path = provider ? provider->path() : std::string();
  doc_ = writerModelFor(path);
  if (!doc_) return complete(openCodeNoModel);
  // Owned before the open is tried, so a model that ends in openCodeNotOpened stays held and is
  // still closed later.
  ownsModel_ = true;
  if (provider) {
    doc_->setInputStream(provider->inputStream());
    doc_->setDataProvider(provider->dataProvider());
    doc_->setData(provider->data());
    if (provider->config()) doc_->setPageConfig(provider->config());
    doc_->setPassword(provider->password());
  }
  doc_->setPath(path);
  doc_->open();
  complete(doc_->isOpened() ? openCodeOpened : openCodeNotOpened);
}

//----- forwarded

bool lumPDFWriter::save() { return doc_ && doc_->save().value_or(false); }
// The model answers with an optional; an empty one counts as failure, as in the attachment calls
// below.
bool lumPDFWriter::saveAs(const std::string &path) { return doc_ && doc_->save(path).value_or(false); }
bool lumPDFWriter::exportXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  return doc_ && param && doc_->exportXFDF(param);
}
bool lumPDFWriter::importXFDF(const std::shared_ptr<LMXFDFParam> &param) {
  return doc_ && param && doc_->importXFDF(param);
}
bool lumPDFWriter::insertPage(const std::shared_ptr<LMPageMakeParam> &param) {
  return doc_ && param && doc_->insertPage(param);
}
bool lumPDFWriter::duplicatePage(const std::shared_ptr<LMPageMakeParam> &param) {
  return doc_ && param && doc_->duplicatePage(param);
}
bool lumPDFWriter::removePage(const std::shared_ptr<LMPageMakeParam> &param) {
  return doc_ && param && doc_->removePage(param);
}
bool lumPDFWriter::appendImage(const std::shared_ptr<LMImageMakeParam> &param) {
  return doc_ && param && doc_->appendImage(param);
}
bool lumPDFWriter::appendOcrTextBox(const std::string &text, float width, float height, const std::string &fontName,
                                    float r, float g, float b, int x1, int y1, int x2, int y2) {
  return doc_ && doc_->appendOcrTextBoxTextBoxWidthTextBoxHeightFontNameRGBX1Y1X2Y2(text, width, height, fontName, r, g,
                                                                                    b, x1, y1, x2, y2);
}
bool lumPDFWriter::addAttachments(const std::shared_ptr<LMDocumentMakeParam> &param) {
  return doc_ && param && doc_->addAttachments(param).value_or(false);
}
bool lumPDFWriter::getAttachments(const std::shared_ptr<LMDocumentMakeParam> &param) {
  return doc_ && param && doc_->getAttachments(param).value_or(false);
}
bool lumPDFWriter::removeAttachments(const std::shared_ptr<LMDocumentMakeParam> &param) {
  return doc_ && param && doc_->removeAttachments(param).value_or(false);
}
bool lumPDFWriter::hasAttachments(const std::shared_ptr<LMDocumentMakeParam> &param) {
  if (!doc_ || !param) return false;
  if (param->index() >= 0) return true;
  return doc_->hasAttachments(param).value_or(false);
}
std::vector<std::shared_ptr<LMDocumentMakeParam>> lumPDFWriter::allAttachments() {
  if (!doc_) return {};
  return doc_->allAttachments().value_or(std::vector<std::shared_ptr<LMDocumentMakeParam>>());
}
bool lumPDFWriter::putUser(const std::string &bytes, const std::string &key) {
  if (!doc_ || !doc_->putUserKey(bytes, key).value_or(false)) return false;
  // Only a stored value marks the document as modified; a refused one leaves the flag alone.
  doc_->setModify(true);
  return true;
}
LMBytes lumPDFWriter::getUser(const std::string &key) { return doc_ ? doc_->getUser(key) : nullptr; }

std::shared_ptr<LMImage> lumPDFWriter::thumbnailImage(const std::shared_ptr<LMImage> &request) {
  // The state checks come before the page lookup, so no page is asked of a model that is still
  // opening or already closing.
  if (!doc_ || !request || doc_->closing() || doc_->opening() || !doc_->isOpened()) return nullptr;
  if (doc_->isInvaliedPage(request->pageNo())) return nullptr;
  std::shared_ptr<LMPage> page = doc_->page(request->pageNo());
  return page ? page->getThumbnailImage(request) : nullptr;
}

//----- class operations

int lumPDFWriter::indexOf(const std::string &text, const char *pattern) {
  if (!pattern) return 0;
  // Zero also stands for a match at the very start, so the result is an offset only when the
  // pattern is known to be present, as it is for creatBlankDocumentFile.
  const std::size_t at = text.find(pattern);
  return at == std::string::npos ? 0 : static_cast<int>(at);
}

LMBytes lumPDFWriter::creatBlankDocumentFile(const std::shared_ptr<LMDocumentMakeParam> &param) {
  return creatBlankDocumentFile(param, plat::TimeZone::local());
}

LMBytes lumPDFWriter::creatBlankDocumentFile(const std::shared_ptr<LMDocumentMakeParam> &param,
                                             const plat::TimeZone &zone) {
  if (!param || param->type() != std::optional<std::string>("pdf")) return nullptr;
  // The range test is a negated "inside" rather than an "outside" test: a NaN side fails each
  // comparison and is refused too.
  const plat::Size size = param->mediaSize();
  // Outside these the fixed-width numbers and the stream's length would be
  // wrong, and a page below a point cannot be shown.
  if (!(size.width >= blankMinSide && size.width <= blankMaxSide && size.height >= blankMinSide &&
        size.height <= blankMaxSide)) {
    plat::log::printf(plat::LogLevel::Warning, "blank document: page size %gx%g outside 1...14400 points", size.width,
                      size.height);
    return nullptr;
  }
  // Fractions are cut, not rounded: 595.28 by 841.89 points becomes 595 by 841, written as 000595
  // 000841.
  const long w = static_cast<long>(size.width);
  const long h = static_cast<long>(size.height);
  double rgba[4] = {1, 1, 1, 1};
  param->paperColor().getRGBA(&rgba[0], &rgba[1], &rgba[2], &rgba[3]);
  // std::clamp would pass a NaN through, so it becomes 0 first. Each component then prints as five
  // characters, 0.000 to 1.000.
  for (double &c : rgba) c = std::isnan(c) ? 0 : std::clamp(c, 0.0, 1.0);
  const std::string date = GetPDFDateNSString(param->creationDate(), zone);
  const std::string box = blankInteger("%06ld", w) + " " + blankInteger("%06ld", h);
  const std::string nl = "\r\n";
  // Fills the whole page with the paper colour; alpha is not written. The three lines take 22, 22
  // and 3 bytes with their line ends, so Length comes out as 47.
  const std::string content = blankNumber("%.3f", rgba[0]) + " " + blankNumber("%.3f", rgba[1]) + " " +
                              blankNumber("%.3f", rgba[2]) + " rg" + nl + "0 0 " + box + " re" + nl + "f" + nl;
  std::string t;
  t += "%PDF-1.4" + nl;
  t += "%\xE2\x80\x9A\xE2\x80\x9E\xC5\x93\xE2\x80\x9D" + nl;
  t += "3 0 obj" + nl + "<</Type/Page /Parent 2 0 R /MediaBox[0 0 " + box + "]/Contents 4 0 R /Resources 5 0 R >>" +
       nl + "endobj" + nl;
  t += "4 0 obj" + nl + "<</Length " + std::to_string(content.size()) + " >>" + nl + "stream" + nl + content +
       "endstream" + nl + "endobj" + nl;
  t += "5 0 obj" + nl + "<</ProcSet[/PDF ]>>" + nl + "endobj" + nl;
  t += "2 0 obj" + nl + "<</Type/Pages /Count 1 /Kids[3 0 R ]>>" + nl + "endobj" + nl;
  t += "1 0 obj" + nl + "<</Type/Catalog /Pages 2 0 R >>" + nl + "endobj" + nl;
  t += "6 0 obj" + nl + "<</Creator(ME)/ModDate(" + date + ")/Producer(ME)/CreationDate(" + date + ")>>" + nl +
       "endobj" + nl;
  t += "xref" + nl + "0 7" + nl + "0000000000 65535 f" + nl;
  // Marks hold the places of offsets not yet known. With ten digits in place of the mark, an entry
  // is the 20 bytes the format demands, its two-byte line end included.
  for (int i = 1; i <= 6; ++i) t += "_" + std::to_string(i) + "obj_ 00000 n" + nl;
  t += "trailer" + nl + "<</Size 7 /Info 6 0 R /Root 1 0 R /ID[<" + param->ids() + "><" + param->ids() + ">]>>" + nl +
       "startxref" + nl + "_start_" + nl + "%%EOF" + nl;
  // Offsets in bytes of the text (its second line is 11 bytes after "%").
  for (int i = 1; i <= 6; ++i) {
    // The objects lie before the table, so growing a mark from 6 to 10 characters moves none of
    // them. Object 3, for example, follows lines of 10 and 14 bytes and gets 0000000024.
    const std::string obj = std::to_string(i) + " 0 obj";
    const std::string mark = "_" + std::to_string(i) + "obj_";
    const std::string offset = blankInteger("%010ld", indexOf(t, obj.c_str()));
    t.replace(t.find(mark), mark.size(), offset);
  }
  // The first match is the table's own keyword, since the one inside startxref comes later.
  const std::string xref = std::to_string(indexOf(t, "xref"));
  t.replace(t.find("_start_"), 7, xref);
  return std::make_shared<const std::string>(std::move(t));
}

bool lumPDFWriter::mergeFormFiles(const std::vector<std::string> &paths, const std::string &rootTitle,
                                  const std::string &outPath) {
  if (paths.empty() || outPath.empty()) return false;
  // This model is never opened here; it only runs the merge and is released on return.
  std::shared_ptr<LMDocument> model = LMDocumentFactory::documentWithContentsType("pdf");
  return model && model->mergeFormFilesRootTitleOutPath(paths, rootTitle, outPath).value_or(false);
}

std::optional<std::vector<int>> lumPDFWriter::getPageCountForArray(const std::vector<std::string> &paths) {
  std::vector<int> counts;
  for (const std::string &path : paths) {
    std::shared_ptr<LMDocument> model = writerModelFor(path);
    // Counts already gathered are dropped here, whereas an empty list of paths gives an empty
    // vector.
    if (!model) return std::nullopt;
    model->setPath(path);
    model->open();
    // A file that does not open adds no entry, so positions may not match the paths: three paths
    // with the second unopened give two counts.
    if (model->isOpened()) counts.push_back(model->getPageCount());
    model->close();
  }
  return counts;
}
