// The interpreter object, its state and resource stacks, the operator table
// and loop, display and display-list recording.
#include "pdf/interp/Gfx.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "pdf/config/GlobalParams.h"
#include "pdf/core/PDFRectangle.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxExtGState.h"
#include "pdf/gfx/GfxPath.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/ContentStreamParser.h"
#include "pdf/interp/GfxOpList.h"
#include "pdf/interp/GfxResources.h"
#include "util/Error.h"
#include "util/GList.h"

namespace {

// Up to four characters, the first in the most significant byte.
constexpr int packOp(const char *s) {
  // Short names are padded with zero bytes on the right, so a name sorts before any longer one
  // that starts with it: "B" gives 0x42000000 and "B*" gives 0x422A0000. A fifth character and
  // later ones are not looked at.
  unsigned int v = 0;
  int i = 0;
  for (; i < 4 && s[i]; ++i) v = (v << 8) | (unsigned char)s[i];
  for (; i < 4; ++i) v <<= 8;
  return (int)v;
}

constexpr TchkType N = tchkNum;

} // namespace

// Entries of tchk that a row does not list are zero-filled and so read as tchkBool. That does no
// harm because checkArgs looks only at the first numArgs entries; a row must therefore list as
// many types as the operands it allows.
#define OP(name, nArgs, func, ...)                                                                                     \
  { packOp(name), nArgs, {__VA_ARGS__}, &Gfx::func }

// Sorted by packed name, which is the byte order of the names.
const Operator Gfx::opTab[] = {
    OP("\"", 3, opMoveSetShowText, N, N, tchkString),
    OP("'", 1, opMoveShowText, tchkString),
    OP("B", 0, opFillStroke),
    OP("B*", 0, opEOFillStroke),
    OP("BDC", 2, opBeginMarkedContent, tchkName, tchkProps),
    OP("BI", 0, opBeginImage),
    OP("BMC", 1, opBeginMarkedContent, tchkName),
    OP("BT", 0, opBeginText),
    OP("BX", 0, opBeginIgnoreUndef),
    OP("CS", 1, opSetStrokeColorSpace, tchkName),
    OP("DP", 2, opMarkPoint, tchkName, tchkProps),
    OP("Do", 1, opXObject, tchkName),
    OP("EI", 0, opEndImage),
    OP("EMC", 0, opEndMarkedContent),
    OP("ET", 0, opEndText),
    OP("EX", 0, opEndIgnoreUndef),
    OP("F", 0, opFill),
    OP("G", 1, opSetStrokeGray, N),
    OP("ID", 0, opImageData),
    OP("J", 1, opSetLineCap, tchkInt),
    OP("K", 4, opSetStrokeCMYKColor, N, N, N, N),
    OP("M", 1, opSetMiterLimit, N),
    OP("MP", 1, opMarkPoint, tchkName),
    OP("Q", 0, opRestore),
    OP("RG", 3, opSetStrokeRGBColor, N, N, N),
    OP("S", 0, opStroke),
    OP("SC", -4, opSetStrokeColor, N, N, N, N),
    OP("SCN", -33, opSetStrokeColorN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN,
       tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN,
       tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN),
    OP("T*", 0, opTextNextLine),
    OP("TD", 2, opTextMoveSet, N, N),
    OP("TJ", 1, opShowSpaceText, tchkArray),
    OP("TL", 1, opSetTextLeading, N),
    OP("Tc", 1, opSetCharSpacing, N),
    OP("Td", 2, opTextMove, N, N),
    OP("Tf", 2, opSetFont, tchkName, N),
    OP("Tj", 1, opShowText, tchkString),
    OP("Tm", 6, opSetTextMatrix, N, N, N, N, N, N),
    OP("Tr", 1, opSetTextRender, tchkInt),
    OP("Ts", 1, opSetTextRise, N),
    OP("Tw", 1, opSetWordSpacing, N),
    OP("Tz", 1, opSetHorizScaling, N),
    OP("W", 0, opClip),
    OP("W*", 0, opEOClip),
    OP("b", 0, opCloseFillStroke),
    OP("b*", 0, opCloseEOFillStroke),
    OP("c", 6, opCurveTo, N, N, N, N, N, N),
    OP("cm", 6, opConcat, N, N, N, N, N, N),
    OP("cs", 1, opSetFillColorSpace, tchkName),
    OP("d", 2, opSetDash, tchkArray, N),
    OP("d0", 2, opSetCharWidth, N, N),
    OP("d1", 6, opSetCacheDevice, N, N, N, N, N, N),
    OP("f", 0, opFill),
    OP("f*", 0, opEOFill),
    OP("g", 1, opSetFillGray, N),
    OP("gs", 1, opSetExtGState, tchkName),
    OP("h", 0, opClosePath),
    OP("i", 1, opSetFlat, N),
    OP("j", 1, opSetLineJoin, tchkInt),
    OP("k", 4, opSetFillCMYKColor, N, N, N, N),
    OP("l", 2, opLineTo, N, N),
    OP("m", 2, opMoveTo, N, N),
    OP("n", 0, opEndPath),
    OP("q", 0, opSave),
    OP("re", 4, opRectangle, N, N, N, N),
    OP("rg", 3, opSetFillRGBColor, N, N, N),
    OP("ri", 1, opSetRenderingIntent, tchkName),
    OP("s", 0, opCloseStroke),
    OP("sc", -4, opSetFillColor, N, N, N, N),
    OP("scn", -33, opSetFillColorN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN,
       tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN,
       tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN, tchkSCN),
    OP("sh", 1, opShFill, tchkName),
    OP("v", 4, opCurveTo1, N, N, N, N),
    OP("w", 1, opSetLineWidth, N),
    OP("y", 4, opCurveTo2, N, N, N, N),
};

