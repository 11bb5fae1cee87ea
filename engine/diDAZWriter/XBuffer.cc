/*
 * Sends bytes to a growable memory block, a standard-I/O file or a caller's procedures, and turns
 * numbers and formatted text into bytes for them. The text and number methods build their result
 * in a local or scratch area and hand it to PutData, the one place that writes to the sink.
 * PutData asks CheckSize for room, moves the position by what was accepted and records a shortfall
 * as the error. Clear keeps that error, so a caller can check once after many writes.
 */
#include "diDAZWriter/XBuffer.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "util/Error.h"
#include "util/XMem.h"
#include "util/gfile.h"

namespace {

constexpr unsigned int defaultStep = 4096;
// The memory kind never asks the allocator for more than it can serve.
constexpr unsigned long long maxMemoryBytes = INT_MAX;
// Number areas: 64 characters and a spare.
constexpr int numberArea = 65;
constexpr int maxRealDigits = 20;

const char digitChars[] = "0123456789abcdef";

} // namespace

XBuffer::XBuffer(unsigned int initialSizeA, unsigned int growthStepA)
    : owns(true), kind(xbufMemory), sink(nullptr), initialSize(initialSizeA),
      growthStep(growthStepA ? growthStepA : defaultStep) {
  if (initialSize > 0 && initialSize <= maxMemoryBytes) {
    sink = xmalloc(initialSize);
    capacity = initialSize;
  }
}

XBuffer::XBuffer(const char *path) : owns(true), kind(xbufFile), sink(nullptr) {
  if (path) sink = openFile(path, "w+b");
}

XBuffer::XBuffer(outproc_st *proc, bool ownsA) : owns(ownsA), kind(xbufCallback), sink(proc) {}

XBuffer::XBuffer(FILE *f) : owns(false), kind(xbufFile), sink(f) {}

// The memory block is freed whatever owns says; that flag counts only for files and callback
// records.
XBuffer::~XBuffer() {
  if (sink) {
    switch (kind) {
    case xbufMemory: xfree(sink); break;
    case xbufFile:
      if (owns) fclose(static_cast<FILE *>(sink));
      break;
    case xbufCallback:
      if (owns) delete static_cast<outproc_st *>(sink);
      break;
    }
  }
  xfree(scratch);
}

//------------------------------------------------------------------------
// Raw output
//------------------------------------------------------------------------

bool XBuffer::CheckSize(unsigned int n) {
  unsigned long long needed = (unsigned long long)position + n;
  if (needed > UINT_MAX) return false;
  if (kind == xbufMemory && (needed > capacity || !sink)) {
    if (needed > maxMemoryBytes) return false;
    unsigned long long newCap = capacity;
    // Growth goes in whole steps from the present capacity: with 100 bytes, a step of 4096 and
    // 5000 needed, (4900 + 4095) / 4096 gives 2 steps and a new capacity of 8292.
    if (needed > newCap) newCap += (needed - newCap + growthStep - 1) / growthStep * growthStep;
    if (newCap > maxMemoryBytes) newCap = needed;
    // Reached with nothing needed and nothing allocated, as after Seek(0) on an empty buffer, so
    // that the sink still becomes a real block.
    if (newCap == 0) newCap = growthStep;
    void *block = xmalloc((uint32_t)newCap);
    if (sink && capacity) memcpy(block, sink, capacity);
    xfree(sink);
    sink = block;
    capacity = (unsigned int)newCap;
  }
  if (needed > length) length = (unsigned int)needed;
  return true;
}

