/*
 * Turns PDF function objects into evaluators that map input numbers to output numbers.
 * Function::parse looks in the cache, picks the subclass by FunctionType and lets its constructor
 * validate the dictionary; a constructor reports success through ok, which parse tests before it
 * hands the function out. The shared init reads domain and range and has to run first, since the
 * later checks use the counts it sets. Callers then use transform. Sampled and PostScript
 * functions remember their last input and output under evalMutex, while the PostScript kind
 * compiles its program once and interprets it on a stack.
 */
#include "pdf/gfx/Function.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxParseGuard.h"
#include "pdf/stream/Stream.h"
#include "util/Error.h"
#include "util/GString.h"

namespace {

// Sampled tables beyond this many samples are refused: the table is decoded
// into doubles up front, so the bound keeps a file from taking the memory.
const long long sampledFuncMaxSamples = 1 << 23;

// NaN becomes lo, so what comes out can be converted to an index or written as an output. With
// limits 0 and 1, 1.5 gives 1.
double clipTo(double x, double lo, double hi) {
  if (std::isnan(x)) {
    return lo;
  }
  return x < lo ? lo : x > hi ? hi : x;
}

} // namespace

//------------------------------------------------------------------------
// Function
//------------------------------------------------------------------------

Function::Function() : refCnt(1), nInputs(0), nOutputs(0), hasRange(0) {
  // Number 0 marks a function that has no cache entry; parse sets a ref only when its number is
  // above 0. The constructor leaves the reference count at 1, which belongs to whoever called new.
  cacheRef.num = cacheRef.gen = 0;
  memset(domain, 0, sizeof(domain));
  memset(range, 0, sizeof(range));
}

Function::~Function() {}

// The object deletes itself when the last reference goes, so a caller must not touch it after this
// call.
void Function::decRefCnt() {
  if (refCnt.dec() == 0) {
    delete this;
  }
}

// Returns a reference the caller owns, or nullptr after reporting an error. expectedOutputs below
// 0 leaves the number of outputs open in the size check. recursion is the nesting level of
// stitching functions.
Function *Function::parse(Object *funcObj, XRef *xref, int expectedInputs, int expectedOutputs, int recursion) {
  // A stitching function that names itself is not in the cache while it is being parsed, so each
  // level would parse it again; this limit ends that.
  if (recursion > functionMaxRecursion) {
    error(errSyntaxError, -1, "Loop detected in function objects");
    return nullptr;
  }

  Ref ref;
  // The cache is used only for a function given by reference when there is an xref; a direct
  // object is parsed on each call.
  GCache<Function> *cache = gfxGetObjRef(funcObj, &ref) && xref ? xref->getFunctionCache() : nullptr;
  RefPtr<Function> func = adoptRef(gcacheLookup(cache, ref));
  int fresh = !func;

  if (fresh) {
    Object obj;
    funcObj->fetch(xref, &obj);
    if (obj.isName()) {
      if (!obj.isName("Identity")) {
        error(errSyntaxError, -1, "Expected function dictionary or stream");
        return nullptr;
      }
      if (expectedInputs != expectedOutputs) {
        error(errSyntaxError, -1, "Invalid use of identity function");
        return nullptr;
      }
      func = adoptRef(new IdentityFunction(expectedInputs));
    } else if (obj.isDict() || obj.isStream()) {
      Dict *dict = obj.isStream() ? obj.streamGetDict() : obj.getDict();
      std::optional<int> type = dict->lookupInt("FunctionType");
      if (!type) {
        error(errSyntaxError, -1, "Function type is missing or wrong type");
        return nullptr;
      }
      int funcType = *type;
      if (funcType == 0) {
        func = adoptRef(new SampledFunction(&obj, dict));
      } else if (funcType == 2) {
        func = adoptRef(new ExponentialFunction(&obj, dict));
      } else if (funcType == 3) {
        func = adoptRef(new StitchingFunction(&obj, dict, xref, expectedInputs, expectedOutputs, recursion));
      } else if (funcType == 4) {
        func = adoptRef(new PostScriptFunction(&obj, dict));
      } else {
        error(errSyntaxError, -1, "Unimplemented function type ({0:d})", funcType);
        return nullptr;
      }
      // A constructor cannot return a failure, so it leaves ok at 0. Returning here lets func drop
      // the half-built object.
      if (!func->isOk()) {
        return nullptr;
      }
    } else {
      error(errSyntaxError, -1, "Expected function dictionary or stream");
      return nullptr;
    }
  }

  // A cached function is checked like a fresh one: the same object may be
  // named where another number of inputs or outputs is needed.
  if (func->getInputSize() != expectedInputs || (expectedOutputs >= 0 && func->getOutputSize() != expectedOutputs)) {
    error(errSyntaxError, -1, "Incorrect number of function inputs or outputs");
    return nullptr;
  }

  // Reached only after isOk and the size check, so a refused object is not stored and is parsed
  // again when named again.
  if (fresh && cache && ref.num > 0) {
    func->setCacheRef(ref);
    cache->add(func.get());
  }
  return func.release();
}

// Reads what the function types share and returns 0 on bad data. Subclass constructors call it
// before anything else because their checks rely on nInputs, nOutputs and hasRange.
int Function::init(Dict *dict) {
  Object obj1, obj2;

  dict->lookup("Domain", &obj1);
  if (!obj1.isArray()) {
    error(errSyntaxError, -1, "Function is missing domain");
    return 0;
  }
  int len = obj1.arrayGetLength();
  // One number beyond the last full pair is tolerated and ignored: a length of 3 gives nInputs =
  // 1.
  if (len > 2 * funcMaxInputs + 1) {
    error(errSyntaxError, -1, "Functions with more than {0:d} inputs are unsupported", funcMaxInputs);
    return 0;
  }
  nInputs = len / 2;
  for (int i = 0; i < nInputs; ++i) {
    for (int j = 0; j < 2; ++j) {
      obj1.arrayGet(2 * i + j, &obj2);
      if (!obj2.isNum()) {
        error(errSyntaxError, -1, "Illegal value in function domain array");
        return 0;
      }
      domain[i][j] = obj2.getNum();
      obj2.free();
    }
  }
  obj1.free();

  // Range is optional here. Without it nOutputs stays 0 and the subclass either refuses the
  // function or takes the count from its own entries.
  hasRange = 0;
  nOutputs = 0;
  dict->lookup("Range", &obj1);
  if (obj1.isArray()) {
    hasRange = 1;
    len = obj1.arrayGetLength();
    if (len > 2 * funcMaxOutputs + 1) {
      error(errSyntaxError, -1, "Functions with more than {0:d} outputs are unsupported", funcMaxOutputs);
      return 0;
    }
    nOutputs = len / 2;
    for (int i = 0; i < nOutputs; ++i) {
      for (int j = 0; j < 2; ++j) {
        obj1.arrayGet(2 * i + j, &obj2);
        if (!obj2.isNum()) {
          error(errSyntaxError, -1, "Illegal value in function range array");
          return 0;
        }
        range[i][j] = obj2.getNum();
        obj2.free();
      }
    }
  }
  return 1;
}

//------------------------------------------------------------------------
// IdentityFunction
//------------------------------------------------------------------------

