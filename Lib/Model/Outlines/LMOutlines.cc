/*
 * Turns a document's outline into a list of rows and lets a caller move down into an item and back
 * up. Each move rebuilds the current rows from the start identifier, while a stack keeps the
 * identifiers to return to. In flat mode the rows below an item follow it directly, parent first;
 * otherwise one level is listed.
 */
#include "Lib/Model/Outlines/LMOutlines.h"

#include "Lib/Model/Document/LMDocument.h"

namespace {

// The document's outline answers it gives as URI actions.
constexpr int outlineTypeURI = 4;

} // namespace

LMOutlines::LMOutlines(const std::shared_ptr<LMDocument> &doc, bool isFlat, int maximumDepth)
    : doc_(doc), isFlat_(isFlat), maximumDepth_(maximumDepth) {
  setStartID("");
}

std::vector<LMOutlines::Entry> LMOutlines::arrayKidsWithIDDepth(const std::string &identifier, int depth) {
  std::vector<Entry> list;
  std::shared_ptr<LMDocument> d = doc();
  // Depth counts from 0, so a maximumDepth_ of 2 lists depths 0 and 1. depthLimit bounds the
  // recursion however large the caller's maximum is.
  if (!d || depth >= maximumDepth_ || depth >= depthLimit) return list;
  if (d->outlineHasKids(identifier).value_or(0) == 0) return list;
  for (const std::string &kid : d->outlineGetKids(identifier).value_or(std::vector<std::string>{})) {
    Entry entry;
    entry["id"] = plat::Value::string(kid);
    entry["title"] = plat::Value::string(d->outlineGetTitle(kid).value_or(""));
    if (d->outlineGetType(kid).value_or(0) == outlineTypeURI) {
      if (std::optional<std::string> uri = d->outlineGetDestURI(kid)) entry["uri"] = plat::Value::string(*uri);
    } else {
      entry["destPage"] = plat::Value::int32(d->outlineGetDestPage(kid).value_or(0));
    }
    entry["depth"] = plat::Value::int32(depth);
    // The answer is stored even when the depth check keeps those kids out of the list.
    const int kids = d->outlineHasKids(kid).value_or(0);
    entry["kids"] = plat::Value::int32(kids);
    list.push_back(std::move(entry));
    if (isFlat_ && kids > 0) {
      std::vector<Entry> below = arrayKidsWithIDDepth(kid, depth + 1);
      list.insert(list.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    }
  }
  return list;
}

LMOutlines::Entry LMOutlines::backEntry() {
  return {
      {"depth", plat::Value::int32(0)}, {"title", plat::Value::string("Back...")}, {"destPage", plat::Value::int32(0)}};
}

void LMOutlines::setStartID(const std::string &identifier) {
  currentArray_.clear();
  startID_ = identifier;
  hasStartID = true;
  std::vector<Entry> listed = arrayKidsWithIDDepth(startID_, 0);
  // The back row depends on the stack, so push and pop must change the stack before calling this.
  if (!backStack_.empty()) currentArray_.push_back(backEntry());
  currentArray_.insert(currentArray_.end(), std::make_move_iterator(listed.begin()),
                       std::make_move_iterator(listed.end()));
}

void LMOutlines::push(const std::string &identifier) {
  // From start A, pushing B stacks A and shows B's rows under a back row; pop then restores A with
  // an empty stack and no back row.
  if (hasStartID) backStack_.push_back(startID_);
  setStartID(identifier);
}

void LMOutlines::pop() {
  if (backStack_.empty()) return;
  // A copy, because pop_back destroys the stacked string.
  std::string top = backStack_.back();
  backStack_.pop_back();
  setStartID(top);
}

// The pointer is valid only until the next setStartID, push or pop that rebuilds the rows; an
// index past the end gives null.
const LMOutlines::Entry *LMOutlines::objectAtIndex(std::size_t index) const {
  return index < currentArray_.size() ? &currentArray_[index] : nullptr;
}
