// The XObject scanner's streams: the stack of page and form outputs, save
// blocks, marked content, forms kept or replaced, image XObjects, the
// page's new content and the resource pruning.
#include <algorithm>
#include <cstring>

#include "diDAZWriter/Encoder/CEncoder.h"
#include "diDAZWriter/MCScanOutputDev.h"
#include "diDAZWriter/PDFExporter.h"
#include "diDAZWriter/XBuffer.h"
#include "diDAZWriter/XDiDAZWriter.h"
#include "diDAZWriter/XObjScanOutputDev.h"
#include "diDAZWriter/XPDObj.h"
#include "pdf/core/Dict.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/Page.h"
#include "pdf/doc/XRef.h"
#include "pdf/gfx/GfxImageColorMap.h"
#include "pdf/gfx/GfxState.h"
#include "pdf/gfx/GfxXObject.h"

namespace {

// A direct shallow copy of a dictionary's entries.
void copyDict(Object &from, Object *to, XRef *xref) {
  // Anything but a dictionary leaves the result as an empty dictionary, so callers can go on
  // setting and looking up keys without a type check.
  to->initDict(xref);
  for (int i = 0; from.isDict() && i < from.dictGetLength(); ++i) {
    Object v;
    // References are copied as references, so entries stay shared with the source, and setting or
    // deleting a key in the copy leaves the source dictionary as it was.
    from.dictGetValNF(i, &v);
    to->dictSet(from.dictGetKey(i), &v);
  }
}

} // namespace

// Flags the innermost stream alone. endForm reads the flag to choose between the old form and a
// rewritten one, and passes it on to the parent when the form is replaced or dropped.
void XObjScanOutputDev::setModified() {
  if (!streams.empty()) streams.back()->modified = 1;
}

// Goes with a q written to the buffer or a form pushed. Each save needs its restoreWritten or
// merge, or outState no longer describes what the written content has set.
void XObjScanOutputDev::saveWritten() { outState = outState->save(); }

void XObjScanOutputDev::restoreWritten() { outState = outState->restore(); }

// Makes obj the innermost stream, whose buffer receives output until popStream. It takes either a
// form stream or a page dictionary; other objects give a stream with no resources of its own.
void XObjScanOutputDev::pushStream(Object *obj) {
  auto s = std::make_unique<XObjStreamInfo>();
  // Large pages grow their buffer in big steps: each step copies it.
  s->buf = std::make_unique<XBuffer>(4096, 1 << 20);
  Dict *d = obj->isStream() ? obj->streamGetDict() : obj->isDict() ? obj->getDict() : nullptr;
  Object res;
  if (d) d->lookup("Resources", &res);
  // Must be read before the push below, while back() is still the enclosing stream.
  XObjResources *parent = streams.empty() ? nullptr : streams.back()->resources.get();
  s->resources = std::make_unique<XObjResources>(&res, parent);
  s->added = std::make_unique<XObjResources>(nullptr, nullptr);
  // The size before this stream's own entry goes in. popStream cuts back to it, which also drops
  // entries left by q operators that were never closed.
  s->selectionBase = selections.size();
  // A form starts with the selection in force at its Do; the page starts with an empty one.
  selections.push_back(selections.empty() ? Selection() : selections.back());
  out = s->buf.get();
  streams.push_back(std::move(s));
}

void XObjScanOutputDev::popStream() {
  if (streams.empty()) return;
  // Must come before pop_back, which frees the stream that holds selectionBase.
  selections.resize(streams.back()->selectionBase);
  streams.pop_back();
  out = streams.empty() ? nullptr : streams.back()->buf.get();
}

//------------------------------------------------------------------------
// Save blocks
//------------------------------------------------------------------------

int XObjScanOutputDev::opSave(GfxState *, Object *, int) {
  // depth counts the q operators of the source, while blocks counts the q lines written. They
  // differ when opConcat opens a block of its own.
  ++streams.back()->depth;
  // The position is taken before the q goes out, so it is the offset of the letter itself.
  // opRestore relies on that both to cut the block away and to blank the q.
  streams.back()->blocks.push_back(XStreamBlockInfo{out->GetLength()});
  out->PutStr("q\n");
  saveWritten();
  selections.push_back(selections.back());
  return 1;
}