// After a Seek the position may lie inside earlier data, which is then overwritten. With length
// 10, position 8 and 3 of 6 bytes accepted, position and length both become 11; from position 2
// the length would stay 10.
unsigned int XBuffer::PutData(const unsigned char *data, unsigned int n) {
  if (n == 0) return 0;
  unsigned int accepted = 0;
  const unsigned int oldLength = length;
  if (CheckSize(n)) {
    switch (kind) {
    case xbufMemory:
      memcpy(static_cast<unsigned char *>(sink) + position, data, n);
      accepted = n;
      break;
    case xbufFile:
      if (sink) accepted = (unsigned int)fwrite(data, 1, n, static_cast<FILE *>(sink));
      break;
    case xbufCallback: {
      outproc_st *proc = static_cast<outproc_st *>(sink);
      if (proc && proc->write) accepted = proc->write(proc->user, data, n);
      if (accepted > n) accepted = n;
      break;
    }
    }
  }
  if (accepted != n) {
    if (!error) error = xbufErrShortWrite;
    ::error(errIO, -1, "XBuffer PutData Failed");
    // The high-water mark follows what was really written.
    length = oldLength > position + accepted ? oldLength : position + accepted;
  }
  position += accepted;
  return accepted;
}

unsigned int XBuffer::PutStr(const char *s) {
  return s ? PutData((const unsigned char *)s, (unsigned int)strlen(s)) : 0;
}

unsigned int XBuffer::PutShort(short v) {
  unsigned char b[2] = {(unsigned char)((v >> 8) & 0xff), (unsigned char)(v & 0xff)};
  return PutData(b, 2);
}

unsigned int XBuffer::PutInt(int v) {
  unsigned int u = (unsigned int)v;
  unsigned char b[4] = {(unsigned char)(u >> 24), (unsigned char)(u >> 16), (unsigned char)(u >> 8), (unsigned char)u};
  return PutData(b, 4);
}

//------------------------------------------------------------------------
// Formatted output
//------------------------------------------------------------------------

char *XBuffer::format(const char *fmt, va_list args, char **heap, unsigned int *len) {
  *heap = nullptr;
  *len = 0;
  if (!scratch) scratch = (char *)xmalloc(scratchSize);
  va_list copy;
  // vsnprintf uses up the argument list it is given, so each pass gets a copy and args stays
  // usable for the second.
  va_copy(copy, args);
  int n = vsnprintf(scratch, scratchSize, fmt, copy);
  va_end(copy);
  if (n < 0) return nullptr;
  // A text of exactly 4096 characters goes to the heap, because the closing zero byte no longer
  // fits.
  if ((unsigned int)n < scratchSize) {
    *len = (unsigned int)n;
    return scratch;
  }
  // Too long for the scratch area: the whole text on the heap.
  *heap = (char *)xmalloc((uint32_t)n + 1);
  va_copy(copy, args);
  vsnprintf(*heap, (size_t)n + 1, fmt, copy);
  va_end(copy);
  *len = (unsigned int)n;
  return *heap;
}

unsigned int XBuffer::putFormatted(bool pdfNumbers, const char *fmt, va_list args) {
  char *heap;
  unsigned int len;
  char *text = format(fmt, args, &heap, &len);
  unsigned int r = 0;
  if (text) {
    // Commas in the literal text and in string arguments change as well: "1,5" becomes "1.5", but
    // "a, b" becomes "a. b".
    if (pdfNumbers) {
      for (unsigned int i = 0; i < len; ++i) {
        if (text[i] == ',') text[i] = '.';
      }
    }
    r = PutData((const unsigned char *)text, len);
  }
  xfree(heap);
  return r;
}

unsigned int XBuffer::Printf(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  unsigned int r = putFormatted(false, fmt, args);
  va_end(args);
  return r;
}

unsigned int XBuffer::PrintfR(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  unsigned int r = putFormatted(true, fmt, args);
  va_end(args);
  return r;
}

int XBuffer::PrintMessage(int level, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  char *heap;
  unsigned int len;
  char *text = format(fmt, args, &heap, &len);
  va_end(args);
  int r = ShowMessage(text ? text : "", level);
  xfree(heap);
  return r;
}

