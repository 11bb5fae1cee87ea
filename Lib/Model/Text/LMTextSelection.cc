/*
 * Copies a selection field by field into a fresh record; a member not assigned here keeps its
 * default in the copy.
 */
#include "Lib/Model/Text/LMTextSelection.h"

std::shared_ptr<LMTextSelection> LMTextSelection::copy() const {
  auto c = std::make_shared<LMTextSelection>();
  c->pageNo_ = pageNo_;
  c->search_ = search_;
  c->contents_ = contents_;
  // This offset points into contents_, so both must be copied together.
  c->contentsHitOffset_ = contentsHitOffset_;
  c->frame_ = frame_;
  c->color_ = color_;
  c->caseSensitive_ = caseSensitive_;
  c->wholeWordOnly_ = wholeWordOnly_;
  c->searchOption_ = searchOption_;
  c->page_ = page_;
  c->searchWordNextCharCount_ = searchWordNextCharCount_;
  c->searchWordPrevCharCount_ = searchWordPrevCharCount_;
  return c;
}
