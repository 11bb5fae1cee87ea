/*
 * Assembles a whole PDF as one string although its header and cross-reference table, which come
 * first, must state offsets of objects that come later. Object numbers are handed out first, then
 * the bodies are collected by number, then offsets are computed from fixed-width sizes, and the
 * front part is put together last. The numbering carries the layout: pageStart and pageEnd find a
 * page's range from the object that follows a page object.
 */
#include "SortedLayoutBuilder.h"

#include <cstdio>
#include <map>

namespace zztest {

namespace {

// The fixed ten digits let the caller count a number's bytes before knowing its value: 1234 gives
// 0000001234.
std::string padded(long v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%010ld", v);
  return buf;
}

std::string streamObject(const std::string &dict, const std::string &data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

} // namespace

SortedLayoutFile buildSortedLayout(const SortedLayoutSpec &spec) {
  SortedLayoutFile f;
  const int n = spec.pages;
  const int nodes = spec.nested ? (n + 1) / 2 : 0;
  std::map<int, std::string> objects;
  // Numbers 1 to 4 are the page table, its stream, the catalog and the root node; intermediate
  // nodes follow. Three flat pages without filler get contents 5, 7, 9 and page objects 6, 8, 10;
  // nested, two nodes take 5 and 6 and the first contents is 7.
  int next = 5 + nodes;
  std::vector<int> contents;
  for (int k = 0; k < n; ++k) {
    if (spec.filler > 0) objects[next++] = streamObject("", std::string((size_t)spec.filler, 'f'));
    contents.push_back(next);
    objects[next++] = streamObject("", "% page " + std::to_string(k + 1) + "\n1 0 0 rg 50 50 200 300 re f");
    // Reserves the page's number after its contents; the body is filled in below.
    f.pageObjects.push_back(next++);
  }
  const int size = next;

  std::string table;
  for (int num : f.pageObjects) {
    // Lowest byte first: object 6 becomes 06 00 00 00.
    for (int b = 0; b < 4; ++b) table += (char)((unsigned)num >> (8 * b) & 0xff);
  }
  if (!spec.tableBytes.empty()) table = spec.tableBytes;
  const long count = spec.tableCount >= 0 ? spec.tableCount : n;
  const std::string geometry =
      spec.geometry.empty() ? "<< /MediaBox [1 " + std::to_string(n) + " [0 0 612 792]] >>" : spec.geometry;
  objects[1] = "<< /P 2 0 R /P2 " + geometry + " >>";
  objects[2] = streamObject("/N " + std::to_string(count), table);
  objects[3] = "<< /Type /Catalog /Pages 4 0 R >>";

  std::string rootKids;
  for (int i = 0; i < (spec.nested ? nodes : n); ++i) {
    rootKids += std::to_string(spec.nested ? 5 + i : f.pageObjects[(size_t)i]) + " 0 R ";
  }
  objects[4] = "<< /Type /Pages /MediaBox [0 0 612 792] /Count " + std::to_string(n) + " /Kids [" + rootKids + "] >>";
  for (int i = 0; i < nodes; ++i) {
    std::string kids;
    int count = 0;
    for (int k = 2 * i; k < n && k < 2 * i + 2; ++k, ++count) {
      kids += std::to_string(f.pageObjects[(size_t)k]) + " 0 R ";
    }
    objects[5 + i] = "<< /Type /Pages /Parent 4 0 R " + std::string(i == 0 ? "/Rotate 90 " : "") + "/Count " +
                     std::to_string(count) + " /Kids [" + kids + "] >>";
  }
  for (int k = 0; k < n; ++k) {
    const int parent = spec.nested ? 5 + k / 2 : 4;
    objects[f.pageObjects[(size_t)k]] = "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Contents " +
                                        std::to_string(contents[(size_t)k]) + " 0 R >>";
  }

  // The header and the table have fixed sizes, so the objects' offsets are
  // known before the table is written.
  const std::string headerStart = "%PDF-1.7\n%/Sorted 1 /N " + std::to_string(n) + " /L0 ";
  const size_t headerSize = headerStart.size() + 10 + 5 + 10 + 5 + 10 + 1;
  const std::string trailer = "trailer\n<< /Size " + std::to_string(size) + " /Root 3 0 R >>\n";
  const std::string xrefHead = "xref\n0 " + std::to_string(size) + "\n";
  // An entry is 20 bytes: ten digits, a space, five digits, a space, the letter, a space and a
  // newline.
  const long bodyStart = (long)(headerSize + xrefHead.size() + 20 * (size_t)size + trailer.size());

  std::string body;
  f.offsets.assign((size_t)size, 0);
  // The map iterates by ascending number, so file order equals numbering order, which the page
  // ranges depend on.
  for (const auto &[num, text] : objects) {
    f.offsets[(size_t)num] = bodyStart + (long)body.size();
    body += std::to_string(num) + " 0 obj\n" + text + "\nendobj\n";
  }
  // A single page has no second page to start at, so the section runs to the end of the bodies.
  f.firstSection = n > 1 ? f.pageStart(2) : bodyStart + (long)body.size();
  const std::string tail = "startxref\n" + std::to_string(headerSize) + "\n%%EOF\n";
  const long length = bodyStart + (long)body.size() + (long)tail.size();

  std::string xref = xrefHead + "0000000000 65535 f \n";
  for (int i = 1; i < size; ++i) xref += padded(f.offsets[(size_t)i]) + " 00000 n \n";
  // lengthDelta alters the stated length and no other byte.
  f.bytes = headerStart + padded(f.firstSection) + " /LN " + padded(length + spec.lengthDelta) + " /P2 " +
            padded(f.offsets[1]) + "\n" + xref + trailer + body + tail;
  return f;
}

} // namespace zztest
