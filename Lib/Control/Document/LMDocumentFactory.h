// Which content type a file has, judged by its name alone, and which
// document model serves a content type; fresh, unopened models for a path or
// for bytes, an XFDF input giving the PDF it names. Stateless: every
// operation may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Document/LMDocument.h"

class LMDocumentFactory {
public:
  LMDocumentFactory() = delete;

  static constexpr const char *xfdfContentsType = "application/vnd.adobe.xfdf";

  // contentsType: by the last component's extension, lower-cased;
  // "application/pdf" for none or one no row lists.
  static std::string contentsType(const std::string &path);
  // documentWithContentsType: a new model, or null for a type no model serves.
  static std::shared_ptr<LMDocument> documentWithContentsType(const std::string &contentsType);
  // documentWithPath: for an XFDF file, a model of the PDF it names (path
  // that PDF, xfdfPath the XFDF file); else path the given one.
  static std::shared_ptr<LMDocument> documentWithPath(const std::string &path);
  // documentWithData:contentsType: for XFDF bytes, a model of the PDF they
  // name, with xfdfData and no data; else data the bytes.
  static std::shared_ptr<LMDocument> documentWithDataContentsType(const LMBytes &data, const std::string &contentsType);
};