#undef OP

// Follows the table by itself when a row is added, but the new row has to stand in its sorted
// place, since findOp bisects the table.
const int Gfx::numOps = (int)(sizeof(opTab) / sizeof(opTab[0]));

//------------------------------------------------------------------------
// Construction
//------------------------------------------------------------------------

Gfx::Gfx(PDFDoc *docA, OutputDev *outA, int pageNum, GfxResources *resDict, double hDPI, double vDPI, PDFRectangle *box,
         PDFRectangle *cropBox, int rotate, int opListModeA, int (*abortCheckCbkA)(void *), void *abortCheckCbkDataA,
         const double *ctm) {
  // Must come first: the lines below already use out and xref, which init sets. init leaves state
  // and baseMatrix to the constructors.
  init(docA, outA, resDict, opListModeA, abortCheckCbkA, abortCheckCbkDataA);
  subPage = 0;
  state = new GfxState(hDPI, vDPI, box, rotate, out->upsideDown(), xref);
  if (ctm) state->setCTM(ctm[0], ctm[1], ctm[2], ctm[3], ctm[4], ctm[5]);
  out->startPage(pageNum, state);
  double defaultCTM[6];
  state->getCTM(defaultCTM);
  out->setDefaultCTM(defaultCTM);
  out->updateAll(state);
  // Read after the optional setCTM, so baseMatrix includes a matrix given by the caller.
  state->getCTM(baseMatrix);
  clipToCropBox(cropBox);
}

Gfx::Gfx(PDFDoc *docA, OutputDev *outA, GfxResources *resDict, PDFRectangle *box, PDFRectangle *cropBox,
         int opListModeA, int (*abortCheckCbkA)(void *), void *abortCheckCbkDataA) {
  init(docA, outA, resDict, opListModeA, abortCheckCbkA, abortCheckCbkDataA);
  // Makes the destructor leave out endPage, to match the missing startPage here.
  subPage = 1;
  state = new GfxState(72, 72, box, 0, 0, xref);
  state->getCTM(baseMatrix);
  clipToCropBox(cropBox);
}

