// Optional content: group states from the default configuration, state bit
// strings, membership policies and visibility expressions, the display
// tree, usage events, sharing, and structures that contain themselves.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ErrorCapture.h"
#include "MemStreams.h"
#include "ParseObject.h"
#include "PdfBuilder.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/OptionalContent.h"
#include "pdf/doc/PDFDoc.h"
#include "pdf/doc/XRef.h"
#include "util/GList.h"
#include "util/GString.h"

using zztest::ErrorCapture;
using zztest::PdfBuilder;

namespace {

// Groups are objects 10 to 10 + n - 1, named G0, G1, ...
std::map<int, std::string> groups(int n, std::map<int, std::string> more = {}) {
  // Entries of more numbered 10 to 10 + n - 1 are overwritten, so extra objects need other
  // numbers: with n = 2, 12 and 13 are free.
  for (int i = 0; i < n; ++i) more[10 + i] = "<< /Type /OCG /Name (G" + std::to_string(i) + ") >>";
  return more;
}

// refs(10, 3) gives "10 0 R 11 0 R 12 0 R "; the trailing space does no harm inside an array.
std::string refs(int from, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(from + i) + " 0 R ";
  return s;
}

// props is the whole /OCProperties value. objs must define the objects it refers to, except where
// a test wants a reference that leads nowhere, such as 40 0 R. Tests keep the returned pointer for
// as long as they use the OptionalContent taken from it.
std::unique_ptr<PDFDoc> ocDoc(const std::string &props, const std::map<int, std::string> &objs) {
  return std::make_unique<PDFDoc>(zztest::memStream(PdfBuilder::documentWith(1, "/OCProperties " + props, objs)));
}

// One digit per group in getOCG order, so "10" means the first group is on and the second off.
std::string states(OptionalContent *oc) {
  std::string s;
  for (int i = 0; i < oc->getNumOCGs(); ++i) s += oc->getOCG(i)->getState() ? '1' : '0';
  return s;
}

std::string hex(GString *s) {
  std::string h;
  char buf[3];
  for (int i = 0; i < s->getLength(); ++i) {
    // Where char is signed, a byte such as 0x80 would without the cast be widened to a negative
    // int, print as FFFFFF80 and be cut to "FF" by the three-byte buffer.
    snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(s->getChar(i)));
    h += buf;
  }
  return h;
}

// Visibility of an /OC value given as text.
int visible(PDFDoc *doc, const std::string &text) {
  Object obj;
  zztest::parseObject(text, doc->getXRef(), &obj);
  OptionalContentMembershipDict *m = doc->getOptionalContent()->parseOCObject(&obj);
  if (!m) return -1;
  // -2 is no visibility a case expects, so an evaluation that reports success without setting v
  // fails the comparison.
  int v = -2;
  EXPECT_TRUE(doc->getOptionalContent()->evalOCObject(m, &v));
  // parseOCObject gives its caller a reference. It is dropped once the value is read, or each call
  // would leave the count one too high.
  m->decRefCnt();
  return v;
}

// The display tree as text: names (or "-") with children in brackets.
std::string tree(OCDisplayNode *n) {
  // A node is written before its children, depth first: a nameless root holding G0, which holds G1
  // and G2, becomes "-[G0[G1 G2]]".
  std::string s = n->getName() ? n->getName()->getCString() : "-";
  if (n->getNumChildren()) {
    s += "[";
    for (int i = 0; i < n->getNumChildren(); ++i) s += (i ? " " : "") + tree(n->getChild(i));
    s += "]";
  }
  return s;
}

