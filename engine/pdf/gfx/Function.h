/*
 * Maps an array of input numbers to an array of output numbers, behind one abstract class with a
 * subclass for each kind: identity, sampled, exponential, stitching and PostScript. A caller gets
 * an object with one reference from parse, evaluates it through transform and gives the reference
 * back with decRefCnt. The base class holds what the kinds share: the reference count, the cache
 * key, the sizes, the domain and the range. Since one object may serve several threads, the two
 * kinds that remember their last evaluation carry a mutex.
 */
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "pdf/core/Object.h"
#include "util/RefCount.h"
#include "util/RefPtr.h"

class XRef;
class Dict;
class Stream;
struct PSObject;
class PSStack;

// These limits size the fixed arrays below and the output buffers of callers, so nInputs and
// nOutputs must stay within them.
#define funcMaxInputs 32
#define funcMaxOutputs 32
// A grid cell over n inputs has 2^n corners, so 16 inputs already mean 65536 of them.
#define sampledFuncMaxInputs 16

// Recursion limit of nested functions: depth 9 is refused.
#define functionMaxRecursion 8

class Function {
public:
  // What one item weighs in the document's cache of this kind.
  static constexpr int cacheCost = 1088;

  Function();
  virtual ~Function();
  // Copying by value would duplicate the reference count, so a duplicate is made through copy()
  // instead.
  Function(const Function &) = delete;
  Function &operator=(const Function &) = delete;

  // Returns a function holding one reference for the caller, or nullptr.
  // expectedOutputs below 0 accepts any output count.
  static Function *parse(Object *funcObj, XRef *xref, int expectedInputs, int expectedOutputs, int recursion = 0);

  int init(Dict *dict);

  virtual Function *copy() = 0;
  // -1 identity, 0 sampled, 2 exponential, 3 stitching, 4 PostScript.
  virtual int getType() = 0;
  // The caller provides nInputs values in `in` and room in `out` for the results; a buffer of
  // funcMaxOutputs entries fits whatever nOutputs is.
  virtual void transform(double *in, double *out) = 0;
  virtual int isOk() = 0;

  int getInputSize() const { return nInputs; }
  int getOutputSize() const { return nOutputs; }
  // The index is not checked here, so the caller keeps i below getInputSize(), or below
  // getOutputSize() for the range.
  double getDomainMin(int i) const { return domain[i][0]; }
  double getDomainMax(int i) const { return domain[i][1]; }
  double getRangeMin(int i) const { return range[i][0]; }
  double getRangeMax(int i) const { return range[i][1]; }
  int getHasRange() const { return hasRange; }

  Ref getCacheRef() const { return cacheRef; }
  void setCacheRef(Ref r) { cacheRef = r; }

  void incRefCnt() { refCnt.inc(); }
  // Drops one reference and deletes the function when it was the last.
  void decRefCnt();
  int getRefCnt() const { return refCnt.get(); }

protected:
  RefCount refCnt;
  Ref cacheRef;
  int nInputs;
  int nOutputs;
  double domain[funcMaxInputs][2];
  double range[funcMaxOutputs][2];
  int hasRange;
};

class IdentityFunction : public Function {
public:
  explicit IdentityFunction(int nInputsA);
  Function *copy() override;
  int getType() override { return -1; }
  void transform(double *in, double *out) override;
  // There is no dictionary to read and so nothing that could be malformed, which is why this kind
  // needs no ok flag.
  int isOk() override { return 1; }
};

class SampledFunction : public Function {
public:
  SampledFunction(Object *funcObj, Dict *dict);
  ~SampledFunction() override;
  Function *copy() override;
  int getType() override { return 0; }
  void transform(double *in, double *out) override;
  int isOk() override { return ok; }

  int getSampleSize(int i) const { return sampleSize[i]; }
  double getEncodeMin(int i) const { return encode[i][0]; }
  double getEncodeMax(int i) const { return encode[i][1]; }
  double getDecodeMin(int i) const { return decode[i][0]; }
  double getDecodeMax(int i) const { return decode[i][1]; }
  const double *getSamples() const { return samples.get(); }
  int getSampleCount() const { return sampleCount; }

private:
  // Serves copy(). The mutex member cannot be copied, so a duplicate needs its own one and takes
  // over the other members individually.
  explicit SampledFunction(SampledFunction *func);

  int sampleSize[funcMaxInputs];
  double encode[funcMaxInputs][2];
  double decode[funcMaxOutputs][2];
  double inputMul[funcMaxInputs];
  std::unique_ptr<int[]> cornerOffset;
  std::unique_ptr<double[]> samples;
  int sampleCount;
  std::unique_ptr<double[]> interpBuf;
  // The two arrays belong together: lastOutput is the result for lastInput, so a change to one
  // without the other would pair an input with a foreign result.
  double lastInput[funcMaxInputs];
  double lastOutput[funcMaxOutputs];
  int ok;
  // Guards interpBuf and the last-value pair: evaluations of one shared
  // function may run on several render threads.
  std::mutex evalMutex;
};

// Keeps no state between evaluations, so unlike the sampled kind it has no mutex.
class ExponentialFunction : public Function {
public:
  ExponentialFunction(Object *funcObj, Dict *dict);
  Function *copy() override;
  int getType() override { return 2; }
  void transform(double *in, double *out) override;
  int isOk() override { return ok; }

  const double *getC0() const { return c0; }
  const double *getC1() const { return c1; }
  double getE() const { return exponent; }

private:
  explicit ExponentialFunction(ExponentialFunction *func);

  double c0[funcMaxOutputs];
  double c1[funcMaxOutputs];
  double exponent;
  int ok;
};

class StitchingFunction : public Function {
public:
  StitchingFunction(Object *funcObj, Dict *dict, XRef *xref, int expectedInputs, int expectedOutputs, int recursion);
  ~StitchingFunction() override;
  Function *copy() override;
  int getType() override { return 3; }
  void transform(double *in, double *out) override;
  int isOk() override { return ok; }

  int getNumFuncs() const { return k; }
  // Returns a borrowed pointer; a caller that keeps it beyond the life of this object must take a
  // reference of its own.
  Function *getFunc(int i) { return funcs[i].get(); }
  const double *getBounds() const { return bounds.get(); }
  const double *getEncode() const { return encode.get(); }
  const double *getScale() const { return scale.get(); }

private:
  explicit StitchingFunction(StitchingFunction *func);

  int k;
  std::unique_ptr<RefPtr<Function>[]> funcs;
  std::unique_ptr<double[]> bounds;
  std::unique_ptr<double[]> encode;
  std::unique_ptr<double[]> scale;
  int ok;
};

// Type 4: compiled once into a flat code array, run on a 100-entry stack.
class PostScriptFunction : public Function {
public:
  PostScriptFunction(Object *funcObj, Dict *dict);
  // Defined out of line because PSObject is only forward-declared here, and destroying the code
  // vector needs the complete type.
  ~PostScriptFunction() override;
  Function *copy() override;
  int getType() override { return 4; }
  void transform(double *in, double *out) override;
  int isOk() override { return ok; }

private:
  explicit PostScriptFunction(PostScriptFunction *func);
  int parseCode(Stream *str, int *codePtr, int depth);
  void addCode(int *codePtr, int kind, int intVal, double realVal);
  int exec(PSStack *stack, int codePtr, int depth);

  std::vector<PSObject> code;
  int codeSize; // entries allocated
  int codeLen;
  double lastInput[funcMaxInputs];
  double lastOutput[funcMaxOutputs];
  int ok;
  std::mutex evalMutex; // guards the last-value pair
};
