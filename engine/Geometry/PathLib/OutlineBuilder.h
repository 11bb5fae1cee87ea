// Builds an outline from stretches of sub-paths as TSubPath::Append would,
// without copying the whole outline again at every stretch.
#pragma once

#include <algorithm>
#include <vector>

#include "Geometry/PathLib/TSubPath.h"
#include "util/gmem.h"

class OutlineBuilder {
public:
  void moveTo(TFPoint p) { nodes.push_back({p.x, p.y, (unsigned short)(nodeCorner | nodeMove)}); }

  // Nodes first..last of src, the joint and the new end made corners.
  void append(const TSubPath *src, int first, int last) {
    if (!nodes.empty()) nodes.back().flags |= nodeCorner;
    first = std::max(first, 0);
    last = std::min(last, src->GetNumNodes() - 1);
    for (int i = first; i <= last && (int)nodes.size() < maxSubPathNodes; ++i) nodes.push_back(src->GetNode(i));
    if (!nodes.empty()) nodes.back().flags |= nodeCorner;
  }

  // Nodes last + 1 .. bn of a closed sub-path, round its end when last >= bn.
  void forward(const TSubPath *sub, int last, int bn) {
    if (last < bn) {
      append(sub, last + 1, bn);
    } else {
      append(sub, last + 1, sub->GetNumNodes() - 1);
      append(sub, 1, bn);
    }
  }

  // Nodes last back to bn of a closed sub-path, round its start when bn > last.
  void backward(const TSubPath *sub, int bn, int last) {
    OutlineBuilder stretch;
    if (bn > last) {
      stretch.append(sub, bn, sub->GetNumNodes() - 1);
      stretch.append(sub, 1, last);
    } else {
      stretch.append(sub, bn, last);
    }
    TSubPath *s = stretch.take();
    s->Reverse();
    append(s, 1, s->GetNumNodes() - 1);
    delete s;
  }

  // The last node becomes a plain corner.
  void corner() {
    if (nodes.empty()) return;
    nodes.back().flags |= nodeCorner;
    nodes.back().flags &= (unsigned short)~nodeSymmetric;
  }

  // A new open sub-path of the nodes; the builder is empty again.
  TSubPath *take() {
    auto *s = new TSubPath;
    int n = (int)nodes.size();
    if (n > 0) {
      auto *arr = (TPathNode *)gmallocn(n, sizeof(TPathNode));
      std::copy(nodes.begin(), nodes.end(), arr);
      s->SetNodes(arr, n);
    }
    nodes.clear();
    return s;
  }

  // The same with a corner at the start, closed.
  TSubPath *finishClosed() {
    TSubPath *s = take();
    s->SetSmooth(0, 0);
    s->SetSymetric(0, 0);
    s->Close(1);
    return s;
  }

private:
  std::vector<TPathNode> nodes;
};