// Digits are stored backwards from the end of the area, and 0 still gives one digit. 255 with
// radix 16, zeroPad and width 4 comes out as 00ff; without zeroPad the width is ignored.
unsigned int XBuffer::PutUIntStr(unsigned int v, int zeroPad, int width, int radix) {
  if (radix < 2 || radix > 16) radix = 10;
  if (width > numberArea - 1) width = numberArea - 1;
  char area[numberArea];
  char *end = area + numberArea;
  char *p = end;
  do {
    *--p = digitChars[v % (unsigned int)radix];
    v /= (unsigned int)radix;
  } while (v);
  if (zeroPad) {
    while (end - p < width) *--p = '0';
  }
  return PutData((const unsigned char *)p, (unsigned int)(end - p));
}

unsigned int XBuffer::PutIntStr(int v, int zeroPad, int width, int radix) {
  if (radix < 2 || radix > 16) radix = 10;
  if (width > numberArea - 1) width = numberArea - 1;
  bool negative = v < 0;
  // Widening before the negation keeps INT_MIN right, whose magnitude 2147483648 has no int form.
  unsigned long long mag = negative ? (unsigned long long)(-(long long)v) : (unsigned long long)v;
  char area[numberArea];
  char *end = area + numberArea;
  char *p = end;
  do {
    *--p = digitChars[mag % (unsigned int)radix];
    mag /= (unsigned int)radix;
  } while (mag);
  // The sign takes one of the width places: -5 at width 4 becomes -005.
  if (zeroPad) {
    while ((end - p) + (negative ? 1 : 0) < width) *--p = '0';
  }
  if (negative) *--p = '-';
  return PutData((const unsigned char *)p, (unsigned int)(end - p));
}

// Scales the value to an integer holding all wanted digits, then takes digits off from the right.
// With 3 digits 12.5 becomes 12500; trim drops the two zeros, 5 is kept, the point follows, and
// the remaining 12 is the integer part, giving "12.5". Without trim it is "12.500".
unsigned int XBuffer::PutRealStr(double v, int digits, int trim, int forceFraction) {
  if (v == 0 && trim) return PutStr(forceFraction ? "0.0" : "0");
  if (digits < 0) digits = 0;
  if (digits > maxRealDigits) digits = maxRealDigits;
  double w;
  // NaN and magnitudes too small for a normal float come out as 0; large ones are cut to about the
  // float range, which also covers infinities.
  if (std::isnan(v) || (v >= -1.175e-38 && v <= 1.175e-38)) {
    w = 0;
  } else {
    w = v < -3.403e38 ? -3.403e38 : v > 3.403e38 ? 3.403e38 : v;
  }
  double n = std::floor(std::fabs(w) * std::pow(10.0, digits) + 0.5);
  auto nextDigit = [&n]() {
    // Adding a half before multiplying by 0.1 keeps rounding from lowering an exact quotient: n =
    // 30 gives 3.05, floored to 3, and a digit of 0.
    double q = std::floor((n + 0.5) * 0.1);
    double d = std::floor(n - 10 * q + 0.5);
    n = q;
    return d < 0 ? 0 : d > 9 ? 9 : (int)d;
  };
  char area[numberArea];
  char *end = area + numberArea;
  char *p = end;
  bool kept = false;
  for (int i = 0; i < digits; ++i) {
    int d = nextDigit();
    if (!trim || kept || d != 0) {
      *--p = (char)('0' + d);
      kept = true;
    }
  }
  if (forceFraction && !kept) {
    *--p = '0';
    kept = true;
  }
  if (kept || (digits <= 0 && !trim)) *--p = '.';
  // Runs at least once so that 0.5 gets its leading zero, and stops one place early to leave room
  // for the sign.
  do {
    *--p = (char)('0' + nextDigit());
  } while (n != 0 && p > area + 1);
  if (w < 0) *--p = '-';
  return PutData((const unsigned char *)p, (unsigned int)(end - p));
}

void XBuffer::PutRealStr1(const char *prefix, double a, const char *suffix, int digits) {
  PutStr(prefix);
  PutRealStr(a, digits, 1, 0);
  PutStr(suffix);
}