IdentityFunction::IdentityFunction(int nInputsA) {
  // The count is held within the domain array. A caller that asked for more inputs than that is
  // then turned down by the size check in parse.
  if (nInputsA < 0) {
    nInputsA = 0;
  } else if (nInputsA > funcMaxInputs) {
    nInputsA = funcMaxInputs;
  }
  nInputs = nOutputs = nInputsA;
  for (int i = 0; i < nInputs; ++i) {
    domain[i][0] = 0;
    domain[i][1] = 1;
  }
  hasRange = 0;
}

Function *IdentityFunction::copy() { return new IdentityFunction(nInputs); }

void IdentityFunction::transform(double *in, double *out) {
  for (int i = 0; i < nOutputs; ++i) {
    out[i] = in[i];
  }
}

//------------------------------------------------------------------------
// SampledFunction
//------------------------------------------------------------------------

SampledFunction::SampledFunction(Object *funcObj, Dict *dict) : sampleCount(0), ok(0) {
  Object obj1, obj2;

  // Each early return below leaves ok at 0, and parse then discards the object; ok is set once the
  // table is complete.
  if (!init(dict)) {
    return;
  }
  if (!hasRange) {
    error(errSyntaxError, -1, "Type 0 function is missing range");
    return;
  }
  // Evaluation works on 1 << nInputs corner values, so the work doubles with each further input.
  if (nInputs > sampledFuncMaxInputs) {
    error(errSyntaxError, -1, "Sampled functions with more than {0:d} inputs are unsupported", sampledFuncMaxInputs);
    return;
  }
  if (!funcObj->isStream()) {
    error(errSyntaxError, -1, "Type 0 function isn't a stream");
    return;
  }
  Stream *str = funcObj->getStream();

  dict->lookup("Size", &obj1);
  if (!obj1.isArray() || obj1.arrayGetLength() != nInputs) {
    error(errSyntaxError, -1, "Function has missing or invalid size array");
    return;
  }
  for (int i = 0; i < nInputs; ++i) {
    obj1.arrayGet(i, &obj2);
    if (!obj2.isInt()) {
      error(errSyntaxError, -1, "Illegal value in function size array");
      return;
    }
    sampleSize[i] = obj2.getInt();
    obj2.free();
    // Sizes of at least 1 are needed by the overflow test below, which divides by them.
    if (sampleSize[i] <= 0) {
      error(errSyntaxError, -1, "Illegal non-positive value in function size array");
      return;
    }
  }
  obj1.free();

  // sampleCount = nOutputs * product of sizes, checked before any use.
  long long count = nOutputs;
  long long gridPoints = 1;
  for (int i = 0; i < nInputs; ++i) {
    // Tested by division before multiplying, so neither product passes INT_MAX. gridPoints is
    // tracked on its own because an empty Range makes nOutputs 0, and count would then stay 0
    // however large the grid is.
    if (INT_MAX / sampleSize[i] < (count > gridPoints ? count : gridPoints)) {
      error(errSyntaxError, -1, "Integer overflow in sampled function setup");
      return;
    }
    count *= sampleSize[i];
    gridPoints *= sampleSize[i];
  }

  // Precomputes, for each corner of a grid cell, its distance in samples from the cell's lowest
  // corner. Bit i of c selects the upper neighbour along input i, and the first input varies
  // fastest. With sizes 4 and 3 and three outputs, corner 3 gives (1 * 4 + 1) * 3 = 15.
  int nCorners = 1 << nInputs;
  cornerOffset.reset(new int[nCorners]);
  for (int c = 0; c < nCorners; ++c) {
    long long off = 0;
    for (int i = nInputs - 1; i >= 0; --i) {
      // An input with a single sample has no upper neighbour, so both of its corners use the same
      // sample.
      int bit = (sampleSize[i] > 1) ? ((c >> i) & 1) : 0;
      off = off * sampleSize[i] + bit;
    }
    cornerOffset[c] = (int)(off * nOutputs);
  }

  // A width of 0 gives no defined sample value, and wider than 32 bits is
  // no PDF width at all.
  int sampleBits = dict->lookupInt("BitsPerSample", 0);
  if (sampleBits < 1 || sampleBits > 32) {
    error(errSyntaxError, -1, "Function has missing or invalid BitsPerSample");
    return;
  }
  // Scales the largest sample to 1, for 8 bits by 1/255. pow is used because shifting an int by 32
  // is undefined.
  double sampleMul = 1.0 / (std::pow(2.0, (double)sampleBits) - 1);

  dict->lookup("Encode", &obj1);
  // An Encode array that is absent or of the wrong length is replaced by the full grid, 0 to size
  // - 1. A bad element in an array of the right length is an error.
  if (obj1.isArray() && obj1.arrayGetLength() == 2 * nInputs) {
    for (int i = 0; i < nInputs; ++i) {
      for (int j = 0; j < 2; ++j) {
        obj1.arrayGet(2 * i + j, &obj2);
        if (!obj2.isNum()) {
          error(errSyntaxError, -1, "Illegal value in function encode array");
          return;
        }
        encode[i][j] = obj2.getNum();
        obj2.free();
      }
    }
  } else {
    for (int i = 0; i < nInputs; ++i) {
      encode[i][0] = 0;
      encode[i][1] = sampleSize[i] - 1;
    }
  }
  obj1.free();
  for (int i = 0; i < nInputs; ++i) {
    // The slope from domain to grid position is stored so that transform needs no division. Domain
    // 0..1 with five samples gives 4, so input 0.3 lands at 1.2.
    inputMul[i] = (encode[i][1] - encode[i][0]) / (domain[i][1] - domain[i][0]);
  }

  dict->lookup("Decode", &obj1);
  if (obj1.isArray() && obj1.arrayGetLength() == 2 * nOutputs) {
    for (int i = 0; i < nOutputs; ++i) {
      for (int j = 0; j < 2; ++j) {
        obj1.arrayGet(2 * i + j, &obj2);
        if (!obj2.isNum()) {
          error(errSyntaxError, -1, "Illegal value in function decode array");
          return;
        }
        decode[i][j] = obj2.getNum();
        obj2.free();
      }
    }
  } else {
    // Without a usable Decode array the samples are spread over the Range.
    for (int i = 0; i < nOutputs; ++i) {
      decode[i][0] = range[i][0];
      decode[i][1] = range[i][1];
    }
  }
  obj1.free();

  if (count > sampledFuncMaxSamples) {
    error(errSyntaxError, -1, "Sampled function table is too large");
    return;
  }
  // count is at most 2^23 here, so it fits an int. The allocation keeps at least one element for a
  // function with no outputs.
  sampleCount = (int)count;
  samples.reset(new double[sampleCount > 0 ? sampleCount : 1]);
  interpBuf.reset(new double[nCorners]);

  // Read the samples: widths 8, 16 and 32 whole bytes, others bit-packed.
  str->reset();
  unsigned long long bitBuf = 0;
  int bitBufLen = 0;
  for (int i = 0; i < sampleCount; ++i) {
    unsigned int s;
    if (sampleBits == 8) {
      s = (unsigned int)str->getChar();
    } else if (sampleBits == 16) {
      s = (unsigned int)str->getChar();
      s = (s << 8) + (unsigned int)str->getChar();
    } else if (sampleBits == 32) {
      s = (unsigned int)str->getChar();
      s = (s << 8) + (unsigned int)str->getChar();
      s = (s << 8) + (unsigned int)str->getChar();
      s = (s << 8) + (unsigned int)str->getChar();
    } else {
      // Tops the buffer up by bytes until one sample fits, takes it from the high end and keeps
      // the rest. At 12 bits the first sample reads two bytes and leaves 4 bits; the second needs
      // one more byte. Samples follow each other without padding, and bytes past the end of the
      // data count as 0xff.
      while (bitBufLen < sampleBits) {
        int c = str->getChar();
        bitBuf = (bitBuf << 8) | (unsigned int)(c < 0 ? 0xff : c);
        bitBufLen += 8;
      }
      s = (unsigned int)((bitBuf >> (bitBufLen - sampleBits)) & ((1ULL << sampleBits) - 1));
      bitBufLen -= sampleBits;
      bitBuf &= (1ULL << bitBufLen) - 1;
    }
    samples[i] = (double)s * sampleMul;
  }
  str->close();

  ok = 1;
  double in[funcMaxInputs];
  for (int i = 0; i < nInputs; ++i) {
    // The remembered input is set below the domain so that it differs from in, which makes this
    // first transform compute a result. lastInput and lastOutput then form a matching pair for
    // later calls.
    lastInput[i] = domain[i][0] - 1;
    in[i] = domain[i][0];
  }
  transform(in, lastOutput);
}

