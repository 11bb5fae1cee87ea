// The lists an outline panel shows, built on the document's outline
// operations: the whole subtree below a start entry flattened in pre-order
// with depths, or one level at a time with a stack for going back (every
// level below the top then begins with a "Back..." entry).
//
// Entries are dictionaries: "id" (the entry's identifier, ".2.0" and so
// on), "title", "uri" (URI actions) or "destPage" (1-based, 0 when none),
// "depth" (0 for the first level listed) and "kids" (the child count).
// Runs on the main thread, as the document's outline cursor is one shared
// state.
#pragma once

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Value.h"

class LMDocument;

class LMOutlines {
public:
  using Entry = plat::Value::Dictionary;
  // A flat listing descends no deeper than this whatever maximumDepth says:
  // an outline nested without end costs bounded work.
  static constexpr int depthLimit = 256;

  // initWithDocument:isFlat:maximumDepth: lists the top of the tree.
  explicit LMOutlines(const std::shared_ptr<LMDocument> &doc, bool isFlat = false, int maximumDepth = INT_MAX);

  // arrayKidsWithID:depth:
  std::vector<Entry> arrayKidsWithIDDepth(const std::string &identifier, int depth);
  void setStartID(const std::string &identifier);
  void push(const std::string &identifier);
  void pop();
  bool canPop() const { return !backStack_.empty(); }
  std::size_t count() const { return currentArray_.size(); }
  // objectAtIndex: nothing outside the list.
  const Entry *objectAtIndex(std::size_t index) const;
  // The entry that leads every level below the top.
  static Entry backEntry();

  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  bool isFlat() const { return isFlat_; }
  int maximumDepth() const { return maximumDepth_; }
  const std::string &startID() const { return startID_; }
  const std::vector<Entry> &currentArray() const { return currentArray_; }
  const std::vector<std::string> &backStack() const { return backStack_; }

private:
  std::weak_ptr<LMDocument> doc_;
  bool isFlat_;
  int maximumDepth_;
  std::string startID_;
  bool hasStartID = false;
  std::vector<Entry> currentArray_;
  std::vector<std::string> backStack_;
};