void XBuffer::PutRealStr2(const char *prefix, double a, double b, const char *suffix, int digits) {
  PutStr(prefix);
  PutRealStr(a, digits, 1, 0);
  PutChar(' ');
  PutRealStr(b, digits, 1, 0);
  PutStr(suffix);
}

void XBuffer::PutRealStr3(const char *prefix, double a, double b, double c, const char *suffix, int digits) {
  PutRealStr2(prefix, a, b, nullptr, digits);
  PutChar(' ');
  PutRealStr(c, digits, 1, 0);
  PutStr(suffix);
}

void XBuffer::PutRealStr4(const char *prefix, double a, double b, double c, double d, const char *suffix, int digits) {
  PutRealStr3(prefix, a, b, c, nullptr, digits);
  PutChar(' ');
  PutRealStr(d, digits, 1, 0);
  PutStr(suffix);
}

//------------------------------------------------------------------------
// Position and state
//------------------------------------------------------------------------

long XBuffer::Seek(long pos) {
  if (kind == xbufCallback || pos < 0 || (unsigned long)pos > UINT_MAX) return -1;
  if (kind == xbufFile) {
    if (!sink || gfseek(static_cast<FILE *>(sink), (GFileOffset)pos, SEEK_SET) != 0) return -1;
  }
  // Set first, since CheckSize(0) works from the position: a seek to 100 in a buffer of length 40
  // raises the length to 100, and the memory block grows if it must.
  position = (unsigned int)pos;
  if (!CheckSize(0)) return -1;
  return (long)position;
}

long XBuffer::Truncate(long len) {
  if (kind == xbufFile || len < 0) return -1;
  // Only shortens: from length 50, a len of 20 sets length and position to 20, while 80 changes
  // neither. The memory block keeps its capacity.
  if ((unsigned long)len <= length) {
    length = (unsigned int)len;
    position = (unsigned int)len;
  }
  return kind == xbufMemory ? (long)position : -1;
}

void XBuffer::Clear() {
  length = 0;
  position = 0;
  switch (kind) {
  case xbufMemory:
    xfree(sink);
    // A fresh block of the same capacity replaces the old one, so pointers taken from GetData
    // before are no longer valid.
    sink = capacity ? xmalloc(capacity) : nullptr;
    break;
  case xbufFile:
    if (sink) {
      rewind(static_cast<FILE *>(sink));
      gfseek(static_cast<FILE *>(sink), 0, SEEK_SET);
    }
    break;
  case xbufCallback: {
    outproc_st *proc = static_cast<outproc_st *>(sink);
    if (proc && proc->reset) proc->reset(proc->user);
    break;
  }
  }
}

int XBuffer::FFlush() {
  if (kind != xbufFile || !sink) return 0;
  // Buffered bytes that cannot be written are a short write too.
  int r = fflush(static_cast<FILE *>(sink));
  if (r != 0) {
    ::error(errIO, -1, "XBuffer PutData Failed");
    SetError(xbufErrShortWrite);
  }
  return r;
}

// The length is left as it was, so GetLength still tells how many bytes the returned block holds.
// With no sink and capacity 0, a later write of the memory kind starts a new block.
void *XBuffer::Detach() {
  void *s = sink;
  sink = nullptr;
  owns = false;
  position = 0;
  capacity = 0;
  return s;
}

//------------------------------------------------------------------------
// Hooks
//------------------------------------------------------------------------

bool XBuffer::PutObject(XPDObj *rec, Object *obj) {
  return objectWriter && objectWriter(rec, objectWriterData, this, obj) > 0;
}

long XBuffer::EncryptData(XBuffer *data, int num, int gen) {
  if (dataEncrypter && dataEncrypterData) return dataEncrypter(dataEncrypterData, data, num, gen);
  return (long)data->GetLength();
}

Stream *XBuffer::EncryptStream(Stream *str, int num, int gen) {
  if (streamEncrypter && streamEncrypterData) return streamEncrypter(streamEncrypterData, str, num, gen);
  return nullptr;
}
