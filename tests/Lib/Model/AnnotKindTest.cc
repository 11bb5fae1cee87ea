// The annotation kind: every subtype name parses to its kind and back, any
// other name is Unknown and kept as given, and the records that carry a name
// (the annotation, the markup record, its copy and its archive) keep the kind
// in step with it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Lib/Model/Annotation/LMAnnotKind.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"

namespace {

using K = LMAnnotKind;

struct NameCase {
  const char *name;
  K kind;
};

// Every kind once, with its name as files and records spell it.
const NameCase kNamed[] = {
    {"Text", K::Text},
    {"Link", K::Link},
    {"FreeText", K::FreeText},
    {"Line", K::Line},
    {"Square", K::Square},
    {"Circle", K::Circle},
    {"Polygon", K::Polygon},
    {"PolyLine", K::PolyLine},
    {"Highlight", K::Highlight},
    {"Underline", K::Underline},
    {"Squiggly", K::Squiggly},
    {"StrikeOut", K::StrikeOut},
    {"Stamp", K::Stamp},
    {"Caret", K::Caret},
    {"Ink", K::Ink},
    {"Popup", K::Popup},
    {"FileAttachment", K::FileAttachment},
    {"Sound", K::Sound},
    {"Movie", K::Movie},
    {"Widget", K::Widget},
    {"Screen", K::Screen},
    {"PrinterMark", K::PrinterMark},
    {"TrapNet", K::TrapNet},
    {"Watermark", K::Watermark},
    {"3D", K::ThreeD},
    {"Redact", K::Redact},
    {"RichMedia", K::RichMedia},
    {"Measure", K::Measure},
    {"Reply", K::Reply},
    {"Scrap", K::Scrap},
    {"Eraser", K::Eraser},
};

TEST(AnnotKind, EveryNameParsesToItsKindAndBack) {
  for (const NameCase &c : kNamed) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lmAnnotKindOf(c.name), c.kind);
    EXPECT_STREQ(lmAnnotKindName(c.kind), c.name);
  }
  // The table covers every kind but Unknown, so a kind added without a name
  // shows here.
  EXPECT_EQ(std::size(kNamed), static_cast<std::size_t>(K::Eraser));
}

TEST(AnnotKind, OtherNamesAreUnknown) {
  struct Case {
    std::string name;
    const char *why;
  };
  const Case cases[] = {
      {"", "no name at all"},
      {"highlight", "names are case-sensitive, as in the file"},
      {"HIGHLIGHT", "upper case is another name"},
      {"Highlight ", "a trailing space is part of the name"},
      {"Markup", "a family, not a kind"},
      {"FreeTextTypeWriter", "an intent, not a kind"},
      {std::string(4096, 'A'), "a long name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(lmAnnotKindOf(c.name), K::Unknown);
  }
  // An embedded zero ends nothing: the whole name counts.
  EXPECT_EQ(lmAnnotKindOf(std::string("Text\0X", 6)), K::Unknown);
  EXPECT_STREQ(lmAnnotKindName(K::Unknown), "");
  EXPECT_STREQ(lmAnnotKindName(static_cast<K>(200)), "");
}

TEST(AnnotKind, TextMarkupKinds) {
  for (const NameCase &c : kNamed) {
    SCOPED_TRACE(c.name);
    const bool want = c.kind == K::Highlight || c.kind == K::Underline || c.kind == K::StrikeOut;
    EXPECT_EQ(lmAnnotKindIsTextMarkup(c.kind), want);
  }
  EXPECT_FALSE(lmAnnotKindIsTextMarkup(K::Unknown));
}

TEST(AnnotKind, AnnotationKeepsKindWithItsName) {
  LMAnnotation a;
  EXPECT_EQ(a.kind(), K::Unknown);
  a.setType("Highlight");
  EXPECT_EQ(a.kind(), K::Highlight);
  EXPECT_TRUE(a.isTextSelectionPath());
  a.setType("Ink");
  EXPECT_EQ(a.kind(), K::Ink);
  EXPECT_FALSE(a.isTextSelectionPath());
  EXPECT_TRUE(a.isMarkup());
  // A name no kind carries stays as given and answers no kind's predicates.
  a.setType("Foo");
  EXPECT_EQ(a.type(), "Foo");
  EXPECT_EQ(a.kind(), K::Unknown);
  EXPECT_FALSE(a.isMarkup());
  EXPECT_FALSE(a.isMedia());
}

TEST(AnnotKind, MarkupRecordKeepsKindThroughCopyAndArchive) {
  LMMarkupAnnotationParam p;
  p.setType("StrikeOut");
  EXPECT_EQ(p.kind(), K::StrikeOut);
  EXPECT_TRUE(p.isCaretType());
  std::shared_ptr<LMMarkupAnnotationParam> copied = p.copy();
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->kind(), K::StrikeOut);

  p.setType("Measure");
  std::optional<std::string> data = p.data();
  ASSERT_TRUE(data);
  std::string error;
  std::shared_ptr<LMMarkupAnnotationParam> back = LMMarkupAnnotationParam::loadData(*data, &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->type(), "Measure");
  EXPECT_EQ(back->kind(), K::Measure);
  EXPECT_FALSE(back->isCaretType());

  // The record made from an annotation takes the annotation's kind.
  auto a = std::make_shared<LMAnnotation>();
  a->setType("Screen");
  std::shared_ptr<LMMarkupAnnotationParam> from = LMMarkupAnnotationParam::create(a);
  ASSERT_TRUE(from);
  EXPECT_EQ(from->kind(), K::Screen);
}

} // namespace