// Makes an independent copy with its own tables. interpBuf is only allocated, since its contents
// matter just within one transform. The lock covers the last input and output, which another
// thread may be changing in func.
SampledFunction::SampledFunction(SampledFunction *func) {
  nInputs = func->nInputs;
  nOutputs = func->nOutputs;
  memcpy(domain, func->domain, sizeof(domain));
  memcpy(range, func->range, sizeof(range));
  hasRange = func->hasRange;
  memcpy(sampleSize, func->sampleSize, sizeof(sampleSize));
  memcpy(encode, func->encode, sizeof(encode));
  memcpy(decode, func->decode, sizeof(decode));
  memcpy(inputMul, func->inputMul, sizeof(inputMul));
  int nCorners = 1 << nInputs;
  cornerOffset.reset(new int[nCorners]);
  memcpy(cornerOffset.get(), func->cornerOffset.get(), nCorners * sizeof(int));
  sampleCount = func->sampleCount;
  samples.reset(new double[sampleCount > 0 ? sampleCount : 1]);
  memcpy(samples.get(), func->samples.get(), sampleCount * sizeof(double));
  interpBuf.reset(new double[nCorners]);
  std::lock_guard<std::mutex> lock(func->evalMutex);
  memcpy(lastInput, func->lastInput, sizeof(lastInput));
  memcpy(lastOutput, func->lastOutput, sizeof(lastOutput));
  ok = func->ok;
}

SampledFunction::~SampledFunction() = default;

Function *SampledFunction::copy() { return new SampledFunction(this); }

void SampledFunction::transform(double *in, double *out) {
  // Held for the whole evaluation because interpBuf is scratch space shared by the callers of this
  // object, as are the remembered values.
  std::lock_guard<std::mutex> lock(evalMutex);

  // A repeat of the previous input is answered from lastOutput. NaN compares unequal to itself, so
  // it is computed each time.
  int same = 1;
  for (int i = 0; i < nInputs; ++i) {
    if (in[i] != lastInput[i]) {
      same = 0;
      break;
    }
  }
  if (same) {
    for (int j = 0; j < nOutputs; ++j) {
      out[j] = lastOutput[j];
    }
    return;
  }

  int e[funcMaxInputs];
  double efrac[funcMaxInputs];
  for (int i = 0; i < nInputs; ++i) {
    double x = (in[i] - domain[i][0]) * inputMul[i] + encode[i][0];
    // A domain of zero width makes inputMul infinite or NaN, and zero times infinity is NaN; such
    // an input is placed at the first sample.
    if (std::isnan(x)) {
      x = 0;
    }
    // Limiting happens in grid units, so an input outside the domain ends at an edge sample and
    // the conversion to int stays in range.
    x = clipTo(x, 0, sampleSize[i] - 1);
    e[i] = (int)x;
    // The last grid point is treated as the far end of the cell before it, so that the upper
    // neighbour exists. With five samples, x = 4 gives e = 3 and efrac = 1.
    if (sampleSize[i] >= 2 && e[i] == sampleSize[i] - 1) {
      e[i] = sampleSize[i] - 2;
    }
    efrac[i] = x - e[i];
  }

  // Same ordering as cornerOffset, so the two can be added. Sizes 4 and 3, cell (2, 1) and three
  // outputs give (1 * 4 + 2) * 3 = 18.
  long long base = 0;
  for (int i = nInputs - 1; i >= 0; --i) {
    base = base * sampleSize[i] + e[i];
  }
  base *= nOutputs;

  int nCorners = 1 << nInputs;
  for (int j = 0; j < nOutputs; ++j) {
    for (int c = 0; c < nCorners; ++c) {
      interpBuf[c] = samples[base + j + cornerOffset[c]];
    }
    // Pass i blends the pairs that differ in input i and halves the number of values, for two
    // inputs 4, 2, 1. Writing in place works because slot k / 2 has already been read when it is
    // overwritten.
    for (int i = 0, t = nCorners; i < nInputs; ++i, t >>= 1) {
      for (int k = 0; k < t; k += 2) {
        interpBuf[k >> 1] = (1 - efrac[i]) * interpBuf[k] + efrac[i] * interpBuf[k + 1];
      }
    }
    // The blended value is a fraction of the Decode interval: 0.5 with Decode -1..1 gives 0. The
    // result is then held to the Range.
    out[j] = clipTo(decode[j][0] + interpBuf[0] * (decode[j][1] - decode[j][0]), range[j][0], range[j][1]);
  }

  for (int i = 0; i < nInputs; ++i) {
    lastInput[i] = in[i];
  }
  for (int j = 0; j < nOutputs; ++j) {
    lastOutput[j] = out[j];
  }
}

//------------------------------------------------------------------------
// ExponentialFunction
//------------------------------------------------------------------------

