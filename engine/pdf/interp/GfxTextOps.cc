// Text-object, text-state, text-positioning and text-showing operators, the
// Type 3 metric operators, marked content, compatibility sections and Do.
// Each handler decodes its operands and performs the operator's effect
// (the Gfx::doX its recorded operation replays) or records that operation.
#include <cstdio>
#include <cstring>

#include "pdf/doc/OptionalContent.h"
#include "pdf/font/GfxFont.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"
#include "pdf/gfx/OutputDev.h"
#include "pdf/interp/Gfx.h"
#include "pdf/interp/GfxOpList.h"
#include "text/PDFDocEncoding.h"
#include "text/WideString.h"
#include "util/Error.h"
#include "util/GList.h"
#include "util/GString.h"
#include "util/gmem.h"

//------------------------------------------------------------------------
// Text objects and text state
//------------------------------------------------------------------------

void Gfx::opBeginText(Object *, int) {
  // A set opList means operations are being collected. The handler then adds one to the list and
  // returns without touching the state or the device; the same choice is made in the handlers
  // below.
  if (opList) {
    record(new GfxOpBeginText());
    return;
  }
  doBeginText();
}

void Gfx::doBeginText() {
  state->setTextMat(1, 0, 0, 1, 0, 0);
  state->setCurPt(0, 0);
  state->setLinePos(0, 0);
  state->setLineShift(0, 0);
  out->updateTextMat(state);
  out->updateTextPos(state);
  // Makes the next show call updateFont, since the text matrix has just been reset even though the
  // font may be unchanged.
  fontChanged = 1;
}

void Gfx::opEndText(Object *, int) {
  if (opList) {
    record(new GfxOpEndText());
    return;
  }
  doEndText();
}

// Leaves the text matrix and position in the state as they are. Pattern text also signals the end
// of a text object, so the device can get this call more than once between begin and end.
void Gfx::doEndText() { out->endTextObject(state); }

void Gfx::opSetCharSpacing(Object args[], int) {
  if (opList) {
    record(new GfxOpSetCharSpacing(args[0].getNum()));
    return;
  }
  // Character and word spacing, rise, render mode, horizontal scaling and leading all go through
  // doSetValue, told apart by the gfxOp tag.
  doSetValue(gfxOpCharSpacing, args[0].getNum());
}

void Gfx::opSetWordSpacing(Object args[], int) {
  if (opList) {
    record(new GfxOpSetWordSpacing(args[0].getNum()));
    return;
  }
  doSetValue(gfxOpWordSpacing, args[0].getNum());
}

void Gfx::opSetTextRise(Object args[], int) {
  if (opList) {
    record(new GfxOpSetTextRise(args[0].getNum()));
    return;
  }
  doSetValue(gfxOpTextRise, args[0].getNum());
}

void Gfx::opSetTextRender(Object args[], int) {
  if (opList) {
    record(new GfxOpSetTextRender(args[0].getInt()));
    return;
  }
  doSetValue(gfxOpTextRender, args[0].getInt());
}

void Gfx::opSetHorizScaling(Object args[], int) {
  if (opList) {
    record(new GfxOpSetHorizScaling(args[0].getNum()));
    return;
  }
  doSetValue(gfxOpHorizScaling, args[0].getNum());
}

void Gfx::opSetTextLeading(Object args[], int) {
  if (opList) {
    record(new GfxOpSetTextLeading(args[0].getNum()));
    return;
  }
  doSetValue(gfxOpTextLeading, args[0].getNum());
}

void Gfx::opSetFont(Object args[], int) {
  // The name is resolved now, even when recording, so the font comes from the resources in force
  // at this point and not at replay. A failed lookup is still passed on as null, which doSetFont
  // turns into the unusable mark.
  GfxFont *font = lookupFont(args[0].getName());
  if (opList) {
    record(new GfxOpSetFont(font, args[1].getNum()));
    return;
  }
  doSetFont(font, args[1].getNum());
}

