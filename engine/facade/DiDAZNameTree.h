// Walking a name tree (the catalog's /JavaScript and /EmbeddedFiles trees)
// by position: keys are numbered from 0 in depth-first order, a leaf's
// /Names pairs in order and a node's /Kids in order, and only string keys
// count. Nodes may be references or writer-held objects; a node seen before
// and a tree deeper than a real one ends that branch, so a damaged file
// cannot loop the walk.
#pragma once

#include "pdf/core/Object.h"

class XRef;

// Where the walk stopped.
struct NameTreeHit {
  Object leaf;  // the leaf dictionary holding the key
  int pos = -1; // index of the key in the leaf's /Names array; -1: not found
};

// Counts the string keys below root (a dictionary, or a reference to one)
// until the count reaches index; then hit (may be null) receives the leaf
// and the key's position, and index is returned. An index that is never
// reached (a negative one, say) walks the whole tree and gives the count.
int EnumNameTree(XRef *xref, const Object &root, int index, NameTreeHit *hit);

//------------------------------------------------------------------------
// Flat /Names arrays kept in key order
//------------------------------------------------------------------------

class Array;

// Whether names holds pairs (an even length) whose keys are all strings in
// ascending order as ComparePDFStr reads them, equal neighbours allowed:
// then the first pair whose key is not below a given one can be found by
// halving, and is the one a scan from the start finds.
bool NameArrayIsOrdered(const Array *names);

// The index of the first pair of an ordered array whose key is not below
// key (ComparePDFStr), among the pairs from first up to end; end when
// there is none.
int NameArrayLowerBound(const Array *names, const wchar_t *key, int first, int end);

// One /Names array known to be ordered (and, to its user, flat), with the
// length it had then: a change that keeps the order need not check it
// again. The array is held, so no other array can take its place at the
// same address while it is remembered.
class OrderedNamesMemo {
public:
  // Whether namesNF is the array remembered and still as long.
  bool covers(const Object &namesNF) const;
  void remember(const Object &namesNF);
  void forget();

private:
  Object held;
  int length = -1;
};