ExponentialFunction::ExponentialFunction(Object * /*funcObj*/, Dict *dict) : exponent(1), ok(0) {
  Object obj1, obj2;

  if (!init(dict)) {
    return;
  }
  if (nInputs != 1) {
    error(errSyntaxError, -1, "Exponential function with more than one input");
    return;
  }

  dict->lookup("C0", &obj1);
  if (obj1.isArray()) {
    int len = obj1.arrayGetLength();
    // With a Range, C0 must have as many numbers as the Range has pairs; without one, C0 decides
    // the number of outputs.
    if (hasRange && len != nOutputs) {
      error(errSyntaxError, -1, "Function's C0 array is wrong length");
      return;
    }
    // Checked before nOutputs is set, because the loops over c0, c1 and out run to nOutputs.
    if (len > funcMaxOutputs) {
      error(errSyntaxError, -1, "Functions with more than {0:d} outputs are unsupported", funcMaxOutputs);
      return;
    }
    nOutputs = len;
    for (int i = 0; i < nOutputs; ++i) {
      obj1.arrayGet(i, &obj2);
      if (!obj2.isNum()) {
        error(errSyntaxError, -1, "Illegal value in function C0 array");
        return;
      }
      c0[i] = obj2.getNum();
      obj2.free();
    }
  } else {
    // The default C0 is a single 0, so it fits only a function with one output.
    if (hasRange && nOutputs != 1) {
      error(errSyntaxError, -1, "Function's C0 array is wrong length");
      return;
    }
    nOutputs = 1;
    c0[0] = 0;
  }
  obj1.free();

  dict->lookup("C1", &obj1);
  if (obj1.isArray()) {
    if (obj1.arrayGetLength() != nOutputs) {
      error(errSyntaxError, -1, "Function's C1 array is wrong length");
      return;
    }
    for (int i = 0; i < nOutputs; ++i) {
      obj1.arrayGet(i, &obj2);
      if (!obj2.isNum()) {
        error(errSyntaxError, -1, "Illegal value in function C1 array");
        return;
      }
      c1[i] = obj2.getNum();
      obj2.free();
    }
  } else {
    // C1 defaults to a single 1 and may be left out only when C0 settled on one output.
    if (nOutputs != 1) {
      error(errSyntaxError, -1, "Function's C1 array is wrong length");
      return;
    }
    c1[0] = 1;
  }
  obj1.free();

  // N has no default; without a number the function is refused.
  std::optional<double> n = dict->lookupNum("N");
  if (!n) {
    error(errSyntaxError, -1, "Function has missing or invalid N");
    return;
  }
  exponent = *n;
  ok = 1;
}

// There is no remembered result in this type, so the copy needs no lock.
ExponentialFunction::ExponentialFunction(ExponentialFunction *func) {
  nInputs = func->nInputs;
  nOutputs = func->nOutputs;
  memcpy(domain, func->domain, sizeof(domain));
  memcpy(range, func->range, sizeof(range));
  hasRange = func->hasRange;
  memcpy(c0, func->c0, sizeof(c0));
  memcpy(c1, func->c1, sizeof(c1));
  exponent = func->exponent;
  ok = func->ok;
}

Function *ExponentialFunction::copy() { return new ExponentialFunction(this); }

// Computes C0 + x^N * (C1 - C0) for each output. With C0 = 10, C1 = 20, N = 2 and x = 0.5 this is
// 10 + 0.25 * 10 = 12.5. The range array holds real limits only when hasRange is set, hence the
// test.
void ExponentialFunction::transform(double *in, double *out) {
  double x = clipTo(in[0], domain[0][0], domain[0][1]);
  double t = std::pow(x, exponent);
  for (int i = 0; i < nOutputs; ++i) {
    out[i] = c0[i] + t * (c1[i] - c0[i]);
    if (hasRange) {
      out[i] = clipTo(out[i], range[i][0], range[i][1]);
    }
  }
}

//------------------------------------------------------------------------
// StitchingFunction
//------------------------------------------------------------------------

StitchingFunction::StitchingFunction(Object * /*funcObj*/, Dict *dict, XRef *xref, int expectedInputs,
                                     int expectedOutputs, int recursion)
    : k(0), ok(0) {
  Object obj1, obj2;

  if (!init(dict)) {
    return;
  }
  if (nInputs != 1) {
    error(errSyntaxError, -1, "Stitching function with more than one input");
    return;
  }

  dict->lookup("Functions", &obj1);
  if (!obj1.isArray() || obj1.arrayGetLength() < 1) {
    error(errSyntaxError, -1, "Missing 'Functions' entry in stitching function");
    return;
  }
  int n = obj1.arrayGetLength();
  // The arrays are sized for n functions, while k counts those parsed so far. The two are equal
  // once the loop has finished without a return.
  funcs.reset(new RefPtr<Function>[n]);
  bounds.reset(new double[n + 1]);
  encode.reset(new double[2 * n]);
  scale.reset(new double[n]);
  for (int i = 0; i < n; ++i) {
    // Fetched without resolving the reference, so that parse sees the object number and can use
    // the function cache.
    obj1.arrayGetNF(i, &obj2);
    Function *f = Function::parse(&obj2, xref, expectedInputs, expectedOutputs, recursion + 1);
    obj2.free();
    if (!f) {
      return;
    }
    funcs[k++] = adoptRef(f);
    // The first subfunction fixes nOutputs, replacing the count init took from Range; the others
    // have to agree, as they write to the same out array.
    if (i == 0) {
      nOutputs = f->getOutputSize();
    }
    if (f->getInputSize() != 1 || f->getOutputSize() != nOutputs) {
      error(errSyntaxError, -1, "Incompatible subfunctions in stitching function");
      return;
    }
  }
  obj1.free();

  dict->lookup("Bounds", &obj1);
  // The file lists only the k - 1 inner limits. The domain ends are added at both sides, so domain
  // 0..1 with Bounds [0.5] becomes 0, 0.5, 1.
  if (!obj1.isArray() || obj1.arrayGetLength() != k - 1) {
    error(errSyntaxError, -1, "Missing or invalid 'Bounds' entry in stitching function");
    return;
  }
  bounds[0] = domain[0][0];
  for (int i = 1; i < k; ++i) {
    obj1.arrayGet(i - 1, &obj2);
    if (!obj2.isNum()) {
      error(errSyntaxError, -1, "Invalid type in 'Bounds' array in stitching function");
      return;
    }
    bounds[i] = obj2.getNum();
    obj2.free();
  }
  bounds[k] = domain[0][1];
  obj1.free();

  dict->lookup("Encode", &obj1);
  if (!obj1.isArray() || obj1.arrayGetLength() != 2 * k) {
    error(errSyntaxError, -1, "Missing or invalid 'Encode' entry in stitching function");
    return;
  }
  for (int i = 0; i < 2 * k; ++i) {
    obj1.arrayGet(i, &obj2);
    if (!obj2.isNum()) {
      error(errSyntaxError, -1, "Invalid type in 'Encode' array in stitching function");
      return;
    }
    encode[i] = obj2.getNum();
    obj2.free();
  }
  obj1.free();

  for (int i = 0; i < k; ++i) {
    // A piece of zero width would divide by zero; with scale 0 its input maps to the start of its
    // Encode pair.
    if (bounds[i] == bounds[i + 1]) {
      scale[i] = 0;
    } else {
      scale[i] = (encode[2 * i + 1] - encode[2 * i]) / (bounds[i + 1] - bounds[i]);
    }
  }
  ok = 1;
}

StitchingFunction::StitchingFunction(StitchingFunction *func) {
  nInputs = func->nInputs;
  nOutputs = func->nOutputs;
  memcpy(domain, func->domain, sizeof(domain));
  memcpy(range, func->range, sizeof(range));
  hasRange = func->hasRange;
  k = func->k;
  funcs.reset(new RefPtr<Function>[k]);
  for (int i = 0; i < k; ++i) {
    // The subfunctions are shared through their reference counts and not copied, unlike the number
    // arrays.
    funcs[i] = func->funcs[i];
  }
  bounds.reset(new double[k + 1]);
  memcpy(bounds.get(), func->bounds.get(), (k + 1) * sizeof(double));
  encode.reset(new double[2 * k]);
  memcpy(encode.get(), func->encode.get(), 2 * k * sizeof(double));
  scale.reset(new double[k]);
  memcpy(scale.get(), func->scale.get(), k * sizeof(double));
  ok = func->ok;
}

StitchingFunction::~StitchingFunction() {}