// Closes the innermost block. With a state it serves a Q from the content; with null, from
// endOfStream, it leaves depth, marks and selections alone and just closes one written block per
// call.
int XObjScanOutputDev::opRestore(GfxState *s, Object *, int) {
  XObjStreamInfo *top = streams.back().get();
  if (s) {
    // A Q without its q restores nothing; it must not end the block a
    // top-level cm opened either.
    if (top->depth == 0) return 1;
    // Sequences opened inside the saved state end with it, as the
    // marked-content scanner ends them.
    while (!top->marks.empty() && top->marks.back().depth >= top->depth) {
      // A sequence opened at depth 1 ends with the Q that leaves depth 1, while one opened at
      // depth 0 stays open. A return of 0 means that the caller has to write the EMC.
      if (opEndMarkedContent(nullptr, nullptr, 0) == 0) out->PutStr("EMC\n");
    }
    --top->depth;
    // The entry at selectionBase belongs to the stream itself and must stay, as opSave copies from
    // back().
    if (selections.size() > top->selectionBase + 1) selections.pop_back();
  }
  if (top->blocks.empty()) return 1;
  const XStreamBlockInfo b = top->blocks.back();
  top->blocks.pop_back();
  // Nothing was drawn since the q, so the q and all that follows it go. The written state must go
  // back too, or later operators would count on settings that were just cut.
  if (b.drawn == 0) {
    restoreWritten();
    out->Truncate(b.pos);
    return 1;
  }
  // The block is already off the stack, so this counts for what encloses it: an outer block with a
  // kept inner one must not be cut as empty.
  countDrawn();
  const unsigned int len = out->GetLength();
  // A changed matrix must be undone by a real Q. The length tests ensure that something follows
  // the two bytes of the q line.
  if (b.stateChanged || len < 3 || b.pos + 2 >= len) {
    restoreWritten();
    out->PutStr("Q\n");
  } else {
    // Only colours or line state changed inside: the pair becomes blanks
    // and what it set stays established.
    static_cast<unsigned char *>(out->GetData())[b.pos] = ' ';
    // With the q blanked in place, "q\n0 g\n...Q\n" becomes " \n0 g\n... \n". No byte moves, so
    // positions held by outer blocks and marks remain right.
    out->PutStr(" \n");
    outState = outState->merge();
  }
  return 1;
}

int XObjScanOutputDev::opConcat(GfxState *, Object *args, int numArgs) {
  XObjStreamInfo *top = streams.back().get();
  // A matrix set outside any block gets a q of its own, which endOfStream closes. depth is not
  // raised, since the source has no Q to match it.
  if (top->blocks.empty()) {
    top->blocks.push_back(XStreamBlockInfo{out->GetLength()});
    out->PutStr("q\n");
    saveWritten();
  }
  for (int i = 0; i < numArgs && i < 6; ++i) {
    if (i) out->PutChar(' ');
    // As exactly as it was read: a rounded matrix moves all that follows.
    out->PutRealStr(args[i].isNum() ? args[i].getNum() : 0, 12, 1, 0);
  }
  out->PutStr(" cm\n");
  // Keeps opRestore from blanking the pair: without a real q and Q the matrix would apply to
  // everything after the block.
  top->blocks.back().stateChanged = 1;
  return 1;
}

//------------------------------------------------------------------------
// Marked content
//------------------------------------------------------------------------

int XObjScanOutputDev::opBeginMarkedContent(GfxState *, Object *args, int numArgs) {
  // Returns 0 when the operator is to be written and 1 when it is dropped. The sequence goes on
  // the stack in both cases, so that its EMC finds the right entry.
  XObjMarkedContent m;
  m.kind = markedContentKind(numArgs >= 2 ? "BDC" : "BMC", args, numArgs);
  // The operator's line will start here, which lets opEndMarkedContent find and blank it later.
  m.pos = out->GetLength();
  // Sequences are numbered from 1 and startPage resets the count. Forms continue the page's
  // numbering, and mcRemove selects by these numbers, so dropped sequences must be counted as
  // well.
  m.seq = ++mcCount;
  m.depth = streams.back()->depth;
  if (numArgs >= 2 && args[1].isName()) m.propName = args[1].getName();
  streams.back()->marks.push_back(m);
  if (mcRemove && mcRemove->count(m.seq)) return 1;
  if ((m.kind == 0 && dropOCMarks) || (m.kind == 1 && dropActualText) || (m.kind == 2 && noStructTree)) return 1;
  countDrawn();
  return 0;
}

