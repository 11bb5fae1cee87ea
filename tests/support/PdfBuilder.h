// Builds small PDF files in memory for tests: objects from text, streams
// with their /Length, and a classic xref table or an xref stream (packed /W
// fields, optionally with an object stream and Flate). Also appends
// incremental updates to an existing file.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zztest {

class PdfBuilder {
public:
  // A new file starting with the header (and a binary comment line).
  explicit PdfBuilder(const std::string &version = "1.7");
  // An incremental update appended to base; new numbers start at firstNum.
  PdfBuilder(const std::string &base, int firstNum);

  // "num gen obj\n" body "\nendobj\n"; num 0 takes the next free number.
  // Returns the object number.
  int addObject(const std::string &body, int num = 0, int gen = 0);
  // A stream object: dict holds the entries without "<<" ">>"; /Length is
  // added with the size of data unless dict names a /Length itself.
  int addStream(const std::string &dict, const std::string &data, int num = 0, int gen = 0);
  // An object stored in the object stream of finishXRefStream.
  int addCompressedObject(const std::string &body, int num = 0);
  // Bytes written as they are (for damaged files).
  void addRaw(const std::string &bytes);

  int nextNum() const { return next; }
  // Offset of an object's header, -1 when it was not written here.
  long offsetOf(int num) const;
  // Offset of the last xref section written by a finish call.
  long xrefOffset() const { return xrefPos; }
  size_t size() const { return out.size(); }

  // Classic xref table and trailer; trailer holds the entries without "<<"
  // ">>" (/Size is added). Returns the whole file.
  std::string finishClassic(const std::string &trailer);

  struct XRefStreamOptions {
    bool flate = false;   // compress the xref stream and object stream
    int objStreamNum = 0; // 0: the next free number
  };
  // Xref stream (with the trailer entries in its dictionary); compressed
  // objects go into one object stream written first. Returns the file.
  std::string finishXRefStream(const std::string &trailer, const XRefStreamOptions &opts);
  std::string finishXRefStream(const std::string &trailer) { return finishXRefStream(trailer, XRefStreamOptions()); }

  // A document with a catalog (1), a page tree (2) and n empty pages.
  static std::string simpleDocument(int pages = 1);
  // A document like simpleDocument whose catalog also holds catalogEntries
  // (without "<<" ">>"), with further objects by number; an object numbered
  // like a page (3 to pages + 2) replaces that page.
  static std::string documentWith(int pages, const std::string &catalogEntries,
                                  const std::map<int, std::string> &objects);

  // The body of a stream object for addObject or documentWith: dict holds
  // the entries without "<<" ">>"; /Length is added.
  static std::string streamBody(const std::string &dict, const std::string &data);
  // zlib-compressed bytes, for /FlateDecode test data.
  static std::string flate(const std::string &data);

private:
  struct Entry {
    int type;    // 1: in the file at offset, 2: in an object stream
    long offset; // type 1: offset; type 2: object stream number
    int gen;     // type 1: generation; type 2: index
  };
  int take(int num);
  int sizeValue() const;

  std::string out;
  std::map<int, Entry> entries; // objects of this section
  std::vector<std::pair<int, std::string>> compressed;
  int next = 1;
  bool update = false;
  long xrefPos = -1;
};

} // namespace zztest