TEST(OptionalContent, DefaultStatesAndBitStrings) {
  auto doc = ocDoc("<< /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 R] >> >>", groups(2));
  OptionalContent *oc = doc->getOptionalContent();
  ASSERT_EQ(oc->getNumOCGs(), 2);
  EXPECT_EQ(states(oc), "10");
  std::unique_ptr<GString> bits(oc->saveAllState());
  // The first group takes the highest bit and unused low bits are zero: states 1, 0 give 1000
  // 0000, or 80. Ten groups that are on need a second byte, 1111 1111 1100 0000, or FFC0.
  EXPECT_EQ(hex(bits.get()), "80");

  auto ten = ocDoc("<< /OCGs [" + refs(10, 10) + "] /D << >> >>", groups(10));
  OptionalContent *oc10 = ten->getOptionalContent();
  bits.reset(oc10->saveAllState());
  EXPECT_EQ(hex(bits.get()), "FFC0");
  // One byte reaches groups 0 to 7 only: 0x0f switches the first four off and the next four on.
  // Groups 8 and 9 lie past the string and keep the state they had, which is on.
  GString one("\x0f", 1);
  oc10->restoreAllState(&one);
  EXPECT_EQ(states(oc10), "0000111111");
  // All groups go off first, so that an empty string leaving them alone can be told from one that
  // switches them on.
  oc10->setAllState(0);
  GString empty;
  oc10->restoreAllState(&empty);
  EXPECT_EQ(states(oc10), "0000000000");
  EXPECT_EQ(oc10->setAllState(1), 10);
  bits.reset(oc10->saveAllState());
  EXPECT_EQ(hex(bits.get()), "FFC0");

  // A document without /OCProperties still has an OptionalContent, with no groups and an empty bit
  // string.
  auto none = std::make_unique<PDFDoc>(zztest::memStream(PdfBuilder::simpleDocument(1)));
  bits.reset(none->getOptionalContent()->saveAllState());
  EXPECT_EQ(bits->getLength(), 0);
}

TEST(OptionalContent, ConfigurationMessages) {
  ErrorCapture ec;
  auto doc = ocDoc("<< /OCGs [10 0 R 11 0 R 12 0 R 13 0 R (x)] /D << /OFF [11 0 R 40 0 R 5] >> >>",
                   groups(2, {{12, "<< /Type /OCG >>"}, {13, "<< /Type /OCG /Name /notAString >>"}}));
  // Objects 12 and 13 are dropped, one for a missing /Name and one for a /Name that is no string,
  // and (x) is no reference. Only 10 and 11 remain.
  EXPECT_EQ(doc->getOptionalContent()->getNumOCGs(), 2);
  EXPECT_EQ(states(doc->getOptionalContent()), "10");
  EXPECT_EQ(ec.count("Missing or invalid Name in OCG"), 2);
  // /OFF has two unusable entries, 40 0 R and 5, but exactly one message of this kind is expected.
  // The valid entry before them still takes effect.
  EXPECT_EQ(ec.count("Invalid OCG reference in OFF array in default viewing OCCD"), 1);

  ErrorCapture ec2;
  auto noD = ocDoc("<< /OCGs [10 0 R] >>", groups(1));
  // Without /D the groups are still read, and they start on.
  EXPECT_EQ(states(noD->getOptionalContent()), "1");
  EXPECT_EQ(ec2.count("Missing or invalid default viewing OCCD"), 1);
}

