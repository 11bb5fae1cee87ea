// A document-level request and result record: an attachment to add, get,
// update or remove, and the entries that allAttachments lists. Absent
// strings, bytes and dates are nothing, not empty.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"

class LMDocumentMakeParam {
public:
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

private:
  std::int32_t index_ = -1;
  std::optional<std::string> name_, path_;
  std::shared_ptr<const std::string> data_;
  std::optional<std::string> mimeType_, desc_;
  std::optional<plat::Date> creationDate_, modificationDate_;
  std::optional<std::int64_t> fileSize_;
};
