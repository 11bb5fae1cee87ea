// XML from memory: read it with tight budgets and with the defaults (as it
// is and with blank text dropped and CDATA read as text), write back what
// read, and read that again: the same tree must come back, character data
// compared as one text where pieces meet (a split CDATA section is two).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base/Log.h"
#include "platform/base/Xml.h"

namespace {

using plat::xml::Node;

// Elements with their attributes; runs of character data as one text.
void shape(const Node &n, std::string &out) {
  out += "<" + n.name();
  for (const plat::xml::Attribute &a : n.attributes()) out += " " + a.name + "=" + a.value;
  out += ">";
  std::string text;
  for (const auto &k : n.children()) {
    if (!k->isElement()) {
      text += k->content();
      continue;
    }
    if (!text.empty()) out += "[" + text + "]";
    text.clear();
    shape(*k, out);
  }
  if (!text.empty()) out += "[" + text + "]";
  out += "</>";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static plat::LogCapture quiet;
  std::string_view bytes(reinterpret_cast<const char *>(data), size);
  std::string error;
  plat::xml::ReadOptions tight;
  tight.maxBytes = 4096;
  tight.maxDepth = 8;
  tight.maxNodes = 64;
  plat::xml::Document::read(bytes, tight, &error);
  plat::xml::ReadOptions loose;
  loose.dropBlankText = true;
  loose.cdataAsText = true;
  plat::xml::Document::read(bytes, loose, &error);
  std::optional<plat::xml::Document> doc = plat::xml::Document::read(bytes, {}, &error);
  if (!doc) return 0;
  doc->root()->textContent();
  std::optional<std::string> written = doc->write(&error);
  // Names the reader took are names the writer takes.
  if (!written) std::abort();
  std::optional<plat::xml::Document> back = plat::xml::Document::read(*written, {}, &error);
  if (!back) std::abort();
  std::string a, b;
  shape(*doc->root(), a);
  shape(*back->root(), b);
  if (a != b) std::abort();
  return 0;
}
