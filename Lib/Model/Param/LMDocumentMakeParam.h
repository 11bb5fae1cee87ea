// A document-level request and result record: an attachment to add, get,
// update or remove, the entries that allAttachments lists, and the
// description of a new blank PDF (kind, identifier, page size and colour,
// creation date). Absent strings, bytes and dates are nothing, not empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/DateFormatter.h"
#include "platform/base/Value.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Geometry.h"

// A new file identifier: 32 characters of "123456789abcdef", from a
// generator of its own (documents made in the same second differ).
std::string CreatePDFID();
// The PDF date text of the date (now when absent) in the zone:
// "D:yyyyMMddHHmmss+HH'MM'".
std::string GetPDFDateNSString(std::optional<plat::Date> date);
std::string GetPDFDateNSString(std::optional<plat::Date> date, const plat::TimeZone &zone);

class LMDocumentMakeParam {
public:
  // init: a new identifier, the main screen's size (zero without one),
  // white paper, kind "pdf".
  LMDocumentMakeParam();

  // Position in the document's list, -1 to look the name up.
  std::int32_t index() const { return index_; }
  void setIndex(std::int32_t v) { index_ = v; }
  const std::optional<std::string> &name() const { return name_; }
  void setName(std::optional<std::string> v) { name_ = std::move(v); }
  const std::optional<std::string> &path() const { return path_; }
  void setPath(std::optional<std::string> v) { path_ = std::move(v); }
  const std::shared_ptr<const std::string> &data() const { return data_; }
  void setData(std::shared_ptr<const std::string> v) { data_ = std::move(v); }
  const std::optional<std::string> &mimeType() const { return mimeType_; }
  void setMimeType(std::optional<std::string> v) { mimeType_ = std::move(v); }
  const std::optional<std::string> &desc() const { return desc_; }
  void setDesc(std::optional<std::string> v) { desc_ = std::move(v); }
  const std::optional<plat::Date> &creationDate() const { return creationDate_; }
  void setCreationDate(std::optional<plat::Date> v) { creationDate_ = v; }
  const std::optional<plat::Date> &modificationDate() const { return modificationDate_; }
  void setModificationDate(std::optional<plat::Date> v) { modificationDate_ = v; }
  const std::optional<std::int64_t> &fileSize() const { return fileSize_; }
  void setFileSize(std::optional<std::int64_t> v) { fileSize_ = v; }

  // The kind of a new document: only exactly "pdf" is built.
  const std::optional<std::string> &type() const { return type_; }
  void setType(std::optional<std::string> v) { type_ = std::move(v); }
  // The file identifier written twice into a new document's trailer.
  const std::string &ids() const { return ids_; }
  void setIds(std::string v) { ids_ = std::move(v); }
  // Points.
  plat::Size mediaSize() const { return mediaSize_; }
  void setMediaSize(plat::Size v) { mediaSize_ = v; }
  const plat::Color &paperColor() const { return paperColor_; }
  void setPaperColor(plat::Color v) { paperColor_ = v; }

private:
  std::int32_t index_ = -1;
  std::optional<std::string> type_;
  std::string ids_;
  plat::Size mediaSize_;
  plat::Color paperColor_ = plat::Color::white();
  std::optional<std::string> name_, path_;
  std::shared_ptr<const std::string> data_;
  std::optional<std::string> mimeType_, desc_;
  std::optional<plat::Date> creationDate_, modificationDate_;
  std::optional<std::int64_t> fileSize_;
};
