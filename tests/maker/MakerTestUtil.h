// What the page editor's tests share: page contents and boxes read back,
// the trailer's values, and lists of page ranges and paths.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "util/GList.h"

class PDFDoc;

namespace mtest {

// The decoded content of page n ("" without one).
std::string contentOf(PDFDoc *doc, int n);
// The contents of every page, "|"-separated.
std::string contents(PDFDoc *doc);
std::string contents(const std::string &bytes);
// "x1 y1 x2 y2" of page n's media or crop box.
std::string mediaBox(PDFDoc *doc, int n);
std::string cropBox(PDFDoc *doc, int n);

// Integer pairs in the item slots, as the page editor reads ranges.
class Ranges {
public:
  explicit Ranges(std::vector<int> items);
  ~Ranges() { delete list; }
  Ranges(const Ranges &) = delete;
  Ranges &operator=(const Ranges &) = delete;
  GList *get() const { return list; }

private:
  GList *list;
};

// A list of GString* paths.
class Paths {
public:
  explicit Paths(const std::vector<std::string> &paths);
  ~Paths();
  Paths(const Paths &) = delete;
  Paths &operator=(const Paths &) = delete;
  GList *get() const { return list; }

private:
  GList *list;
};

} // namespace mtest