int XObjScanOutputDev::opEndMarkedContent(GfxState *, Object *, int) {
  std::vector<XObjMarkedContent> &marks = streams.back()->marks;
  // The interpreter reports a lone EMC; it is dropped here.
  if (marks.empty()) return 1;
  const XObjMarkedContent m = marks.back();
  marks.pop_back();
  // These tests must match the ones in opBeginMarkedContent: a dropped opening needs a dropped
  // EMC, or the written content is left unbalanced.
  if ((mcRemove && mcRemove->count(m.seq)) || (m.kind == 0 && dropOCMarks) || (m.kind == 2 && noStructTree)) return 1;
  if (m.kind == 1) {
    if (dropActualText) return 1;
    // Whether this marker can stay is known only at its end. If it covered five characters and one
    // was removed, its text no longer fits the other four, so the marker goes and they stay.
    if (m.removedChars > 0 || m.keptChars == 0) {
      // The marker line the hook wrote becomes blanks.
      auto *data = static_cast<unsigned char *>(out->GetData());
      // Blanks up to the line's end keep the buffer's length, so positions recorded after this one
      // stay valid.
      for (unsigned int i = m.pos; i < out->GetLength() && data[i] != '\n'; ++i) data[i] = ' ';
      return 1;
    }
  }
  // The property list counts as used only once its sequence is known to stay;
  // RemoveUnusedResources drops entries whose count is still zero.
  if (!m.propName.empty()) {
    if (XObjResource *rec = streams.back()->resources->lookup(xresProperties, m.propName.c_str())) ++rec->count;
  }
  // Also protects an EMC inside a q block whose opening lies outside it: cutting that block as
  // undrawn would leave the opening without an end.
  countDrawn();
  return 0;
}

void XObjScanOutputDev::endOfStream() {
  if (skipDepth >= 1 || !outputOn || streams.empty()) return;
  // Marks must end before the blocks close, because opRestore with a null state does not end them
  // and the EMC lines belong inside the written q.
  while (!streams.back()->marks.empty()) {
    if (opEndMarkedContent(nullptr, nullptr, 0) == 0) out->PutStr("EMC\n");
  }
  if (pendingClip) pendingClip = nullptr;
  while (!streams.back()->blocks.empty()) opRestore(nullptr, nullptr, 0);
}

//------------------------------------------------------------------------
// Forms and images
//------------------------------------------------------------------------

void XObjScanOutputDev::beginForm(GfxState *state, Object *str, double *, double *, int flag) {
  // A set flag means that the form is passed over: no stream is pushed, and endForm must get the
  // same flag to bring skipDepth back down.
  if (flag) {
    ++skipDepth;
    if (!outputOn && str && xobjScanRefNum(*str) > 0 && !streams.empty()) {
      Object form;
      // No stream gathers the uses inside a form passed over, so a counting pass takes them
      // straight from the form's object.
      if (str->fetch(xref, &form)->isStream())
        streams.back()->resources->CountResources(xref, &form, xobjScanRef(*str));
    }
    return;
  }
  Object form;
  const bool push =
      skipDepth <= 0 && str && xobjScanRefNum(*str) > 0 && !streams.empty() && str->fetch(xref, &form)->isStream();
  // Recorded for each form not passed over, even when nothing is pushed, so that endForm pops a
  // stream exactly when this call pushed one.
  formPushed.push_back(push);
  if (!push) return;
  // The form draws with the state its Do establishes.
  if (outputOn && out) setExtGState(state);
  // Must follow setExtGState above: from here on output goes into the form's buffer, and the state
  // has to be written in the parent's.
  pushStream(&form);
  streams.back()->formRef = xobjScanRef(*str);
  saveWritten();
}