//------------------------------------------------------------------------
// Text positioning
//------------------------------------------------------------------------

void Gfx::opTextMove(Object args[], int) {
  double tx = args[0].getNum(), ty = args[1].getNum();
  if (opList) {
    record(new GfxOpTextMove(tx, ty));
    return;
  }
  doTextMove(tx, ty, 0);
}

void Gfx::opTextMoveSet(Object args[], int) {
  double tx = args[0].getNum(), ty = args[1].getNum();
  if (opList) {
    record(new GfxOpTextMoveSet(tx, ty));
    return;
  }
  doTextMove(tx, ty, 1);
}

void Gfx::doTextMove(double tx, double ty, int setLeading) {
  // The downward step becomes the leading: a ty of -14 sets leading 14. From a line at y 700 this
  // move reaches 686, and a following next-line reaches 672.
  if (setLeading) state->setLeading(-ty);
  // Relative to the start of the current line, so the width of text already shown on it has no
  // effect.
  moveLine(state->getLineX() + tx, state->getLineY() + ty);
  out->updateTextPos(state);
}

void Gfx::opSetTextMatrix(Object args[], int) {
  double m[6];
  for (int i = 0; i < 6; ++i) m[i] = args[i].getNum();
  if (opList) {
    record(new GfxOpSetTextMatrix(m));
    return;
  }
  doSetTextMatrix(m);
}

// Replaces the text matrix instead of multiplying into it. The line position restarts at 0, 0
// because the translation is held in m[4] and m[5], which are therefore the current point as well.
void Gfx::doSetTextMatrix(const double *m) {
  state->setTextMat(m[0], m[1], m[2], m[3], m[4], m[5]);
  state->setLinePos(0, 0);
  state->setCurPt(m[4], m[5]);
  state->setLineShift(0, 0);
  out->updateTextMat(state);
  out->updateTextPos(state);
  // The font has to be sent again before the next text because the matrix it is used with has
  // changed.
  fontChanged = 1;
}

void Gfx::opTextNextLine(Object *, int) {
  if (opList) {
    record(new GfxOpTextNextLine());
    return;
  }
  doTextNextLine();
}

// Also used by doMoveShowText, so moving and telling the device stay together for both.
void Gfx::doTextNextLine() {
  nextLine();
  out->updateTextPos(state);
}

//------------------------------------------------------------------------
// Text showing
//------------------------------------------------------------------------

void Gfx::opShowText(Object args[], int) {
  if (opList) {
    // The recorded operation outlives the operands, so it gets its own copy of the string. The
    // direct path below only borrows it.
    record(new GfxOpShowText(args[0].getString()->copy()));
    return;
  }
  doOpShowText(args[0].getString());
}

void Gfx::opMoveShowText(Object args[], int) {
  if (opList) {
    record(new GfxOpMoveShowText(args[0].getString()->copy()));
    return;
  }
  doMoveShowText(args[0].getString());
}

void Gfx::opMoveSetShowText(Object args[], int) {
  // The operands come as word spacing, character spacing, then the string.
  double ws = args[0].getNum(), cs = args[1].getNum();
  if (opList) {
    record(new GfxOpMoveSetShowText(ws, cs, args[2].getString()->copy()));
    return;
  }
  doMoveSetShowText(ws, cs, args[2].getString());
}

namespace {

// A TJ array read in place, one element at a time.
class ArrayElems : public GfxShowSpaceElems {
public:
  // Keeps only the pointer; the array must outlive this object and stay unchanged while it is
  // read.
  explicit ArrayElems(Object *arrA) : arr(arrA) {}
  int getLength() override { return arr->arrayGetLength(); }
  // Callers ask for the kind first and then use the matching getter. Both go through at(), so the
  // pair costs one lookup.
  GfxShowSpaceKind getKind(int i) override {
    const Object &e = at(i);
    return e.isNum() ? gfxShowSpaceNumber : e.isString() ? gfxShowSpaceString : gfxShowSpaceBad;
  }
  double getNum(int i) override { return at(i).getNum(); }
  GString *getString(int i) override { return at(i).getString(); }

private:
  // Direct elements are used where they stand (a copy of each string
  // would cost two allocations); a reference is resolved into elem.
  const Object &at(int i) {
    // Remembers the last index. Moving to another one may overwrite elem, so a string obtained
    // through a reference must be used or copied before the next element is read.
    if (i != current) {
      current = i;
      cur = arr->getArray()->peekNF(i);
      if (!cur || cur->isRef()) cur = arr->arrayGet(i, &elem);
    }
    return *cur;
  }