TEST(OptionalContent, MembershipPoliciesAndExpressions) {
  ErrorCapture ec;
  auto doc = ocDoc("<< /OCGs [10 0 R 11 0 R 12 0 R] /D << >> >>", groups(3));
  OptionalContent *oc = doc->getOptionalContent();
  struct Case {
    const char *oc;
    const char *stateBits; // of G0 G1 G2 (G2 stays on)
    int visible;
  };
  // Without /P, one group that is on is enough, and /OCGs may be a single reference instead of an
  // array. A membership left with no groups and no expression is visible. In the nested /And case
  // G2 is on, so /Not gives 0: with "10", /Or of 0 and 0 is 0 and hides the content; with "11",
  // /Or is 1 and /And of 1 and 1 shows it.
  const Case cases[] = {
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", "10", 1},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", "00", 0},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", "10", 1},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", "11", 0},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", "10", 0},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", "11", 1},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOff >>", "00", 1},
      {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOff >>", "01", 0},
      {"<< /Type /OCMD /OCGs 10 0 R /P /AllOff >>", "10", 0},
      {"<< /Type /OCMD /OCGs 10 0 R /P /AllOff >>", "01", 1},
      {"<< /Type /OCMD /OCGs [] >>", "00", 1},
      {"<< /Type /OCMD /VE [/Not 10 0 R] >>", "10", 0},
      {"<< /Type /OCMD /VE [/Not 10 0 R] >>", "00", 1},
      {"<< /Type /OCMD /VE [/And 10 0 R [/Or 11 0 R [/Not 12 0 R]]] >>", "10", 0},
      {"<< /Type /OCMD /VE [/And 10 0 R [/Or 11 0 R [/Not 12 0 R]]] >>", "11", 1},
      {"<< /Type /OCMD /VE [/Not 10 0 R 11 0 R] /OCGs [10 0 R] >>", "00", 1}, // bad /VE: no expression, no groups
      {"<< /Type /OCMD /VE [/Xor 10 0 R] >>", "00", 1},
      {"10 0 R", "01", 0},
      {"11 0 R", "01", 1},
      {"<< /Type /OCG /Name (inline) >>", "00", 1},
  };
  for (const Case &c : cases) {
    // States are set before the text is parsed and evaluated. They carry over from case to case,
    // so each case sets both groups; G2 is never touched.
    oc->getOCG(0)->setState(c.stateBits[0] == '1');
    oc->getOCG(1)->setState(c.stateBits[1] == '1');
    EXPECT_EQ(visible(doc.get(), c.oc), c.visible) << c.oc << " with " << c.stateBits;
  }
  // The two are /Not with two operands and the unknown operator /Xor.
  EXPECT_EQ(ec.count("Invalid optional content visibility expression"), 2);
  EXPECT_EQ(visible(doc.get(), "<< /Type /Foo >>"), -1);
  EXPECT_EQ(visible(doc.get(), "(text)"), -1);
  // A null membership must return false and leave the output alone; 7 is a value no evaluation
  // here yields.
  int untouched = 7;
  EXPECT_FALSE(oc->evalOCObject(nullptr, &untouched));
  EXPECT_EQ(untouched, 7);
}

TEST(OptionalContent, SharedMembershipsAndTheInterpreterHook) {
  auto doc = ocDoc("<< /OCGs [10 0 R] /D << >> >>", groups(1, {{20, "<< /Type /OCMD /OCGs [10 0 R] >>"}}));
  OptionalContent *oc = doc->getOptionalContent();
  Object ref;
  ref.initRef(20, 0);
  OptionalContentMembershipDict *a = oc->parseOCObject(&ref);
  OptionalContentMembershipDict *b = oc->parseOCObject(&ref);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Parsing the same reference again returns the existing membership with one more count, not a
  // copy.
  EXPECT_EQ(a->getRefCnt(), 3); // the list's and two callers'
  Ref r20 = {20, 0};
  EXPECT_EQ(oc->findOCMD(&r20), a);
  // The graphics resources reach the same object through the document's XRef.
  OptionalContentMembershipDict *c = doc->getXRef()->getOptionalContent()->parseOCObject(&ref);
  EXPECT_EQ(c, a);
  // a, b and c are one pointer, so these three calls take the count from 4 to 1. The list's own
  // reference keeps the object alive for the check that follows.
  c->decRefCnt();
  a->decRefCnt();
  b->decRefCnt();
  EXPECT_EQ(a->getRefCnt(), 1);
  // A group reference makes a membership kept under the group's reference.
  Object g;
  g.initRef(10, 0);
  OptionalContentMembershipDict *m = oc->parseOCObject(&g);
  Ref r10 = {10, 0};
  EXPECT_EQ(oc->findOCMD(&r10), m);
  m->decRefCnt();
}