Function *StitchingFunction::copy() { return new StitchingFunction(this); }

// Finds the piece holding x, maps x into that piece's Encode interval and lets the subfunction
// write out.
void StitchingFunction::transform(double *in, double *out) {
  double x = clipTo(in[0], domain[0][0], domain[0][1]);
  int i;
  // The last piece is taken without a comparison, so the upper domain end belongs to it. An x
  // equal to an inner bound goes to the piece on its right: with bounds 0, 0.5, 1, x = 0.5 selects
  // piece 1.
  for (i = 0; i < k - 1; ++i) {
    if (x < bounds[i + 1]) {
      break;
    }
  }
  // For bounds 0, 0.5, 1 and Encode 0 1 0 1, x = 0.75 gives (0.75 - 0.5) * 2 + 0 = 0.5.
  double t = (x - bounds[i]) * scale[i] + encode[2 * i];
  funcs[i]->transform(&t, out);
}

//------------------------------------------------------------------------
// PostScriptFunction
//------------------------------------------------------------------------

enum PSObjectType { psBool = 0, psInt = 1, psReal = 2, psOperator = 3, psBlock = 4 };

// The order is tied to psOpNames: lookupPSOp returns a table index that is stored directly as the
// operator, so a new name needs the same place in both lists. The last three have no table entry;
// parseCode emits them itself.
enum PSOp {
  psOpAbs,
  psOpAdd,
  psOpAnd,
  psOpAtan,
  psOpBitshift,
  psOpCeiling,
  psOpCopy,
  psOpCos,
  psOpCvi,
  psOpCvr,
  psOpDiv,
  psOpDup,
  psOpEq,
  psOpExch,
  psOpExp,
  psOpFalse,
  psOpFloor,
  psOpGe,
  psOpGt,
  psOpIdiv,
  psOpIndex,
  psOpLe,
  psOpLn,
  psOpLog,
  psOpLt,
  psOpMod,
  psOpMul,
  psOpNe,
  psOpNeg,
  psOpNot,
  psOpOr,
  psOpPop,
  psOpRoll,
  psOpRound,
  psOpSin,
  psOpSqrt,
  psOpSub,
  psOpTrue,
  psOpTruncate,
  psOpXor,
  psOpIf,
  psOpIfelse,
  psOpReturn
};

// Serves both as an entry of the compiled program and as a value on the stack. type tells which
// union member is valid; blk holds an index into the program.
struct PSObject {
  int type;
  union {
    int booln;
    int intg;
    double real;
    int op;
    int blk;
  };
};

namespace {

// Sorted for the binary search of the compiler.
const char *const psOpNames[] = {
    "abs",   "add", "and",  "atan",  "bitshift", "ceiling", "copy",  "cos",  "cvi",      "cvr",
    "div",   "dup", "eq",   "exch",  "exp",      "false",   "floor", "ge",   "gt",       "idiv",
    "index", "le",  "ln",   "log",   "lt",       "mod",     "mul",   "ne",   "neg",      "not",
    "or",    "pop", "roll", "round", "sin",      "sqrt",    "sub",   "true", "truncate", "xor",
};
const int nPSOps = sizeof(psOpNames) / sizeof(psOpNames[0]);

// Nesting of braces: compilation and interpretation recurse once per block.
const int psMaxBlockDepth = 100;
// Compiled program size bound (entries).
const int psMaxCodeSize = 1 << 20;

const int psStackSize = 100;

} // namespace

// Operand stack that grows downwards: sp is the top entry, psStackSize means empty and 0 means
// full. A push or pop that fails reports an error and changes nothing, and a failed pop yields 0,
// so evaluation carries on. After two pushes sp is 98.
class PSStack {
public:
  PSStack() : sp(psStackSize) {}
  void pushBool(int b) {
    if (checkOverflow()) {
      stack[--sp].type = psBool;
      stack[sp].booln = b;
    }
  }
  void pushInt(int i) {
    if (checkOverflow()) {
      stack[--sp].type = psInt;
      stack[sp].intg = i;
    }
  }
  void pushReal(double r) {
    if (checkOverflow()) {
      stack[--sp].type = psReal;
      stack[sp].real = r;
    }
  }
  int popBool() {
    // The emptiness test comes first because checkType reads stack[sp], which lies past the array
    // when the stack is empty. A value of the wrong type stays on the stack.
    if (checkUnderflow() && checkType(psBool, psBool)) {
      return stack[sp++].booln;
    }
    return 0;
  }
  int popInt() {
    if (checkUnderflow() && checkType(psInt, psInt)) {
      return stack[sp++].intg;
    }
    return 0;
  }
  double popNum() {
    // Accepts both number types and widens an integer to double.
    if (checkUnderflow() && checkType(psInt, psReal)) {
      double r = stack[sp].type == psInt ? (double)stack[sp].intg : stack[sp].real;
      ++sp;
      return r;
    }
    return 0;
  }
  int empty() const { return sp == psStackSize; }
  int topIsInt() const { return sp < psStackSize && stack[sp].type == psInt; }
  int topIsReal() const { return sp < psStackSize && stack[sp].type == psReal; }
  // Two entries are needed, so sp must be at least 2 below the end. The interpreter uses these
  // tests to choose integer, real or boolean handling before it pops.
  int topTwoAreInts() const { return sp < psStackSize - 1 && stack[sp].type == psInt && stack[sp + 1].type == psInt; }
  int topTwoAreNums() const {
    return sp < psStackSize - 1 && (stack[sp].type == psInt || stack[sp].type == psReal) &&
           (stack[sp + 1].type == psInt || stack[sp + 1].type == psReal);
  }
  int topTwoAreBools() const {
    return sp < psStackSize - 1 && stack[sp].type == psBool && stack[sp + 1].type == psBool;
  }
  void copy(int n) {
    if (n <= 0) {
      error(errSyntaxError, -1, "Invalid copy param value");
      return;
    }
    // psStackSize - sp is the number of entries present.
    if (n > psStackSize - sp) {
      error(errSyntaxError, -1, "Stack underflow in PostScript function");
      return;
    }
    // Because the stack grows down, sp is also the number of free slots.
    if (n > sp) {
      error(errSyntaxError, -1, "Stack overflow in PostScript function");
      return;
    }
    for (int i = sp + n - 1; i >= sp; --i) {
      stack[i - n] = stack[i];
    }
    sp -= n;
  }
  void roll(int n, int j) {
    if (n <= 0 || n > psStackSize || sp + n > psStackSize) {
      return;
    }
    // Reduces j to 0..n-1; long long keeps the sum from overflowing. For n = 3, j = -1 becomes 2.
    j = (int)(((long long)j % n + n) % n);
    if (j == 0) {
      return;
    }
    for (int i = 0; i < j; ++i) {
      // One step moves the top entry to the bottom of the group. With c on top, a b c becomes c a
      // b, and a second step gives b c a.
      PSObject obj = stack[sp];
      for (int k = sp; k < sp + n - 1; ++k) {
        stack[k] = stack[k + 1];
      }
      stack[sp + n - 1] = obj;
    }
  }
  void index(int i) {
    if (sp == 0) {
      error(errSyntaxError, -1, "Stack overflow in PostScript function");
      return;
    }
    // Entry 0 is the top, so i must stay below the number of entries.
    if (i < 0 || i >= psStackSize - sp) {
      error(errSyntaxError, -1, "Invalid index param value");
      return;
    }
    --sp;
    // The new slot shifts the old top to sp + 1, which is why 1 is added.
    stack[sp] = stack[sp + 1 + i];
  }
  void pop() {
    if (checkUnderflow()) {
      ++sp;
    }
  }

private:
  int checkOverflow() {
    if (sp == 0) {
      error(errSyntaxError, -1, "Stack overflow in PostScript function");
      return 0;
    }
    return 1;
  }
  int checkUnderflow() {
    if (sp == psStackSize) {
      error(errSyntaxError, -1, "Stack underflow in PostScript function");
      return 0;
    }
    return 1;
  }
  int checkType(int t1, int t2) {
    if (stack[sp].type != t1 && stack[sp].type != t2) {
      error(errSyntaxError, -1, "Type mismatch in PostScript function");
      return 0;
    }
    return 1;
  }

