/*
 * Turns a file name or a content type into a new document model. contentsType reads the extension,
 * documentWithContentsType picks the model class for the type, and the two entry points for paths
 * and bytes join these steps and hand the model its input. XFDF takes a detour: the document it
 * names is looked up first, that document's name decides the model, and the XFDF goes along as a
 * second input.
 */
#include "Lib/Control/Document/LMDocumentFactory.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "Lib/Model/Document/LMFrameAnimationDocument.h"
#include "Lib/Model/Document/LMGIFDocument.h"
#include "Lib/Model/Document/LMHTMLDocument.h"
#include "Lib/Model/Document/LMImagesDocument.h"
#include "Lib/Model/Document/LMMediaDocument.h"
#include "Lib/Model/Document/LMZIPDocument.h"
#include "Lib/Model/Document/LMZPDFDocument.h"

namespace {

// std::tolower is undefined for negative values other than EOF, and bytes above 127 are negative
// where char is signed, hence the unsigned char parameter.
std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// The extension of the last path component, lower-cased; empty for none.
std::string extensionOf(const std::string &path) {
  // The directory part goes first so that its dots do not count: "v1.2/Book.CBZ" gives "cbz", and
  // "v1.2/book" gives nothing.
  const std::size_t slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  // "a.cbz " is a comic archive whose name ends in a space.
  while (!last.empty() && last.back() == ' ') last.pop_back();
  const std::size_t dot = last.find_last_of('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) return {};
  return lowered(last.substr(dot + 1));
}

bool oneOf(const std::string &ext, std::initializer_list<const char *> names) {
  return std::any_of(names.begin(), names.end(), [&ext](const char *n) { return ext == n; });
}

bool holds(const std::string &text, const char *part) { return text.find(part) != std::string::npos; }

} // namespace

std::string LMDocumentFactory::contentsType(const std::string &path) {
  const std::string ext = extensionOf(path);
  if (oneOf(ext, {"zip", "cbz"})) return "application/zip";
  if (oneOf(ext, {"rar", "cbr"})) return "application/rar";
  if (oneOf(ext, {"7z", "cb7", "7zip", "tar", "cbt", "lzh", "lha"})) return "application/7z";
  if (oneOf(ext, {"pdf", "zezevo"})) return "application/pdf";
  // The substring test takes both tif and tiff.
  if (oneOf(ext, {"jpg", "jpeg"}) || holds(ext, "tif")) return "application/image";
  if (ext == "gif") return "image/gif";
  if (oneOf(ext, {"apng", "png"})) return "image/png";
  // documentWithContentsType has no model for this type, so documentWithPath returns null for a
  // .json file.
  if (ext == "json") return "application/json";
  if (ext == "html") return "text/html";
  if (ext == "mp4") return "video/mpeg";
  if (ext == "mp3") return "audio/mpeg";
  if (ext == "xfdf") return xfdfContentsType;
  return "application/pdf";
}

// The tests run from exact to loose, and the order matters: "application/vnd.didaz.zip-animation"
// also contains "zip", and "image/gif" also contains "image", so a substring test placed earlier
// would pick a different class.
std::shared_ptr<LMDocument> LMDocumentFactory::documentWithContentsType(const std::string &contentsType) {
  const std::string t = lowered(contentsType);
  if (t == xfdfContentsType) return std::make_shared<LMZPDFDocument>();
  if (t == "application/vnd.didaz.zip-animation") return std::make_shared<LMFrameAnimationDocument>();
  if (t == "application/vnd.didaz.zip-slideshow" || t == "application/vnd.didaz.zip-html") {
    return std::make_shared<LMZIPDocument>();
  }
  if (t == "image/gif" || t == "image/png") return std::make_shared<LMGIFDocument>();
  if (holds(t, "rar") || holds(t, "7z") || holds(t, "zip")) return std::make_shared<LMZIPDocument>();
  if (holds(t, "image")) return std::make_shared<LMImagesDocument>();
  if (holds(t, "video")) return std::make_shared<LMVideoDocument>();
  if (holds(t, "audio")) return std::make_shared<LMAudioDocument>();
  if (holds(t, "html")) return std::make_shared<LMHTMLDocument>();
  if (holds(t, "pdf") || holds(t, "zezevo")) return std::make_shared<LMZPDFDocument>();
  return nullptr;
}

std::shared_ptr<LMDocument> LMDocumentFactory::documentWithPath(const std::string &path) {
  std::string type = contentsType(path);
  std::string pdfPath = path;
  std::string xfdfPath;
  if (type == xfdfContentsType) {
    // A missing PDF gives no path, which opens as a PDF and fails then.
    pdfPath = LMZPDFDocument::documentPathByXFDFPath(path).value_or(std::string());
    xfdfPath = path;
    // The type is taken again from the named document, so its extension, not that of the XFDF
    // file, picks the model.
    type = contentsType(pdfPath);
  }
  std::shared_ptr<LMDocument> doc = documentWithContentsType(type);
  if (!doc) return nullptr;
  doc->setPath(pdfPath);
  doc->setXfdfPath(xfdfPath);
  return doc;
}

std::shared_ptr<LMDocument> LMDocumentFactory::documentWithDataContentsType(const LMBytes &data,
                                                                            const std::string &contentsType) {
  if (contentsType == xfdfContentsType) {
    const std::string pdfPath = LMZPDFDocument::documentPathByXFDFDataPath(data, std::string()).value_or(std::string());
    // The parameter hides the static method of the same name, hence the qualified call. An empty
    // pdfPath has no extension and so counts as a PDF.
    std::shared_ptr<LMDocument> doc = documentWithContentsType(LMDocumentFactory::contentsType(pdfPath));
    if (!doc) return nullptr;
    doc->setPath(pdfPath);
    doc->setXfdfData(data);
    return doc;
  }
  std::shared_ptr<LMDocument> doc = documentWithContentsType(contentsType);
  if (doc) doc->setData(data);
  return doc;
}
