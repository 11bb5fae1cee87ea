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