// Closes the form's stream and settles its Do in the parent: the old form is drawn again, a new
// object takes its place, or the Do is left out because nothing remains.
void XObjScanOutputDev::endForm(GfxState *state, Object *str, int flag) {
  if (flag) {
    --skipDepth;
    return;
  }
  if (formPushed.empty()) return;
  const bool pushed = formPushed.back();
  formPushed.pop_back();
  int n = str ? xobjScanRefNum(*str) : 0;
  if (pushed) {
    // Has to run before the length is read: closing undrawn blocks cuts them away, so a form with
    // nothing but "q\n" ends up empty.
    endOfStream();
    XObjStreamInfo *top = streams.back().get();
    const int modified = top->modified;
    const bool empty = top->buf->GetLength() == 0;
    Object newForm;
    bool made = false;
    Object form;
    str->fetch(xref, &form);
    if (!outputOn) {
      // Tested first so that a form with nothing to prune is not touched in the writer.
      if (CountUnusedResources() > 0) {
        const Ref r = xobjScanRef(*str);
        if (XPDObj *rec = writer->TouchObject(r.num, r.gen)) {
          if (rec->GetObj() && rec->GetObj()->isStream()) RemoveUnusedResources(rec->GetObj()->streamGetDict());
        }
      }
    } else if (modified && !empty && form.isStream()) {
      Object d;
      d.initDict(xref);
      Dict *old = form.streamGetDict();
      for (int i = 0; i < old->getLength(); ++i) {
        const char *k = old->getKey(i);
        // The content is written anew with Flate alone.
        if (!*k || !strcmp(k, "Filter") || !strcmp(k, "DecodeParms") || !strcmp(k, "Length")) continue;
        Object v, c;
        old->getValNF(i, &v);
        exporter->CopyObjectRecursiveNF(xref, v, &c, nullptr);
        d.dictSet(k, &c);
      }
      CEncoder *chain = exporter->OpenStreamEncoder(&d, 1);
      const long len = (long)top->buf->GetLength();
      // A short count is a failure, as the stream would be cut off; the old form is then kept
      // through keepOld.
      if (chain && chain->Encode(static_cast<unsigned char *>(top->buf->GetData()), len) == len) {
        Stream *s = exporter->CloseStreamEncoder(chain);
        if (s) {
          newForm.initStream(s);
          // Pruning works on the innermost stream's records, so it must happen before popStream.
          RemoveUnusedResources(newForm.streamGetDict());
          made = true;
        } else {
          failed = 1;
        }
      } else {
        if (chain) exporter->DeleteStreamEncoder(chain);
        failed = 1;
      }
    }
    // Frees the stream behind top, whose flags were copied out above. From here on out is the
    // parent's buffer.
    popStream();
    restoreWritten();
    XObjStreamInfo *parent = streams.back().get();
    // A modified form that failed to encode is still drawn from its old object, while one that is
    // modified and empty falls through to the last branch and disappears.
    const bool keepOld = !modified || (!made && failed && !empty);
    if (!outputOn) {
      if (XObjResource *rec = parent->resources->lookup(xresXObject, n)) ++rec->count;
    } else if (keepOld) {
      const std::string name = resourceName(xresXObject, n, lastDoName);
      if (!name.empty()) {
        setExtGState(state);
        WriteNameString2Buffer(name.c_str(), out);
        out->PutStr(" Do\n");
        countDrawn();
      }
    } else if (made) {
      XPDObj *rec = writer->NewObject();
      rec->SetObj(&newForm);
      const int num = rec->GetNum();
      if (xobjInfos) (*xobjInfos)[num] = std::make_unique<XObjScanInfo>(Ref{num, rec->GetGen()}, 0);
      const std::string name = newResourceName("Fm", num);
      // The parent's content now uses a new name, so the parent must be rewritten too. With nested
      // forms the change thus travels outward to the page.
      parent->modified = 1;
      Object ptr;
      ptr.initPtr(rec);
      parent->added->add(xresXObject, name.c_str(), &ptr)->count = 1;
      setExtGState(state);
      WriteNameString2Buffer(name.c_str(), out);
      out->PutStr(" Do\n");
      countDrawn();
      // The use counted below belongs to the new object, not to the one it replaces.
      n = num;
    } else {
      // Emptied: the form goes from the content.
      parent->modified = 1;
      return;
    }
  }
  if (xobjInfos) {
    auto it = xobjInfos->find(n);
    if (it != xobjInfos->end()) ++it->second->useCount;
  }
}