  Object *arr;
  Object elem;
  // Points either into the array or at elem, and is not owned separately.
  const Object *cur = nullptr;
  // Matches no index, so the first call to at() always loads its element.
  int current = -1;
};

} // namespace

void Gfx::opShowSpaceText(Object args[], int) {
  ArrayElems elems(&args[0]);
  if (!opList) {
    doShowSpaceText(&elems);
    return;
  }
  // Unlike the direct path, which reads the array in place, recording needs elements that stand
  // alone. Numbers carry a null string, and strings are copied because a resolved one lives in
  // elem only until the next reference is read.
  std::vector<GfxOpShowSpaceText::Elem> recorded;
  for (int i = 0; i < elems.getLength(); ++i) {
    switch (elems.getKind(i)) {
    case gfxShowSpaceNumber: recorded.push_back({gfxShowSpaceNumber, elems.getNum(i), nullptr}); break;
    case gfxShowSpaceString: recorded.push_back({gfxShowSpaceString, 0, elems.getString(i)->copy()}); break;
    default:
      // Said once, while recording; the list leaves the element out.
      error(errSyntaxError, getPos(), "Element of show/space array must be number or string");
      break;
    }
  }
  record(new GfxOpShowSpaceText(std::move(recorded)));
}

//------------------------------------------------------------------------
// Type 3 glyph metrics
//------------------------------------------------------------------------

void Gfx::opSetCharWidth(Object args[], int) {
  double wx = args[0].getNum(), wy = args[1].getNum();
  if (opList) {
    record(new GfxOpSetCharWidth(wx, wy));
    return;
  }
  doSetCharWidth(wx, wy);
}

// Only the device is told; the width does not alter the advance, which doType3Glyphs works out
// from the font.
void Gfx::doSetCharWidth(double wx, double wy) { out->type3D0(state, wx, wy); }

void Gfx::opSetCacheDevice(Object args[], int) {
  double v[6];
  for (int i = 0; i < 6; ++i) v[i] = args[i].getNum();
  if (opList) {
    record(new GfxOpSetCacheDevice(v));
    return;
  }
  doSetCacheDevice(v);
}

// The values keep the operand order: the width pair first, then the lower left and upper right
// corners of the glyph's box.
void Gfx::doSetCacheDevice(const double *v) { out->type3D1(state, v[0], v[1], v[2], v[3], v[4], v[5]); }

//------------------------------------------------------------------------
// Marked content
//------------------------------------------------------------------------