TEST(OptionalContent, DisplayTree) {
  ErrorCapture ec;
  struct Case {
    const char *order;
    const char *tree;
  };
  // A string at the start of an array labels its node, and the root is "-" without one. An array
  // right after a group hands its children to that group, unless it has a label and so becomes a
  // node of its own, like Sub. An unlabelled array with no group before it becomes a nameless
  // node. Empty arrays, unknown references, later strings and numbers add nothing.
  const Case cases[] = {
      {"[10 0 R [11 0 R 12 0 R]]", "-[G0[G1 G2]]"}, {"[(Layers) 10 0 R]", "Layers[G0]"},
      {"[[11 0 R] 10 0 R]", "-[-[G1] G0]"},         {"[10 0 R [(Sub) 11 0 R] 12 0 R]", "-[G0 Sub[G1] G2]"},
      {"[10 0 R [] 40 0 R (x) 5]", "-[G0]"},        {"[]", "-"},
  };
  for (const Case &c : cases) {
    auto doc = ocDoc(std::string("<< /OCGs [10 0 R 11 0 R 12 0 R] /D << /Order ") + c.order + " >> >>", groups(3));
    EXPECT_EQ(tree(doc->getOptionalContent()->getDisplayRoot()), c.tree) << c.order;
  }
  auto noOrder = ocDoc("<< /OCGs [10 0 R] /D << >> >>", groups(1));
  EXPECT_EQ(tree(noOrder->getOptionalContent()->getDisplayRoot()), "-");
  // The capture was set up before the loop, so this covers every document above: ignored /Order
  // entries and a missing /Order are not reported.
  EXPECT_EQ(ec.count(), 0u);
}

TEST(OptionalContent, OrderAndExpressionsThatContainThemselvesEnd) {
  ErrorCapture ec;
  // /Order holds itself: stops at depth 51.
  auto once = ocDoc("<< /OCGs [10 0 R] /D << /Order 30 0 R >> >>", groups(1, {{30, "[10 0 R 30 0 R]"}}));
  EXPECT_EQ(ec.count("Loop detected in optional content order"), 1);
  OCDisplayNode *n = once->getOptionalContent()->getDisplayRoot();
  int depth = 0;
  // The root has the single child G0, which holds the next G0 and so on, so the walk stops at
  // once. A nested array kept as a node beside G0 would give the root a second child and a depth
  // above 0.
  while (n->getNumChildren() > 1) {
    n = n->getChild(1);
    ++depth;
  }
  EXPECT_EQ(depth, 0); // unlabelled sub-arrays hand their children to G0
  // Twice at every level would double the work 51 times: the node budget ends it.
  ErrorCapture ec2;
  auto twice = ocDoc("<< /OCGs [10 0 R] /D << /Order 30 0 R >> >>", groups(1, {{30, "[10 0 R 30 0 R 30 0 R]"}}));
  // One message for the whole tree, though two branches at every level run into the loop.
  EXPECT_EQ(ec2.count("Loop detected in optional content order"), 1);
  ErrorCapture ec3;
  auto ve = ocDoc("<< /OCGs [10 0 R] /D << >> >>", groups(1, {{30, "[/And 10 0 R 30 0 R 30 0 R]"}}));
  EXPECT_EQ(visible(ve.get(), "<< /Type /OCMD /VE 30 0 R >>"), 1); // /VE must be an array itself
  EXPECT_EQ(visible(ve.get(), "<< /Type /OCMD /VE [/And 10 0 R 30 0 R 30 0 R] >>"), 1);
  // The count covers both calls. The first never enters the loop, because a referenced /VE is not
  // taken as an expression.
  EXPECT_EQ(ec3.count("Loop detected in optional content visibility expression"), 1);
}

