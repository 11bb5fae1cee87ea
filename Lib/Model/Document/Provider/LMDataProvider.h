// A random-access byte source behind a document: open, close, size and a
// read at an offset. This class reads a local file; a host hands in its own
// subclass to serve bytes from anywhere else (overriding the four
// operations, and isClosing where it keeps no file).
//
// Bytes are served only while the provider is not closing: while its
// document (weak: the provider never keeps it alive) is set and not
// closing, and the file is open. Until then, and once the document starts
// closing, every read and size answers 0 without touching the file.
//
// Offsets and sizes are 32-bit: a file of 4 GiB or more is refused (size 0
// and an I/O error) rather than read truncated. Any thread: one lock per
// provider around each seek and read, seek-to-end and tell, and close; the
// closing test runs once before the lock and again inside it, so a close
// that took the lock first is seen.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

class LMDocument;

class LMDataProvider {
public:
  // initWithPath: stores the path; the file is opened by open.
  explicit LMDataProvider(std::string path = "");
  virtual ~LMDataProvider();
  LMDataProvider(const LMDataProvider &) = delete;
  LMDataProvider &operator=(const LMDataProvider &) = delete;

  // YES without a document, while the document is closing, or with no file
  // open.
  virtual bool isClosing() const;
  // Opens the file for binary reading; on failure reports the engine I/O
  // error "Couldn't open file '...'" and stays without a file.
  virtual void open();
  // getBytes:offset:size: up to count bytes at offset into buffer; the
  // count read (fewer at the end), 0 when closing.
  virtual std::int32_t getBytesOffsetSize(unsigned char *buffer, std::uint32_t offset, std::int32_t count);
  // The file's length, 0 when closing.
  virtual std::uint32_t size();
  // Closes the file if one is open; no closing test.
  virtual void close();

  std::string path() const;
  void setPath(std::string v);
  std::shared_ptr<LMDocument> doc() const;
  void setDoc(const std::shared_ptr<LMDocument> &v);

private:
  // The closing test, with lock held and the document taken before it.
  bool closingLocked(const std::shared_ptr<LMDocument> &document) const;

  mutable std::mutex lock;
  std::FILE *file = nullptr;
  std::string path_;
  std::weak_ptr<LMDocument> doc_;
};
