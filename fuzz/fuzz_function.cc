// PostScript-calculator, sampled, exponential and stitching functions:
// parsed from the input and evaluated at inputs taken from it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pdf/core/Object.h"
#include "pdf/gfx/Function.h"
#include "pdf/stream/Stream.h"

namespace {

// Pairs for n dimensions in one PDF array: bounds(2, "0", "1") gives "[ 0 1 0 1 ]".
std::string bounds(int n, const char *lo, const char *hi) {
  std::string s = "[";
  for (int i = 0; i < n; ++i) s += std::string(" ") + lo + " " + hi;
  return s + " ]";
}

void evaluate(Function *f, zzfuzz::Input &in) {
  std::vector<double> x(32), y(32);
  for (int round = 0; round < 8; ++round) {
    // Read as signed 8.8 fixed point, so inputs run from -128 to just under 128: 0xFF80 becomes
    // -0.5. That lies outside the sampled functions' 0 to 1 Domain, so values beyond it are tried
    // too.
    for (int i = 0; i < f->getInputSize() && i < 32; ++i) x[i] = static_cast<int16_t>(in.u16()) / 256.0;
    f->transform(x.data(), y.data());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  zzfuzz::quietErrors();
  zzfuzz::Input in(data, size);
  // The order of these reads is the input format; changing it gives saved inputs another meaning.
  uint8_t mode = in.byte() % 3;
  int nIn = 1 + in.byte() % 4, nOut = 1 + in.byte() % 8;
  Object obj;
  if (mode == 0) {
    std::string dict =
        "<< /FunctionType 4 /Domain " + bounds(nIn, "-1000", "1000") + " /Range " + bounds(nOut, "-1e9", "1e9") + " >>";
    Object d;
    zzfuzz::parseObject(dict, &d);
    std::string prog = in.piece() + in.piece();
    obj.initStream(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(prog.data()), prog.size(), &d));
  } else if (mode == 1) {
    std::string sizes = "[";
    // Each dimension gets 0 to 19 samples, zero included. Four inputs and eight outputs declare at
    // most 19^4 * 8 = 1042568 values, however few bytes follow.
    for (int i = 0; i < nIn; ++i) sizes += " " + std::to_string(in.byte() % 20);
    sizes += " ]";
    // BitsPerSample runs from 0 to 33 and Order from 0 to 3, so values the PDF format does not
    // allow reach the parser as well.
    std::string dict = "<< /FunctionType 0 /Domain " + bounds(nIn, "0", "1") + " /Range " + bounds(nOut, "0", "1") +
                       " /Size " + sizes + " /BitsPerSample " + std::to_string(in.byte() % 34) + " /Order " +
                       std::to_string(in.byte() % 4) + " >>";
    Object d;
    zzfuzz::parseObject(dict, &d);
    std::string samples = in.piece() + in.piece();
    obj.initStream(zzfuzz::memStream(reinterpret_cast<const uint8_t *>(samples.data()), samples.size(), &d));
  } else {
    // Exponential and stitching functions are plain dictionaries.
    zzfuzz::parseObject(in.piece() + in.piece(), &obj);
  }
  Function *f = Function::parse(&obj, nullptr, nIn, -1);
  if (!f) return 0;
  // Inputs come from whatever bytes the definition left over.
  evaluate(f, in);
  f->decRefCnt();
  return 0;
}