void Gfx::init(PDFDoc *docA, OutputDev *outA, GfxResources *resDict, int opListModeA, int (*abortCheckCbkA)(void *),
               void *abortCheckCbkDataA) {
  opListMode = opListModeA;
  opList = nullptr;
  doc = docA;
  xref = doc ? doc->getXRef() : nullptr;
  out = outA;
  printCommands = globalParams ? globalParams->getPrintCommands() : 0;
  updateLevel = 0;
  if (resDict) resStack.push_back(shareRef(resDict));
  qDepth = 0;
  ignoredSaves = 0;
  fontChanged = 0;
  clip = clipNone;
  ignoreUndef = 0;
  formDepth = 0;
  displayDepth = 0;
  ocState = 1;
  parser = nullptr;
  abortCheckCbk = abortCheckCbkA;
  abortCheckCbkData = abortCheckCbkDataA;
  work = 0;
  onceWork = 0;
  repeatWork = 0;
  repeatDepth = 0;
  workExceeded = 0;
}

// Uses the state's own path to build the box, so it may run only while no other path is under
// construction. A NULL box leaves the clip as it is.
void Gfx::clipToCropBox(PDFRectangle *cropBox) {
  if (!cropBox) return;
  state->moveTo(cropBox->x1, cropBox->y1);
  state->lineTo(cropBox->x2, cropBox->y1);
  state->lineTo(cropBox->x2, cropBox->y2);
  state->lineTo(cropBox->x1, cropBox->y2);
  state->closePath();
  state->clip();
  out->clip(state);
  // Without this the box would still be the current path when the first operator of the content
  // runs.
  state->clearPath();
}

Gfx::~Gfx() {
  if (!subPage) out->endPage();
  // Content may end with q levels still open; each is popped with its own device call, so the
  // device's saves and restores stay paired. The last state has no saves left and is deleted on
  // its own.
  while (state->hasSaves()) {
    state = state->restore();
    out->restoreState(state);
  }
  delete state;
  while (!resStack.empty()) popResources();
}

//------------------------------------------------------------------------
// Stacks
//------------------------------------------------------------------------

void Gfx::saveState() {
  // The device is told before the state is replaced, so it sees the state being saved;
  // restoreState works the other way round and shows it the state that came back.
  out->saveState(state);
  state = state->save();
}

void Gfx::restoreState() {
  state = state->restore();
  out->restoreState(state);
}

void Gfx::doSave() {
  if (qDepth >= maxSaveDepth) {
    // Reported only when the first level is ignored; the message can come again once Q operators
    // have brought ignoredSaves back to 0.
    if (ignoredSaves == 0) error(errSyntaxError, getPos(), "Too many nested 'q' operators");
    ++ignoredSaves;
    return;
  }
  ++qDepth;
  saveState();
}

void Gfx::doRestore() {
  // The ignored levels are the innermost ones, so their Q operators come first. After maxSaveDepth
  // + 2 q operators, the first two Q only count down and the third really pops a state.
  if (ignoredSaves > 0) {
    --ignoredSaves;
    return;
  }
  if (qDepth > 0) --qDepth;
  restoreState();
}

// The stack holds a reference of its own for as long as the level is on it, so the caller's
// reference is not used up.
void Gfx::pushResources(GfxResources *res) { resStack.push_back(shareRef(res)); }

void Gfx::popResources() {
  if (!resStack.empty()) resStack.pop_back();
}

GfxState *Gfx::saveStateStack() {
  out->saveState(state);
  GfxState *oldState = state;
  state = state->copy(1);
  return oldState;
}

// Levels that the content left open on the copied state are popped first, then the copy is
// deleted. The final device call pairs with the saveState made in saveStateStack, so each oldState
// must be given back exactly once, innermost first.
void Gfx::restoreStateStack(GfxState *oldState) {
  while (state->hasSaves()) restoreState();
  delete state;
  state = oldState;
  out->restoreState(state);
}

