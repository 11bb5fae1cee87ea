// Helpers the exporter's source files share: object designation, copy
// marks, key sets and small dictionary edits.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "pdf/core/Object.h"
#include "util/GHash.h"

class GString;
struct PDFRectangle;
class XPDObj;
class XRef;

namespace exporter_detail {

// Walks up /Parent chains and down field trees at most this far: a
// damaged file may link them into loops.
constexpr int maxTreeWalk = 1000;
// Stream data move through blocks of this size.
constexpr int copyBlockSize = 40960;

// A key set for the copier (the keys are owned).
std::unique_ptr<GHash> keySet(std::initializer_list<const char *> keys);

// True when elem (a reference or writer-held value) stands for object
// (num, gen).
bool designates(const Object &elem, int num, int gen);
// The index of the first element of the array that stands for (num, gen),
// -1 when none does.
int findDesignating(Object &array, int num, int gen);

// The value XRef::getRefObj gives for (num, gen), resolved into out.
Object *fetchObj(XRef *xref, int num, int gen, Object *out);

// The copy mark of a reference or writer-held value: from its entry, or
// for a record of the writer's own from the record. False when it has
// neither (free, out of range, deleted, or no such value).
bool readMark(XRef *xref, const Object &elem, int *numNew, int *genNew);
// Sets the mark where readMark reads it (and in the record of an edited
// source object too).
void writeMark(XRef *xref, const Object &elem, int numNew, int genNew);

// A new dictionary of xref's document holding src's entries as they are
// (unresolved), so that editing it leaves src alone; empty when src is no
// dictionary.
void shallowCopyDict(Object &src, XRef *xref, Object *dst);
// The same for an array.
void shallowCopyArray(Object &src, XRef *xref, Object *dst);

// Adds to res (a direct resource dictionary of the destination) what the
// ancestor's resources anc hold that res lacks, category by category: the
// missing entries of a dictionary category, the missing names and every
// other element of an array category, each made by copy. A category that
// grows becomes a new direct value of res, so that objects res shares are
// never changed. True when something was added.
using CopyFn = std::function<void(Object &, Object *)>;
bool mergeResourceCategories(Object &res, Object &anc, const CopyFn &copy);

// A copy of a field node's /T string; NULL when it has none.
GString *titleOf(Object &node);
// The name in one byte form: PDFDocEncoding when it can hold it, else
// UTF-16BE with its mark; with a suffix "_k" when k > 0.
GString *canonicalName(const GString *t, int k = 0);

// Four reals.
void boxArray(XRef *xref, const PDFRectangle &box, Object *out);

} // namespace exporter_detail