TEST(OptionalContent, UsageEvents) {
  auto doc = ocDoc("<< /OCGs [10 0 R 11 0 R 12 0 R] /D << /OFF [10 0 R 11 0 R 12 0 R] /AS ["
                   "<< /Event /View /Category [/View] /OCGs [10 0 R 11 0 R] >> "
                   "<< /Event /Print /Category [/Foo] /OCGs [12 0 R] >> "
                   "<< /Event /Export /Category [/Zoom /User] /OCGs [12 0 R] >> "
                   "<< /Category [/View] >> 7] >> >>",
                   {{10, "<< /Type /OCG /Name (a) /Usage << /View << /ViewState /OFF >> >> >>"},
                    {11, "<< /Type /OCG /Name (b) /Usage << /View << /ViewState /ON >> >> >>"},
                    {12, "<< /Type /OCG /Name (c) >>"}});
  OptionalContent *oc = doc->getOptionalContent();
  // Three of the five /AS entries count: the one without /Event and the number 7 are skipped.
  EXPECT_EQ(oc->getNumUsageApplications(), 3);
  EXPECT_EQ(oc->getOCG(0)->getViewState(), ocUsageOff);
  EXPECT_EQ(oc->getOCG(1)->getViewState(), ocUsageOn);
  EXPECT_EQ(oc->getOCG(2)->getPrintState(), ocUsageUnset);
  EXPECT_EQ(states(oc), "000");
  oc->setAutoState("View");
  // Group a has /ViewState /OFF and stays off, b has /ON and goes on, and c is not listed for this
  // event.
  EXPECT_EQ(states(oc), "010");
  oc->setAutoState("Export");
  // Only c is listed for Export, so b keeps the state that View gave it.
  EXPECT_EQ(states(oc), "011");
  oc->setAutoState("Print"); // an unknown category switches its groups off
  EXPECT_EQ(states(oc), "010");
  oc->setAutoState("Nothing");
  EXPECT_EQ(states(oc), "010");

  oc->resetToDefault(doc.get());
  EXPECT_EQ(states(oc), "000");
  // The result is the number of groups in the application. The first group is already among the
  // two in View, but is added again, which makes 3. No application has the event Zoom, so the next
  // call creates one with a single group, the fourth application.
  EXPECT_EQ(oc->addOCGToUsageApplication(oc->getOCG(0), "View"), 3);
  EXPECT_EQ(oc->addOCGToUsageApplication(oc->getOCG(2), "Zoom"), 1);
  EXPECT_EQ(oc->getNumUsageApplications(), 4);
  oc->setAutoState("Zoom");
  EXPECT_EQ(states(oc), "001");
  Ref r = {50, 0};
  // The result is the new number of groups, 3 + 1. The test does not delete the group it passes
  // in, and the group starts on.
  EXPECT_EQ(oc->addOCG(new OptionalContentGroup(&r, new GString("new"), ocUsageUnset, ocUsageUnset, ocUsageUnset)), 4);
  EXPECT_EQ(oc->findOCG(&r)->getState(), 1);
}

TEST(OptionalContent, ResetRebuildsFromTheDocument) {
  auto doc = ocDoc("<< /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 R] >> >>", groups(2));
  Object ref;
  ref.initRef(11, 0);
  // A membership a graphics resource keeps past the reset.
  OptionalContentMembershipDict *kept = doc->getOptionalContent()->parseOCObject(&ref);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->evalState(), 0);
  // Both groups are switched off so that "10" after the reset can only come from reading the
  // document again, not from states carried over.
  doc->getOptionalContent()->setAllState(0);
  OptionalContent *fresh = doc->resetOptionalContent();
  EXPECT_EQ(doc->getXRef()->getOptionalContent(), fresh);
  EXPECT_EQ(states(fresh), "10");
  EXPECT_EQ(kept->getNumOCGs(), 0); // its groups went with the old configuration
  // With no groups left the membership counts as visible, as with an empty /OCGs. The reference
  // held by kept is what allows it to be read after the reset.
  EXPECT_EQ(kept->evalState(), 1);
  kept->decRefCnt();
}

} // namespace