  PSObject stack[psStackSize];
  int sp;
};

namespace {

// Reads the next token of the program; nullptr at the end of the data.
std::unique_ptr<GString> getPSToken(Stream *str) {
  // Skips white space and comments, then reads a brace, a number or a name.
  int c;
  int comment = 0;
  for (;;) {
    if ((c = str->getChar()) == EOF) {
      return nullptr;
    }
    if (comment) {
      // A comment runs to the end of its line, and either line-end character closes it.
      if (c == '\x0a' || c == '\x0d') {
        comment = 0;
      }
    } else if (c == '%') {
      comment = 1;
    } else if (!isspace(c)) {
      break;
    }
  }
  auto s = std::make_unique<GString>();
  s->append((char)c);
  // A brace is a token by itself, even when it touches the next word.
  if (c == '{' || c == '}') {
    return s;
  }
  // Long tokens are cut; the rest is consumed.
  const int maxTokenLen = 256;
  if (isdigit(c) || c == '.' || c == '-') {
    // The next character is looked at before it is taken, so the one that ends a token stays in
    // the stream: "2{" yields "2" and then "{". Exponents are not part of a number; "1e5" splits
    // into "1" and "e5", and the latter is no known operator.
    while ((c = str->lookChar()) != EOF && (isdigit(c) || c == '.' || c == '-')) {
      str->getChar();
      if (s->getLength() < maxTokenLen) {
        s->append((char)c);
      }
    }
  } else {
    while ((c = str->lookChar()) != EOF && isalnum(c)) {
      str->getChar();
      if (s->getLength() < maxTokenLen) {
        s->append((char)c);
      }
    }
  }
  return s;
}

int lookupPSOp(const char *name) {
  // The two ends lie just outside the table and are not read, because mid falls strictly between
  // them. A name that is absent gives -1.
  int a = -1, b = nPSOps;
  // invariant: psOpNames[a] < name < psOpNames[b]
  while (b - a > 1) {
    int mid = (a + b) / 2;
    int cmp = strcmp(psOpNames[mid], name);
    if (cmp < 0) {
      a = mid;
    } else if (cmp > 0) {
      b = mid;
    } else {
      return mid;
    }
  }
  return -1;
}

// Converting a double outside the int range is undefined in C++, so such values stop at the limits
// and NaN becomes 0. Inside the range the fraction is dropped: -3.7 gives -3.
int clampToInt(double x) {
  if (std::isnan(x)) {
    return 0;
  }
  if (x >= 2147483647.0) {
    return INT_MAX;
  }
  if (x <= -2147483648.0) {
    return INT_MIN;
  }
  return (int)x;
}

} // namespace

PostScriptFunction::PostScriptFunction(Object *funcObj, Dict *dict) : codeSize(0), codeLen(0), ok(0) {
  if (!init(dict)) {
    return;
  }
  // transform pops nOutputs values and limits each to its range pair, so the Range is needed for
  // both.
  if (!hasRange) {
    error(errSyntaxError, -1, "Type 4 function is missing range");
    return;
  }
  if (!funcObj->isStream()) {
    error(errSyntaxError, -1, "Type 4 function isn't a stream");
    return;
  }
  Stream *str = funcObj->getStream();

  str->reset();
  // The outer "{" is consumed here; parseCode starts inside a block and reads up to its closing
  // brace.
  std::unique_ptr<GString> tok = getPSToken(str);
  if (!tok || tok->cmp("{")) {
    error(errSyntaxError, -1, "Expected '{{' at start of PostScript function");
    str->close();
    return;
  }
  tok.reset();
  int codePtr = 0;
  if (!parseCode(str, &codePtr, 0)) {
    str->close();
    return;
  }
  // codeLen counts the entries in use and codeSize those allocated. exec stops at codeLen, so it
  // has to be set before the transform call below.
  codeLen = codePtr;
  str->close();

  ok = 1;
  double in[funcMaxInputs];
  for (int i = 0; i < nInputs; ++i) {
    // As in SampledFunction, an input below the domain forces the first evaluation, which fills
    // lastInput and lastOutput with a matching pair.
    lastInput[i] = domain[i][0] - 1;
    in[i] = domain[i][0];
  }
  transform(in, lastOutput);
}

PostScriptFunction::PostScriptFunction(PostScriptFunction *func) {
  nInputs = func->nInputs;
  nOutputs = func->nOutputs;
  memcpy(domain, func->domain, sizeof(domain));
  memcpy(range, func->range, sizeof(range));
  hasRange = func->hasRange;
  codeSize = func->codeSize;
  codeLen = func->codeLen;
  code = func->code;
  // Another thread may be storing a result in func; the program and the limits do not change after
  // construction and are read without the lock.
  std::lock_guard<std::mutex> lock(func->evalMutex);
  memcpy(lastInput, func->lastInput, sizeof(lastInput));
  memcpy(lastOutput, func->lastOutput, sizeof(lastOutput));
  ok = func->ok;
}

PostScriptFunction::~PostScriptFunction() = default;

Function *PostScriptFunction::copy() { return new PostScriptFunction(this); }

// Appends one entry and advances codePtr, growing the program by 64 entries when it is full.
void PostScriptFunction::addCode(int *codePtr, int kind, int intVal, double realVal) {
  if (*codePtr >= codeSize) {
    codeSize += 64;
    code.resize(codeSize);
  }
  // The reference is taken after the resize, which may move the entries.
  PSObject &o = code[*codePtr];
  o.type = kind;
  if (kind == psReal) {
    o.real = realVal;
  } else {
    // Operators, blocks and integers are all stored through intg; the union lets them be read back
    // as op or blk.
    o.intg = intVal;
  }
  ++*codePtr;
}

