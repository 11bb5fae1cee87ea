// The record that writes the output's /Encrypt dictionary from an
// encrypter's values; its strings are never encrypted, because the writer's
// encrypter skips this record's number.
#pragma once

#include <string>

#include "diDAZWriter/XPDObj.h"

class XPDEncrypt;

class XPDObjStandardEncDict : public XPDObj {
public:
  // encA stays the caller's; subFilter NULL or empty writes none.
  XPDObjStandardEncDict(XPDEncrypt *encA, const char *subFilterA);

  void Write(XBuffer *buf) override;

private:
  void writeBytes(XBuffer *buf, const char *key, const unsigned char *bytes, int n);

  XPDEncrypt *enc;
  std::string subFilter;
};