void Gfx::opBeginMarkedContent(Object args[], int numArgs) {
  // Content that matches no case below keeps this kind and is still begun, so that each end
  // operator has a begin to match.
  GfxMarkedContentKind kind = gfxMCOther;
  RefPtr<OptionalContentMembershipDict> ocObj;
  unsigned int *text = nullptr;
  int textLen = 0;
  if (numArgs == 2 && args[0].isName("OC") && args[1].isName()) {
    // A name that cannot be resolved leaves the kind as other, so the content is not treated as
    // optional.
    ocObj = lookupProperties(args[1].getName());
    if (ocObj) kind = gfxMCOptionalContent;
  } else if (numArgs == 2 && args[0].isName("Span")) {
    Object actualText;
    // The property list must be a dictionary given in place; a Span whose properties are given by
    // name stays of kind other.
    if (args[1].isDict() && args[1].dictLookup("ActualText", &actualText)->isString()) {
      kind = gfxMCActualText;
      GString *s = actualText.getString();
      const unsigned char *p = (const unsigned char *)s->getCString();
      int len = s->getLength();
      if (len >= 2 && p[0] == 0xfe && p[1] == 0xff) {
        // Skips the two-byte mark and drops an odd last byte: 7 bytes give 2 units. A string with
        // nothing but the mark gives 0, leaving text null while the kind remains ActualText.
        const int nUnits = len >= 4 ? (len - 2) / 2 : 0;
        if (nUnits > 0) {
          // One slot per unit is the most that can be needed. Surrogate pairs use fewer, so
          // textLen, not nUnits, is the length.
          text = (unsigned int *)gmallocn(nUnits, sizeof(unsigned int));
          auto unit = [p](int i) { return (unsigned int)((p[2 + 2 * i] << 8) | p[3 + 2 * i]); };
          // A surrogate pair is one character beyond U+FFFF.
          for (int i = 0; i < nUnits; ++i) {
            const unsigned int u = unit(i);
            if (isHighSurrogate(u) && i + 1 < nUnits && isLowSurrogate(unit(i + 1))) {
              // The increment consumes the low half as well: units D83D and DE00 become the single
              // value 1F600.
              text[textLen++] = combineSurrogates(u, unit(++i));
            } else {
              // A surrogate without its partner is kept as it stands.
              text[textLen++] = u;
            }
          }
        }
      } else if (len > 0) {
        textLen = len;
        text = (unsigned int *)gmallocn(textLen, sizeof(unsigned int));
        // Without the mark each byte is one character, so the length carries over directly.
        for (int i = 0; i < textLen; ++i) text[i] = PDFDocEncodingToUnicode(p[i]);
      }
    }
  }
  if (opList) {
    // The recorded operation takes over text, which is why this path does not free it.
    record(new GfxOpBeginMarkedContent(kind, std::move(ocObj), text, textLen));
    return;
  }
  doBeginMarkedContent(kind, ocObj.get(), text, textLen);
  // doBeginMarkedContent only borrows the buffer, so it is released here after the call.
  gfree(text);
}

void Gfx::opEndMarkedContent(Object *, int) {
  if (opList) {
    record(new GfxOpEndMarkedContent());
    return;
  }
  doEndMarkedContent();
}

void Gfx::opMarkPoint(Object args[], int numArgs) {
  // A mark point has no effect on drawing. It is printed when command printing is on, even during
  // recording, and is not added to the list.
  if (!printCommands) return;
  printf("  mark point: %s ", args[0].getName());
  if (numArgs == 2) args[1].print(stdout);
  printf("\n");
  fflush(stdout);
}

// A counter rather than a flag, so nested sections work. It acts while operators are being read
// and so is not recorded.
void Gfx::opBeginIgnoreUndef(Object *, int) { ++ignoreUndef; }

void Gfx::opEndIgnoreUndef(Object *, int) {
  // A stray end is ignored. Going to -1 would make the next begin bring the count only to 0, as if
  // no section were open.
  if (ignoreUndef > 0) --ignoreUndef;
}

//------------------------------------------------------------------------
// XObjects
//------------------------------------------------------------------------

void Gfx::opXObject(Object args[], int) {
  const char *name = args[0].getName();
  RefPtr<GfxXObject> xObj = lookupXObject(name);
  if (!xObj) {
    error(errSyntaxError, getPos(), "XObject '{0:s}' is wrong type", name);
    return;
  }
  if (opList) {
    // Type 0 marks an object that cannot be drawn. It is reported and left off the list, so
    // replays do not repeat the message.
    if (xObj->getType() != 0) {
      record(new GfxOpXObject(std::move(xObj)));
    } else {
      // Said once while recording, as direct drawing says it.
      reportUndrawable(xObj.get());
    }
    return;
  }
  // The local reference keeps the object alive while it is being drawn.
  doXObject(xObj.get());
}