RefPtr<GfxExtGState> Gfx::lookupGState(const char *name) {
  if (RefPtr<GfxExtGState> gs = findInResources([&](GfxResources *res) { return res->lookupGState(name); })) return gs;
  error(errSyntaxError, -1, "ExtGState '{0:s}' is unknown", name);
  return nullptr;
}

// A replay started outside any running stream has no parser either, so its messages get -1.
int Gfx::getPos() { return parser ? parser->getPos() : -1; }

int Gfx::checkAbort() { return abortCheckCbk && (*abortCheckCbk)(abortCheckCbkData); }

void Gfx::countWork(long long n) {
  // Each unit goes into the total and into one of the two partial sums. The repeat limit grows
  // with the work done once: with onceWork at 1000, repeated work may reach 65536 + 256 * 1000 =
  // 321536.
  work += n;
  (repeatDepth ? repeatWork : onceWork) += n;
  // Past the limit the sums still grow, but the message and the device call are made once. Nothing
  // in this class's shown code clears the flag, so the operator loop and the replay loop both stop
  // at their next test.
  if (workExceeded) return;
  if (work > maxWork || repeatWork > maxRepeatBase + repeatFactor * onceWork) {
    error(errSyntaxError, getPos(), "Too much content to draw; the rest is skipped");
    workExceeded = 1;
    out->contentSkipped();
  }
}

bool Gfx::beginRun(int num) {
  // insert reports false in second when the number was already there. Numbers of 0 or below cannot
  // be told apart, so they are not stored and count as repeated from the first run.
  bool repeated = num <= 0 || !contentRun.insert(num).second;
  if (repeated) {
    ++repeatDepth;
    // Charged after repeatDepth is raised, so that the cost lands in repeatWork. A first run
    // nested inside a repeated one returns false, yet its work still counts as repeated because
    // the depth is above 0.
    countWork(repeatRunCost);
  }
  return repeated;
}

// Takes the result of the matching beginRun; passing anything else would leave repeatDepth wrong
// for all later work.
void Gfx::endRun(bool repeated) {
  if (repeated) --repeatDepth;
}

// Takes op over in either case: it is appended to the list or deleted here. The operation that
// crosses the byte limit is still appended, and go stops recording after it.
void Gfx::record(GfxOp *op) {
  if (opList->isOverBudget()) {
    delete op;
    return;
  }
  opList->append(op);
  if (opList->getNumBytes() > GfxOpList::maxBytes) {
    error(errSyntaxError, getPos(), "Display list too large; content is drawn directly");
    opList->setOverBudget();
  }
}

//------------------------------------------------------------------------
// The operator loop
//------------------------------------------------------------------------

void Gfx::display(Object *obj, int topLevel) {
  if (displayDepth >= maxDisplayDepth) {
    error(errSyntaxError, -1, "Content nested too deeply");
    return;
  }
  ++displayDepth;
  if (opList) {
    // The list is held for the whole replay; each operation gets the state
    // current when it runs.
    for (int i = 0; i < opList->getNumOps() && !workExceeded; ++i) {
      countWork(1);
      // An operation that draws nested content through drawContent installs another list
      // meanwhile, but this one is back in opList before the next round.
      opList->get(i)->doOp(this, state, out);
      if (checkAbort()) break;
    }
    // Sent as after direct execution, so that a device sees the same calls
    // either way.
    if (topLevel) out->dump();
    --displayDepth;
    return;
  }
  // The parser copies the whole content into memory in its constructor (mode 1), so the document
  // lock is needed only here and the operators run without it.
  if (xref) xref->lock();
  auto p = std::make_unique<ContentStreamParser>(xref, obj, 1);
  if (xref) xref->unlock();
  parser = p.get();
  if (p->isOk()) go(topLevel);
  // The pointer is cleared, not set back to an outer parser. Code that calls display from inside a
  // running stream has to keep that stream's parser and reinstall it, because go reads its next
  // operator through this member.
  parser = nullptr;
  --displayDepth;
}

