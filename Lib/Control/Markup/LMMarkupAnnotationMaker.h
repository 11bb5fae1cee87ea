// The current style of every kind of markup a user makes, one default
// record per kind: a new record takes from it what it leaves unset, and
// what it sets becomes the kind's default, so the next annotation of the
// kind looks like the last one; annotations the user modifies teach it
// their style too. It creates an annotation on its page when the record
// describes a finished one. One per document player, not stored anywhere.
//
// A record's attribute counts as unset while it holds what a new record
// starts with: opacity, border width and font size -1, alignment 4,
// colours, line ends and name absent (an empty name is absent).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

class LMAnnotation;
class LMDocument;
class LMDocumentPlayer;
class LMMarkupAnnotationParam;

class LMMarkupAnnotationMaker {
public:
  // A finished record's frame is refused beyond this (page space; pages
  // are at most 14400 units a side).
  static constexpr double maxFrameCoordinate = 1e5;

  // initWithPlayer:document: with the kinds' first defaults.
  LMMarkupAnnotationMaker(const std::shared_ptr<LMDocumentPlayer> &player, const std::shared_ptr<LMDocument> &doc);

  // The name of this computer: the author of new annotations.
  static std::string author();

  // A copy of the kind's default; for a kind of no default, an empty
  // record of that type. A scrap never carries the last scrap's contents.
  std::shared_ptr<LMMarkupAnnotationParam> param(const std::string &kind);
  // initParam:defaultParam: what p leaves unset it takes from d; what it
  // sets, d takes.
  static void initParam(LMMarkupAnnotationParam &p, LMMarkupAnnotationParam &d);
  // annotationWithParam: the annotation made from a finished record, else
  // null (an unfinished record is drawn by touch). A finished record of a
  // kind of no default, or whose frame is not a finite rectangle of
  // sensible size, is refused with a message and nothing is made.
  std::shared_ptr<LMAnnotation> annotationWithParam(const std::shared_ptr<LMMarkupAnnotationParam> &p);
  // modified: the kind's default learns the annotation's style.
  void modified(const std::shared_ptr<LMAnnotation> &a);
  // The kind's default record; null for a kind of no default.
  std::shared_ptr<LMMarkupAnnotationParam> defaultParam(const std::string &kind) const;

  std::shared_ptr<LMDocumentPlayer> docPlayer() const { return docPlayer_.lock(); }
  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  const std::string &myAuthor() const { return myAuthor_; }
  void setMyAuthor(std::string v) { myAuthor_ = std::move(v); }

private:
  static void updateParam(const LMAnnotation &a, LMMarkupAnnotationParam &d);

  std::weak_ptr<LMDocumentPlayer> docPlayer_;
  std::weak_ptr<LMDocument> doc_;
  std::string myAuthor_;
  std::shared_ptr<LMMarkupAnnotationParam> text, ink, line, square, circle, stamp, freetext, highlight, underline,
      strikeout, ploygon, scrap, redact, measure;
};
