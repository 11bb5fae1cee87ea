// Shared pieces of the fuzz targets: a quiet error function, memory streams
// over the input, and a reader that takes parameters from the input's head.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class MemStream;
class Object;
class Stream;
class XRef;

namespace zzfuzz {

// Drops the engine's messages (once per process); formatting them still runs.
void quietErrors();

// A memory stream over a private copy of the bytes; dict is taken over (NULL
// gives a null dictionary).
MemStream *memStream(const uint8_t *data, size_t size, Object *dict = nullptr);

// Parses one object from text (dictionaries and arrays built from literals).
void parseObject(const std::string &text, Object *obj);

// A file of the objects numbered from 1 with a classic cross-reference
// table; object 1 is the catalog.
std::string buildFile(const std::vector<std::string> &objects);

// A stream object's text with its /Length.
std::string streamObj(const std::string &dict, const std::string &data);

// Reads every byte a stream delivers, up to a bound well above what a
// fuzzer input can legitimately expand to.
void drain(Stream *str);

// Fetches the objects numbered below maxObjects (free entries skipped) and
// drains every stream among them.
void fetchAll(XRef *xref, int maxObjects);

// A folder of this process's own under /tmp, made at the first call and
// removed (when empty) as the process ends; "" when it cannot be made.
const std::string &privateFolder();

// A file of its own (under /tmp) holding bytes, removed with it; ok tells
// whether all were written.
class TempFile {
public:
  explicit TempFile(const std::string &bytes);
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  std::string path;
  bool ok = false;
};

// A work bound for drawing: the abort callback the interpreter and the
// rasteriser ask answers yes once it has been asked limit times.
struct PollBudget {
  explicit PollBudget(long limitA) : limit(limitA) {}
  static int check(void *data) {
    auto *b = static_cast<PollBudget *>(data);
    return ++b->polls > b->limit;
  }
  long polls = 0;
  long limit;
};

// Takes small parameters off the front of the input; the rest is the data.
class Input {
public:
  Input(const uint8_t *dataA, size_t sizeA) : data(dataA), size(sizeA) {}
  uint8_t byte() { return size ? (--size, *data++) : 0; }
  uint16_t u16() {
    uint16_t hi = byte();
    return static_cast<uint16_t>((hi << 8) | byte());
  }
  int32_t i32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return static_cast<int32_t>(v);
  }
  // A length-prefixed piece (at most 255 bytes).
  std::string piece() {
    size_t n = byte();
    if (n > size) n = size;
    std::string s(reinterpret_cast<const char *>(data), n);
    data += n;
    size -= n;
    return s;
  }
  const uint8_t *rest() const { return data; }
  size_t restSize() const { return size; }

private:
  const uint8_t *data;
  size_t size;
};

} // namespace zzfuzz