// Compiles one block, up to its closing brace, and returns 0 after reporting an error. Nested
// blocks recurse and land in the same flat program, so codePtr is shared by the levels.
int PostScriptFunction::parseCode(Stream *str, int *codePtr, int depth) {
  for (;;) {
    if (*codePtr > psMaxCodeSize) {
      error(errSyntaxError, -1, "PostScript function is too large");
      return 0;
    }
    std::unique_ptr<GString> tok = getPSToken(str);
    if (!tok) {
      error(errSyntaxError, -1, "Unexpected end of PostScript function stream");
      return 0;
    }
    const char *p = tok->getCString();
    if (isdigit(*p) || *p == '.' || *p == '-') {
      // A decimal point makes the number a real; without one it is an integer, cut to the int
      // range if it is too large.
      if (strchr(p, '.')) {
        addCode(codePtr, psReal, 0, atof(p));
      } else {
        addCode(codePtr, psInt, clampToInt((double)strtoll(p, nullptr, 10)), 0);
      }
    } else if (!strcmp(p, "{")) {
      if (depth >= psMaxBlockDepth) {
        error(errSyntaxError, -1, "PostScript function is nested too deeply");
        return 0;
      }
      // The operator follows its blocks in the text but must precede them in the program, so three
      // entries are reserved: the operator, the start of the else block and the place to continue.
      // In { dup 0 lt { neg } if } they are entries 3 to 5, neg is 6, and entry 5 receives 8.
      int opPtr = *codePtr;
      addCode(codePtr, psOperator, psOpIf, 0);
      addCode(codePtr, psBlock, 0, 0);
      addCode(codePtr, psBlock, 0, 0);
      if (!parseCode(str, codePtr, depth + 1)) {
        return 0;
      }
      // -1 means that no second block has been seen; the checks below use it to match the blocks
      // to if or ifelse.
      int elsePtr = -1;
      tok = getPSToken(str);
      if (!tok) {
        error(errSyntaxError, -1, "Unexpected end of PostScript function stream");
        return 0;
      }
      if (!tok->cmp("{")) {
        elsePtr = *codePtr;
        if (!parseCode(str, codePtr, depth + 1)) {
          return 0;
        }
        tok = getPSToken(str);
        if (!tok) {
          error(errSyntaxError, -1, "Unexpected end of PostScript function stream");
          return 0;
        }
      }
      if (!tok->cmp("if")) {
        if (elsePtr >= 0) {
          error(errSyntaxError, -1, "Got 'if' operator with two blocks in PostScript function");
          return 0;
        }
        // Patched by index and not through a saved pointer, since compiling the blocks may have
        // moved the program.
        code[opPtr].op = psOpIf;
        code[opPtr + 2].blk = *codePtr;
      } else if (!tok->cmp("ifelse")) {
        if (elsePtr < 0) {
          error(errSyntaxError, -1, "Got 'ifelse' operator with one block in PostScript function");
          return 0;
        }
        code[opPtr].op = psOpIfelse;
        code[opPtr + 1].blk = elsePtr;
        code[opPtr + 2].blk = *codePtr;
      } else {
        error(errSyntaxError, -1, "Expected if/ifelse operator in PostScript function");
        return 0;
      }
    } else if (!strcmp(p, "}")) {
      // Each block ends in a return entry, which is what makes exec leave the matching level.
      addCode(codePtr, psOperator, psOpReturn, 0);
      return 1;
    } else {
      // if and ifelse are absent from the name table, so without a block before them they are
      // reported as unknown.
      int op = lookupPSOp(p);
      if (op < 0) {
        error(errSyntaxError, -1, "Unknown operator '{0:t}' in PostScript function", tok.get());
        return 0;
      }
      addCode(codePtr, psOperator, op, 0);
    }
  }
}

void PostScriptFunction::transform(double *in, double *out) {
  {
    // The lock covers the comparison and the copying only. The evaluation runs without it, as it
    // uses a local stack and a program that no longer changes, so several threads can evaluate at
    // once.
    std::lock_guard<std::mutex> lock(evalMutex);
    int same = 1;
    for (int i = 0; i < nInputs; ++i) {
      if (in[i] != lastInput[i]) {
        same = 0;
        break;
      }
    }
    if (same) {
      for (int i = 0; i < nOutputs; ++i) {
        out[i] = lastOutput[i];
      }
      return;
    }
  }

  PSStack stack;
  // Pushed in order, so the last input is on top when the program starts.
  for (int i = 0; i < nInputs; ++i) {
    stack.pushReal(in[i]);
  }
  exec(&stack, 0, 0);
  // The last output is on top of the stack, hence the reverse order. A missing value pops as 0 and
  // is then limited to the range.
  for (int i = nOutputs - 1; i >= 0; --i) {
    out[i] = clipTo(stack.popNum(), range[i][0], range[i][1]);
  }

  // Input and output are stored under one lock, so a reader gets both from the same evaluation.
  std::lock_guard<std::mutex> lock(evalMutex);
  for (int i = 0; i < nInputs; ++i) {
    lastInput[i] = in[i];
  }
  for (int i = 0; i < nOutputs; ++i) {
    lastOutput[i] = out[i];
  }
}