// Image facts are gathered in both passes, even inside skipped forms; the Do and the visible area
// are handled only when output is written.
void XObjScanOutputDev::drawImage(GfxState *state, GfxImageXObject *img) {
  if (!img || scanImageHidden(exporter, img) || streams.empty()) return;
  const Ref ref = img->getRef();
  XObjResource *rec = ref.num > 0 ? streams.back()->resources->lookup(xresXObject, ref.num) : nullptr;
  XObjScanInfo *info = nullptr;
  if (xobjInfos) {
    auto it = xobjInfos->find(ref.num);
    if (it != xobjInfos->end()) info = it->second.get();
    if (info) ++info->useCount;
    if (info && img->getMask()) {
      auto mit = xobjInfos->find(img->getMask()->getRef().num);
      if (mit != xobjInfos->end()) ++mit->second->useCount;
    }
  }
  double inv[6];
  const int invertible = GetICTM(state->getCTM(), inv);
  size_t punched = 0;
  if (info && !devExclusionBoxes.empty() && invertible) {
    const std::vector<CQuadrilateral> list = punchList(state);
    info->punchQuads.insert(info->punchQuads.end(), list.begin(), list.end());
    punched = list.size();
  }
  // A covered draw names the punch copy; the image stays as it is for
  // every other draw.
  const bool copied = punched > 0 && info;
  // A draw that uses the punch copy does not count for the original, so the original's name can be
  // pruned from a stream where every draw is covered.
  if (rec && !copied) ++rec->count;
  if (skipDepth > 0 || !outputOn || !out) return;
  const std::string name = copied ? punchCopyName(info) : resourceName(xresXObject, ref.num, lastDoName);
  if (name.empty()) return;
  // An image mask is painted in the current fill colour, so that colour must be established first;
  // other images carry their own.
  if (img->getImageMask()) {
    setFillState(state);
  } else {
    setExtGState(state);
  }
  WriteNameString2Buffer(name.c_str(), out);
  out->PutStr(" Do\n");
  countDrawn();
  if (!info || !invertible) return;
  double clip[4], box[4];
  state->getClipBBox(&clip[0], &clip[1], &clip[2], &clip[3]);
  // The clip box is widened by one unit on each side before it is mapped, so that pixels at its
  // edge count as visible.
  clip[0] -= 1;
  clip[1] -= 1;
  clip[2] += 1;
  clip[3] += 1;
  UserToImageBox(inv, clip, box);
  // The image fills the unit square, so what lies outside it is cut off. A draw fully outside
  // collapses to an empty box and is not counted.
  for (int i = 0; i < 4; ++i) box[i] = std::clamp(box[i], 0.0, 1.0);
  if (box[2] > box[0] && box[3] > box[1]) {
    if (info->drawCount == 0) {
      memcpy(info->visibleBox, box, sizeof(box));
    } else {
      // The box grows to the union of the draws: (0, 0, 0.5, 1) followed by (0.5, 0, 1, 1) gives
      // (0, 0, 1, 1), which counts as whole.
      info->visibleBox[0] = std::min(info->visibleBox[0], box[0]);
      info->visibleBox[1] = std::min(info->visibleBox[1], box[1]);
      info->visibleBox[2] = std::max(info->visibleBox[2], box[2]);
      info->visibleBox[3] = std::max(info->visibleBox[3], box[3]);
    }
    ++info->drawCount;
  }
  const bool whole = info->visibleBox[2] - info->visibleBox[0] >= 1 && info->visibleBox[3] - info->visibleBox[1] >= 1;
  // The colour map is kept for images that are punched or not yet seen whole. Once stored it
  // stays, even if a later draw completes the box.
  if (!info->colorMap && !(punched == 0 && whole) && !img->getImageMask()) {
    info->colorMap = shareRef(img->getColorMap());
    if (img->getHaveSoftMask() && img->getMask()) info->sMaskColorMap = shareRef(img->getMask()->getColorMap());
  }
}

std::string XObjScanOutputDev::punchCopyName(XObjScanInfo *info) {
  // One copy serves all covered draws of the image, across streams. An empty name tells drawImage
  // to write no Do.
  if (!info->punchCopy) {
    Object img;
    if (!xref->fetch(info->ref.num, info->ref.gen, &img)->isStream()) return "";
    XPDObj *copy = writer->NewObject();
    if (!copy) return "";
    copy->SetObj(&img);
    info->punchCopy = copy;
  }
  XObjStreamInfo *top = streams.back().get();
  const int num = info->punchCopy->GetNum();
  // Names belong to a stream's own resources, so the copy is entered once per stream and its name
  // reused there.
  if (XObjResource *r = top->added->lookupOwn(xresXObject, num)) {
    ++r->count;
    return r->names.front();
  }
  const std::string name = newResourceName("Im", num);
  Object ptr;
  ptr.initPtr(info->punchCopy);
  top->added->add(xresXObject, name.c_str(), &ptr)->count = 1;
  top->modified = 1;
  return name;
}

