// The parameters of an XFDF import or export: the file or the bytes. The
// rest of the record (what is accepted, the XML being read or written)
// arrives with the XFDF reader and writer.
#pragma once

#include <memory>
#include <string>

#include "Lib/Model/Document/LMDocument.h"

class LMXFDFParam {
public:
  // Empty for none.
  const std::string &path() const { return path_; }
  void setPath(std::string v) { path_ = std::move(v); }
  // The XFDF bytes read or written; null for none.
  LMBytes data() const { return data_; }
  void setData(LMBytes v) { data_ = std::move(v); }

private:
  std::string path_;
  LMBytes data_;
};