// Interprets one block. An integer division by zero (or of the most negative
// integer by -1) has no result: the evaluation stops there (returns 0) and
// the outputs are what the stack holds, limited to the range.
int PostScriptFunction::exec(PSStack *stack, int codePtr, int depth) {
  // Same limit as in parseCode: the deepest block that compiles still runs.
  if (depth > psMaxBlockDepth) {
    return 0;
  }
  for (;;) {
    // Reaching the end of the program without a return entry stops the evaluation.
    if (codePtr < 0 || codePtr >= codeLen) {
      return 0;
    }
    const PSObject &o = code[codePtr];
    switch (o.type) {
    case psBool:
      stack->pushBool(o.booln);
      ++codePtr;
      continue;
    case psInt:
      stack->pushInt(o.intg);
      ++codePtr;
      continue;
    case psReal:
      stack->pushReal(o.real);
      ++codePtr;
      continue;
    case psOperator: break;
    default: return 0;
    }
    if (o.op == psOpIf || o.op == psOpIfelse) {
      int b = stack->popBool();
      int cont = 1;
      if (b) {
        // The first block starts right after the three reserved entries. Its return entry ends the
        // recursive call, and execution goes on at the index kept in the third entry.
        cont = exec(stack, codePtr + 3, depth + 1);
      } else if (o.op == psOpIfelse) {
        cont = exec(stack, code[codePtr + 1].blk, depth + 1);
      }
      // A stop inside a block ends the outer levels as well.
      if (!cont) {
        return 0;
      }
      codePtr = code[codePtr + 2].blk;
      continue;
    }
    if (o.op == psOpReturn) {
      return 1;
    }
    // Advanced before the operator runs, so the cases below can simply break.
    ++codePtr;
    int i1, i2, r;
    double r1, r2;
    switch (o.op) {
    case psOpAbs:
      if (stack->topIsInt()) {
        i1 = stack->popInt();
        // The most negative integer has no positive counterpart in an int, so the result becomes
        // the real 2147483648. psOpNeg does the same.
        if (i1 == INT_MIN) {
          stack->pushReal(-(double)i1);
        } else {
          stack->pushInt(i1 < 0 ? -i1 : i1);
        }
      } else {
        stack->pushReal(fabs(stack->popNum()));
      }
      break;
    case psOpNeg:
      if (stack->topIsInt()) {
        i1 = stack->popInt();
        if (i1 == INT_MIN) {
          stack->pushReal(-(double)i1);
        } else {
          stack->pushInt(-i1);
        }
      } else {
        stack->pushReal(-stack->popNum());
      }
      break;
    case psOpAdd:
    case psOpSub:
    case psOpMul:
      if (stack->topTwoAreInts()) {
        // The second operand is on top and popped first: 5 3 sub gives 2.
        i2 = stack->popInt();
        i1 = stack->popInt();
        int overflow;
        if (o.op == psOpAdd) {
          overflow = __builtin_add_overflow(i1, i2, &r);
        } else if (o.op == psOpSub) {
          overflow = __builtin_sub_overflow(i1, i2, &r);
        } else {
          overflow = __builtin_mul_overflow(i1, i2, &r);
        }
        if (overflow) {
          // Out of integer range: the result becomes a real.
          double d1 = i1, d2 = i2;
          stack->pushReal(o.op == psOpAdd ? d1 + d2 : o.op == psOpSub ? d1 - d2 : d1 * d2);
        } else {
          stack->pushInt(r);
        }
      } else {
        r2 = stack->popNum();
        r1 = stack->popNum();
        stack->pushReal(o.op == psOpAdd ? r1 + r2 : o.op == psOpSub ? r1 - r2 : r1 * r2);
      }
      break;
    case psOpDiv:
      // The result is real even for two integers: 7 2 div gives 3.5. Division by zero follows IEEE
      // arithmetic and is not an error here.
      r2 = stack->popNum();
      r1 = stack->popNum();
      stack->pushReal(r1 / r2);
      break;
    case psOpIdiv:
    case psOpMod:
      i2 = stack->popInt();
      i1 = stack->popInt();
      if (i2 == 0 || (i1 == INT_MIN && i2 == -1)) {
        error(errSyntaxError, -1, "Invalid integer division in PostScript function");
        return 0;
      }
      stack->pushInt(o.op == psOpIdiv ? i1 / i2 : i1 % i2);
      break;
    case psOpAnd:
    case psOpOr:
    case psOpXor:
      // Two integers are combined bit by bit; anything else is popped as booleans.
      if (stack->topTwoAreInts()) {
        i2 = stack->popInt();
        i1 = stack->popInt();
        stack->pushInt(o.op == psOpAnd ? (i1 & i2) : o.op == psOpOr ? (i1 | i2) : (i1 ^ i2));
      } else {
        i2 = stack->popBool();
        i1 = stack->popBool();
        stack->pushBool(o.op == psOpAnd ? (i1 && i2) : o.op == psOpOr ? (i1 || i2) : (!i1 != !i2));
      }
      break;
    case psOpNot:
      if (stack->topIsInt()) {
        // An integer is inverted bit by bit, so 5 gives -6.
        stack->pushInt(~stack->popInt());
      } else {
        stack->pushBool(!stack->popBool());
      }
      break;
    case psOpBitshift: {
      i2 = stack->popInt();
      i1 = stack->popInt();
      // Shifting as unsigned avoids undefined results for negative values and fills with zeros on
      // the right shift: -1 shifted by -28 gives 15. The count is negated as long long because the
      // most negative int cannot be.
      unsigned int u = (unsigned int)i1;
      if (i2 > 0) {
        u <<= (unsigned int)i2 % 32;
      } else if (i2 < 0) {
        u >>= (unsigned int)(-(long long)i2 % 32);
      }
      stack->pushInt((int)u);
      break;
    }
    case psOpEq:
    case psOpNe: {
      int eq;
      // An integer and a real are compared as numbers, so 1 and 1.0 are equal; otherwise both
      // operands have to be booleans.
      if (stack->topTwoAreInts()) {
        i2 = stack->popInt();
        i1 = stack->popInt();
        eq = i1 == i2;
      } else if (stack->topTwoAreNums()) {
        r2 = stack->popNum();
        r1 = stack->popNum();
        eq = r1 == r2;
      } else {
        i2 = stack->popBool();
        i1 = stack->popBool();
        eq = i1 == i2;
      }
      stack->pushBool(o.op == psOpEq ? eq : !eq);
      break;
    }
    case psOpGe:
    case psOpGt:
    case psOpLe:
    case psOpLt: {
      int res;
      if (stack->topTwoAreInts()) {
        i2 = stack->popInt();
        i1 = stack->popInt();
        res = o.op == psOpGe ? i1 >= i2 : o.op == psOpGt ? i1 > i2 : o.op == psOpLe ? i1 <= i2 : i1 < i2;
      } else {
        r2 = stack->popNum();
        r1 = stack->popNum();
        res = o.op == psOpGe ? r1 >= r2 : o.op == psOpGt ? r1 > r2 : o.op == psOpLe ? r1 <= r2 : r1 < r2;
      }
      stack->pushBool(res);
      break;
    }
    case psOpCeiling:
    case psOpFloor:
    case psOpRound:
    case psOpTruncate:
      // An integer is already whole and stays on the stack with its type unchanged.
      if (!stack->topIsInt()) {
        r1 = stack->popNum();
        if (o.op == psOpCeiling) {
          r1 = ceil(r1);
        } else if (o.op == psOpFloor) {
          r1 = floor(r1);
        } else if (o.op == psOpRound) {
          r1 = r1 >= 0 ? floor(r1 + 0.5) : ceil(r1 - 0.5);
        } else {
          r1 = trunc(r1);
        }
        stack->pushReal(r1);
      }
      break;
    case psOpCvi:
      if (!stack->topIsInt()) {
        // Drops the fraction and stops at the int limits.
        stack->pushInt(clampToInt(stack->popNum()));
      }
      break;
    case psOpCvr:
      if (!stack->topIsReal()) {
        stack->pushReal(stack->popNum());
      }
      break;
    // A negative operand gives NaN here and in ln and log. If it reaches an output, clipTo turns
    // it into the lower range limit.
    case psOpSqrt: stack->pushReal(sqrt(stack->popNum())); break;
    case psOpLn: stack->pushReal(log(stack->popNum())); break;
    case psOpLog: stack->pushReal(log10(stack->popNum())); break;
    case psOpExp:
      r2 = stack->popNum();
      r1 = stack->popNum();
      stack->pushReal(pow(r1, r2));
      break;
    // Angles are in degrees on the stack, the C library works in radians.
    case psOpSin: stack->pushReal(sin(stack->popNum() * (M_PI / 180.0))); break;
    case psOpCos: stack->pushReal(cos(stack->popNum() * (M_PI / 180.0))); break;
    case psOpAtan: {
      r2 = stack->popNum();
      r1 = stack->popNum();
      double a = atan2(r1, r2) * (180.0 / M_PI);
      // Moves the angle into 0 up to but not including 360: -1 0 atan gives -90, then 270. A tiny
      // negative angle can round to exactly 360 when it is added, which the next test turns into
      // 0.
      if (a < 0) {
        a += 360;
      }
      if (a >= 360) {
        a = 0;
      }
      stack->pushReal(a);
      break;
    }
    case psOpTrue: stack->pushBool(1); break;
    case psOpFalse: stack->pushBool(0); break;
    case psOpPop: stack->pop(); break;
    // dup and exch are special cases of copy and roll, so they share the stack limits checked
    // there.
    case psOpDup: stack->copy(1); break;
    case psOpExch: stack->roll(2, 1); break;
    // The count is popped before copy runs, so it is not among the copied entries; index works the
    // same way.
    case psOpCopy: stack->copy(stack->popInt()); break;
    case psOpIndex: stack->index(stack->popInt()); break;
    case psOpRoll:
      // The number of steps is on top, the size of the group below it.
      i2 = stack->popInt();
      i1 = stack->popInt();
      stack->roll(i1, i2);
      break;
    default: return 0;
    }
  }
}