void XObjScanOutputDev::tilingPatternFill(GfxState *, Gfx *, Object *strRef, int, GfxResources *, double *, double *,
                                          int, int, int, int, double, double) {
  if (!strRef || skipDepth > 0 || streams.empty()) return;
  const Ref r = xobjScanRef(*strRef);
  // Counted against the innermost stream, whose resources name the pattern. A pattern without an
  // object number has no record to count.
  if (r.num > 0) streams.back()->resources->countPattern(xref, r);
}

//------------------------------------------------------------------------
// Pages
//------------------------------------------------------------------------

void XObjScanOutputDev::startPage(int pageNumA, GfxState *state) {
  pageNum = pageNumA;
  charPos = mcCount = inText = textOpen = skipDepth = 0;
  pendingClip = nullptr;
  // outState is owned here, so the one left from an earlier page is freed before the new state is
  // copied.
  delete outState;
  outState = state->copy();
  streams.clear();
  selections.clear();
  formPushed.clear();
  out = nullptr;
  Object page;
  PDFDoc *doc = exporter->GetDocument();
  Catalog *cat = doc->getCatalog();
  if (Ref *r = (pageNum >= 1 && pageNum <= cat->getNumPages()) ? cat->getPageRef(pageNum) : nullptr) {
    Object ref;
    xref->getRefObj(r->num, r->gen, &ref)->fetch(xref, &page);
    pageRef = *r;
  }
  // An empty dictionary stands in for a page that could not be fetched, so a stream is pushed in
  // any case and back() below is valid.
  if (!page.isDict()) page.initDict(xref);
  Page *p = pageNum >= 1 && pageNum <= cat->getNumPages() ? cat->getPage(pageNum) : nullptr;
  // Resources can be inherited from the page tree and be absent from the page's own dictionary.
  // They are set in a shallow copy, which leaves the page object alone.
  if (p && p->getAttrs()->getResourceDict()->isDict()) {
    Object res;
    p->getAttrs()->getResourceDict()->copy(&res);
    Object copy;
    copyDict(page, &copy, xref);
    copy.dictSet("Resources", &res);
    pushStream(&copy);
  } else {
    pushStream(&page);
  }
  streams.back()->resources->xobjInfos = xobjInfos;
  streams.back()->resources->fontInfos = fontInfos;
  commonStartPage(state);
}

void XObjScanOutputDev::endPage() {
  if (streams.empty()) return;
  // Must come before outState is freed, since closing blocks restores it.
  endOfStream();
  delete outState;
  outState = nullptr;
  PDFDoc *doc = exporter->GetDocument();
  Catalog *cat = doc->getCatalog();
  Page *page = pageNum >= 1 && pageNum <= cat->getNumPages() ? cat->getPage(pageNum) : nullptr;
  Object pageRefObj;
  xref->getRefObj(pageRef.num, pageRef.gen, &pageRefObj);
  // After a failure the page object is not touched, so it keeps its old content and resources.
  if (failed) {
    freeClipMask();
    return;
  }
  if (removeHiddenAnnots && page && outputOn) removeAnnots(page, &pageRefObj);
  freeClipMask();
  if (!page) return;
  if (outputOn) {
    XPDObj *rec = writer->TouchObjectX(&pageRefObj);
    if (!rec || !rec->GetObj() || !rec->GetObj()->isDict()) return;
    Dict *d = rec->GetObj()->getDict();
    XBuffer *buf = streams.front()->buf.get();
    if (buf->GetLength() > 0) {
      Object sd;
      sd.initDict(xref);
      CEncoder *chain = exporter->OpenStreamEncoder(&sd, 1);
      const long len = (long)buf->GetLength();
      Stream *s = nullptr;
      if (chain && chain->Encode(static_cast<unsigned char *>(buf->GetData()), len) == len) {
        s = exporter->CloseStreamEncoder(chain);
      } else if (chain) {
        exporter->DeleteStreamEncoder(chain);
      }
      if (!s) {
        // The page keeps its content; the operation fails.
        failed = 1;
        return;
      }
      Object str, ptr;
      str.initStream(s);
      XPDObj *c = writer->NewObject();
      c->SetObj(&str);
      d->set("Contents", ptr.initPtr(c));
      RemoveUnusedResources(d);
    } else {
      // Empty content names no resources, so the page gets a bare dictionary and loses its
      // Contents.
      Object res, procSet, name;
      res.initDict(xref);
      procSet.initArray(xref);
      procSet.arrayAdd(name.initName("PDF"));
      res.dictSet("ProcSet", &procSet);
      d->set("Resources", &res);
      d->del("Contents");
    }
    Object res, contents;
    d->lookup("Resources", &res);
    // The loaded Page holds its own resources and contents; without this it would still show the
    // old ones after the object changed.
    page->getAttrs()->setResources(&res, xref);
    d->lookupNF("Contents", &contents);
    if (contents.isNone()) contents.initNull();
    page->setContents(&contents);
    return;
  }
  // Counting: unused Font and XObject entries leave the page in place.
  Object fetched, copy;
  pageRefObj.fetch(xref, &fetched);
  if (!fetched.isDict()) return;
  copyDict(fetched, &copy, xref);
  if (page->getAttrs()->getResourceDict()->isDict()) {
    Object res;
    page->getAttrs()->getResourceDict()->copy(&res);
    copy.dictSet("Resources", &res);
  }
  // Works on the copy, so the page object is touched only if something was in fact removed.
  if (RemoveUnusedResources(copy.getDict()) > 0) {
    if (XPDObj *rec = writer->TouchObjectX(&pageRefObj)) {
      Object res;
      // Read before the copy is handed to SetObj.
      copy.dictLookup("Resources", &res);
      rec->SetObj(&copy);
      page->getAttrs()->setResources(&res, xref);
    }
  }
}

