// Builds PDF objects for the graphics tests from a small PDF-like text:
// numbers, /Names, (strings), <hex>, [arrays], <<dicts>>, true/false/null,
// and {N} for a reference to object N of a TestDoc (a held object as the
// writer's hook presents one, which resolves without a cross-reference
// table or the writer).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pdf/core/Object.h"

namespace gfxtest {

class TestHeldObj;

class TestDoc {
public:
  TestDoc();
  ~TestDoc();
  TestDoc(const TestDoc &) = delete;
  TestDoc &operator=(const TestDoc &) = delete;

  // Object N holds the value parsed from text.
  void set(int num, const std::string &text);
  // Object N is a stream with that dictionary text and data.
  void setStream(int num, const std::string &dictText, const std::string &data);
  // A reference object to N (created empty when new).
  Object ref(int num);
  // Parses text; {N} gives references to this document's objects.
  Object parse(const std::string &text);
  // A stream object (not indirect).
  Object stream(const std::string &dictText, const std::string &data);

private:
  TestHeldObj *get(int num);
  std::map<int, std::unique_ptr<TestHeldObj>> objs;
};

// Packs values of the given bit widths, most significant bit first; the
// last byte is padded with zero bits.
class BitWriter {
public:
  void put(unsigned long long value, int bits);
  // Pads to the next byte boundary.
  void flush();
  const std::string &data();

private:
  std::string out;
  unsigned long long acc = 0;
  int nAcc = 0;
};

} // namespace gfxtest