// Reads four bytes whatever the length of name, so the buffer must hold that many, with zeros
// after the end of a short name; otherwise the key would not equal the one packOp made.
const Operator *Gfx::findOp(const char *name) {
  unsigned int key = 0;
  for (int i = 0; i < 4; ++i) key = (key << 8) | (unsigned char)name[i];
  int ikey = (int)key;
  int lo = -1, hi = numOps;
  // lo and hi both stay outside the range still to be searched, so an unknown name ends with them
  // adjacent. Table names are ASCII and pack to positive values; a name starting with a byte of
  // 0x80 or more becomes negative and matches nothing.
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (opTab[mid].name == ikey) return &opTab[mid];
    if (opTab[mid].name < ikey) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return nullptr;
}

int Gfx::checkArg(Object *arg, TchkType type) {
  switch (type) {
  case tchkBool: return arg->isBool();
  case tchkInt: return arg->isInt();
  case tchkNum: return arg->isNum();
  case tchkString: return arg->isString();
  case tchkName: return arg->isName();
  case tchkArray: return arg->isArray();
  case tchkProps: return arg->isDict() || arg->isName();
  case tchkSCN: return arg->isNum() || arg->isName();
  case tchkNone: return 0;
  }
  return 0;
}

// Returns how many leading operands to ignore, or -1 when the operator must not run. With too many
// operands for an exact count the last ones are used: "1 2 3 w" gives skip 2 and a width of 3. A
// negative numArgs is only an upper limit, so "sc" accepts 0 to 4 operands and rejects 5.
int Gfx::checkArgs(const char *name, const Operator *op, Object args[], int numArgs) {
  int skip = 0;
  if (op->numArgs >= 0) {
    if (numArgs < op->numArgs) {
      error(errSyntaxError, getPos(), "Too few ({0:d}) args to '{1:s}' operator", numArgs, name);
      return -1;
    }
    if (numArgs > op->numArgs) {
      skip = numArgs - op->numArgs;
      numArgs = op->numArgs;
    }
  } else if (numArgs > -op->numArgs) {
    error(errSyntaxError, getPos(), "Too many ({0:d}) args to '{1:s}' operator", numArgs, name);
    return -1;
  }
  for (int i = 0; i < numArgs; ++i) {
    if (!checkArg(&args[skip + i], op->tchk[i])) {
      error(errSyntaxError, getPos(), "Arg #{0:d} to '{1:s}' operator is wrong type ({2:s})", i, name,
            args[skip + i].getTypeName());
      return -1;
    }
  }
  return skip;
}

void Gfx::go(int topLevel) {
  Object args[ContentStreamParser::maxArgs];
  int numArgs = 0;
  // Announced to the device only in direct execution, not while a list is being recorded.
  int execOp = !opList && out->useExecOP();
  updateLevel = 1;
  int lastAbortCheck = 0;
  char *name = parser->getOp(args, numArgs);
  while (name) {
    const Operator *op = findOp(name);
    if (op) {
      // An operator without operands runs even if stray ones precede it; they are not reported,
      // and its handler receives them in n.
      int skip = op->numArgs == 0 ? 0 : checkArgs(name, op, args, numArgs);
      if (skip >= 0) {
        for (int i = 0; i < skip; ++i) args[i].free();
        int n = numArgs - skip;
        if (execOp) out->execOP(state, name, args + skip, n, ocState);
        (this->*op->func)(args + skip, n);
      }
    } else if (ignoreUndef == 0) {
      error(errSyntaxError, getPos(), "Unknown operator '{0:s}'", name);
    }
    // The loop owns the operands and frees them after each operator, even an unknown or rejected
    // one, so a handler must copy or reference whatever it wants to keep.
    for (int i = 0; i < numArgs; ++i) args[i].free();
    numArgs = 0;
    ++updateLevel;
    // Recording only reads the content; drawing is what may multiply.
    if (!opList) countWork(1);
    if (workExceeded) break;
    // Limits how often the callback is polled. If only this loop moves updateLevel, which starts
    // at 1, the first poll follows the 10th operator and the next ones come every 11 operators.
    if (abortCheckCbk && updateLevel - lastAbortCheck >= 11) {
      lastAbortCheck = updateLevel;
      if ((*abortCheckCbk)(abortCheckCbkData)) break;
    }
    if (opList && opList->isOverBudget()) break;
    name = parser->getOp(args, numArgs);
  }
  if (topLevel && updateLevel > 0) out->dump();
}