//------------------------------------------------------------------------
// Resources
//------------------------------------------------------------------------

int XObjScanOutputDev::RemoveUnusedResources(Dict *dict) {
  // Drops unused names and adds new ones for the innermost stream, and returns the number of
  // changes. It edits copies and stores the result directly in dict, so a Resources object shared
  // with other pages stays whole.
  if (!dict || streams.empty()) return 0;
  Object res;
  if (!dict->lookup("Resources", &res)->isDict()) return 0;
  XObjStreamInfo *top = streams.back().get();
  Object resCopy;
  copyDict(res, &resCopy, xref);
  int total = 0;
  for (int c = 0; c < xresCategoryCount; ++c) {
    if (!outputOn && c != xresFont && c != xresXObject) continue;
    const char *catName = xobjResCategoryName(c);
    Object cat, catNew;
    resCopy.dictLookup(catName, &cat);
    copyDict(cat, &catNew, xref);
    int changed = 0;
    if (cat.isDict()) {
      for (auto &e : top->resources->records(c)) {
        // Use is counted per object, not per name: an object known as F1 and F2 keeps both names
        // if either was used.
        if (e.second.count > 0) continue;
        for (const std::string &name : e.second.names) {
          Object v;
          if (catNew.dictLookupNF(name.c_str(), &v)->isNull() || v.isNone()) continue;
          catNew.getDict()->del(name.c_str());
          ++changed;
        }
      }
    }
    // New entries go in after the pruning, so a name just freed can be taken again without being
    // deleted.
    for (auto &e : top->added->records(c)) {
      for (const std::string &name : e.second.names) {
        Object v;
        catNew.dictSet(name.c_str(), e.second.value.copy(&v));
        ++changed;
      }
    }
    if (!changed) continue;
    if (catNew.dictGetLength() > 0) {
      resCopy.dictSet(catName, &catNew);
    } else {
      // A category emptied by pruning goes as well: a Font dictionary with two unused fonts counts
      // two changes and leaves no empty Font behind.
      resCopy.getDict()->del(catName);
    }
    total += changed;
  }
  if (total) dict->set("Resources", &resCopy);
  return total;
}

int XObjScanOutputDev::CountUnusedResources() {
  if (streams.empty()) return 0;
  XObjStreamInfo *top = streams.back().get();
  int n = 0;
  for (int c : {xresFont, xresXObject}) {
    // Adds one per unused object, whatever its number of names, so the sum can be lower than what
    // RemoveUnusedResources returns. endForm only tests it against zero.
    for (auto &e : top->resources->records(c)) n += e.second.count <= 0;
  }
  return n + (int)top->added->records(xresXObject).size();
}