//------------------------------------------------------------------------
// Display lists
//------------------------------------------------------------------------

RefPtr<GfxOpList> Gfx::parseContentStream(Ref *key, Object *contents, GfxResources *resources) {
  GCache<GfxOpList> *cache = xref ? xref->getOpListCache() : nullptr;
  // Without a cache or a usable object number the list could not be found again, so nothing is
  // recorded.
  if (!cache || key->num <= 0) return nullptr;
  RefPtr<GfxOpList> list = adoptRef(cache->lookup(key));
  if (opListMode <= 0 || list) return list;

  std::lock_guard<XRef> lock(*xref);
  // Looked up again under the lock: another interpreter may have recorded the same content while
  // this one waited.
  list = adoptRef(cache->lookup(key));
  if (list) return list;
  list = adoptRef(new GfxOpList(*key));
  GfxOpList *savedList = opList;
  ContentStreamParser *savedParser = parser;
  // Recording builds paths on the state: give it a path of its own, so
  // that whatever the caller was building stays as it was.
  RefPtr<GfxPath> savedPath = state->swapPath(adoptRef(new GfxPath()));
  double savedX = state->getCurX(), savedY = state->getCurY();
  GfxClipType savedClip = clip;
  // A clip operator still pending in the caller must not be applied to a path of the recorded
  // content; it is put back at the end.
  clip = clipNone;

  opList = list.get();
  {
    // Mode 0 reads block by block while go runs, which is why the lock is held for the whole
    // recording. The inner scope destroys this parser before the list is used.
    ContentStreamParser p(xref, contents, 0);
    parser = &p;
    if (p.isOk()) {
      if (resources) pushResources(resources);
      go(0);
      if (resources) popResources();
    }
  }
  parser = savedParser;
  opList = savedList;

  state->swapPath(std::move(savedPath));
  state->setCurPt(savedX, savedY);
  clip = savedClip;

  // Never cache a list that may be incomplete.
  if (checkAbort() || workExceeded) return nullptr;
  // A list past its budget is cached too, with its mark. Later lookups then find it and
  // drawContent runs the content directly, instead of recording it in vain each time.
  cache->add(list.get());
  return list;
}

void Gfx::drawContent(Ref ref, Object *contents, GfxResources *resources, const std::function<void()> &draw) {
  RefPtr<GfxOpList> list;
  // In mode 0 parseContentStream only looks in the cache, so a missing list there just means
  // direct execution.
  if (opListMode >= 0 && xref && xref->getOpListCache() && ref.num > 0) {
    list = parseContentStream(&ref, contents, resources);
    // With a positive mode, no list means that its recording stopped.
    if (!list && opListMode > 0) return;
    // An empty list is drawn like any other, so that a device sees the same
    // calls whether the content runs directly or through its list.
    if (list && list->isOverBudget()) list = nullptr;
  }
  GfxOpList *savedList = opList;
  // opList is a plain pointer; the local reference keeps the list alive during draw. Installing
  // NULL matters as well: inside an outer replay, display would otherwise replay the outer list in
  // place of this content.
  opList = list.get();
  draw();
  opList = savedList;
}
