// XML documents: reading into the tree (names with prefixes, namespace
// declarations as attributes, entities decoded, CDATA apart), the budgets and
// the documents refused, writing (escapes, CDATA splits, characters XML
// cannot carry, names refused) and the tree's ownership rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/Xml.h"

using namespace plat;
using xml::Document;
using xml::Node;
using xml::NodeKind;

namespace {

// The tree as text: elements with their attributes, text as "t(...)",
// CDATA as "c(...)".
std::string shape(const Node &n) {
  // Character data has no children, so it ends the recursion. For example, <a k="1">x</a> gives a
  // k=1[t(x)].
  if (n.kind() == NodeKind::Text) return "t(" + n.content() + ")";
  if (n.kind() == NodeKind::CData) return "c(" + n.content() + ")";
  std::string s = n.name();
  // Attributes are listed in the order the node keeps them, so comparing shapes also checks that
  // order.
  for (const xml::Attribute &a : n.attributes()) s += " " + a.name + "=" + a.value;
  s += "[";
  for (const auto &k : n.children()) s += shape(*k);
  return s + "]";
}

// The defaults let a test pass the text alone. The tests of limits and messages pass options and
// an error string.
std::optional<Document> read(const std::string &text, const xml::ReadOptions &options = {},
                             std::string *error = nullptr) {
  return Document::read(text, options, error);
}

TEST(Xml, ReadsElementsAttributesAndCharacterData) {
  const char *text = R"(<?xml version="1.0" encoding="UTF-8"?>
<xfdf xmlns="http://ns.adobe.com/xfdf/" xml:space="preserve"><annots><highlight page="2" name="a&amp;b" title='Ann &lt;3&gt; &#x263A;'><contents><![CDATA[one <two>]]></contents></highlight>
<!-- a comment -->
<ink page="0"/></annots><f href="doc.pdf"/></xfdf>)";
  std::string error;
  std::optional<Document> doc = read(text, {}, &error);
  ASSERT_TRUE(doc) << error;
  // The reference points into the tree that doc owns, so doc must outlive it.
  const Node &root = *doc->root();
  EXPECT_EQ(root.name(), "xfdf");
  EXPECT_EQ(root.attribute("xmlns"), "http://ns.adobe.com/xfdf/");
  EXPECT_EQ(root.attribute("xml:space"), "preserve");
  // The prefix is part of the name, so asking for space alone does not find xml:space.
  EXPECT_FALSE(root.attribute("space"));
  auto annots = root.firstChildElement("annots");
  ASSERT_TRUE(annots);
  // The comment goes; the line breaks around it are one text node.
  EXPECT_EQ(shape(*annots), "annots[highlight page=2 name=a&b title=Ann <3> \u263A[contents[c(one <two>)]]"
                            "t(\n\n)ink page=0[]]");
  // Only elements are counted here. The text node between highlight and ink is left out.
  EXPECT_EQ(annots->childElements().size(), 2u);
  EXPECT_EQ(annots->childElements("ink").size(), 1u);
  EXPECT_EQ(root.firstChildElement()->name(), "annots");
  EXPECT_EQ(root.firstChildElement("f")->attribute("href"), "doc.pdf");
  EXPECT_EQ(root.firstChildElement("missing"), nullptr);
  // The text is gathered from the whole subtree in document order: first the CDATA inside
  // highlight, then the two line breaks after it.
  EXPECT_EQ(annots->textContent(), "one <two>\n\n");
  EXPECT_EQ(annots->firstChildElement()->parent(), annots.get());
}

TEST(Xml, OptionsDropBlankTextAndReadCDataAsText) {
  const char *text = "<LIST>\n  <FRAME_LIST>\n    <F n=\"1\">a<![CDATA[<b>]]>c</F>\n  </FRAME_LIST>\n</LIST>";
  // Dropping blank text removes the nodes made up only of white space, the indentation here, and
  // keeps a and c. Reading CDATA as text also joins it to its neighbours, so three nodes become
  // the single text a<b>c.
  struct Case {
    bool dropBlank, cdataAsText;
    const char *shape;
  } cases[] = {
      {false, false, "LIST[t(\n  )FRAME_LIST[t(\n    )F n=1[t(a)c(<b>)t(c)]t(\n  )]t(\n)]"},
      {true, false, "LIST[FRAME_LIST[F n=1[t(a)c(<b>)t(c)]]]"},
      {true, true, "LIST[FRAME_LIST[F n=1[t(a<b>c)]]]"},
  };
  for (const Case &c : cases) {
    xml::ReadOptions o;
    o.dropBlankText = c.dropBlank;
    o.cdataAsText = c.cdataAsText;
    std::optional<Document> doc = read(text, o);
    ASSERT_TRUE(doc);
    EXPECT_EQ(shape(*doc->root()), c.shape);
  }
}

TEST(Xml, OtherEncodingsAreReadAsUtf8) {
  // The bytes \xE9 and \xE0 are one character each in ISO-8859-1 but are not valid UTF-8 here, so
  // the reader must follow the declared encoding in both attributes and text.
  std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a t=\"caf\xE9\">\xE0</a>";
  std::optional<Document> doc = read(latin1);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root()->attribute("t"), "caf\xC3\xA9");
  EXPECT_EQ(doc->root()->textContent(), "\xC3\xA0");
}

TEST(Xml, BadOrHostileDocumentsAreRefusedWithAReason) {
  // The limits are small so that short inputs cross them. Each input meant for one limit stays
  // within the others, or a different message would come back.
  xml::ReadOptions small;
  small.maxDepth = 4;
  small.maxNodes = 10;
  small.maxBytes = 200;
  std::string deep, wide, big = "<a>" + std::string(300, 'x') + "</a>";
  // Five levels are one more than maxDepth allows.
  for (int i = 0; i < 5; ++i) deep += "<d>";
  for (int i = 0; i < 5; ++i) deep += "</d>";
  wide = "<a>";
  // The root and six children are 7 elements, which is within 10. The six attributes bring the
  // total to 13, so attributes count as nodes too.
  for (int i = 0; i < 6; ++i) wide += "<b c=\"1\"/>";
  wide += "</a>";
  // The declaration itself is refused, however little the entities would expand to. Here &b; would
  // be only 60 letters.
  std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE l [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;">]><l>&b;</l>)";
  struct Case {
    const char *what;
    std::string text;
    const char *message;
  } cases[] = {
      {"empty", "", "the document is empty"},
      {"text only", "just text", "Start tag expected"},
      {"truncated", "<a><b>", "Premature end of data"},
      {"mismatched", "<a></b>", "Opening and ending tag mismatch"},
      {"two roots", "<a/><b/>", "Extra content at the end of the document"},
      {"undeclared entity", "<a>&nope;</a>", "Entity 'nope' not defined"},
      {"entity declarations", laughs, "entity declarations are not allowed"},
      {"an external entity", R"(<!DOCTYPE a [<!ENTITY x SYSTEM "file:///etc/passwd">]><a>&x;</a>)",
       "entity declarations are not allowed"},
      {"a parameter entity", R"(<!DOCTYPE a [<!ENTITY % p "x">]><a/>)", "entity declarations are not allowed"},
      {"not UTF-8", "<a>\xFF\xFE</a>", "not proper UTF-8"},
      {"a NUL", std::string("<a>\0</a>", 8), "Premature end of data"}, // libxml2 reads to the NUL
      {"a name of two colons", "<a:b:c/>", "\"a:b:c\" is not an element name"},
      {"an attribute of two colons", "<a x:y:z=\"1\"/>", "\"x:y:z\" is not an attribute name"},
      {"too deep", deep, "elements nested deeper than 4"},
      {"too many nodes", wide, "more than 10 nodes"},
      {"too large", big, "the document is larger than 200 bytes"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(read(c.text, small, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // message begins with the prefix.
    EXPECT_EQ(error.rfind("XML: ", 0), 0u) << error;
  }
  // An external subset is neither loaded nor needed.
  std::optional<Document> doc = read(R"(<!DOCTYPE a SYSTEM "http://127.0.0.1:1/none.dtd"><a>x</a>)");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->root()->textContent(), "x");
  // libxml2's own depth limit stands behind ours.
  std::string deeper;
  for (int i = 0; i < 300; ++i) deeper += "<d>";
  for (int i = 0; i < 300; ++i) deeper += "</d>";
  std::string error;
  // With the default options 300 levels are too many, and the message names the limit of 256.
  EXPECT_FALSE(read(deeper, {}, &error));
  EXPECT_NE(error.find("256"), std::string::npos) << error;
}

TEST(Xml, ALongTextComesInPiecesAndIsOneNode) {
  // libxml2 hands text over a few hundred bytes at a time: eight megabytes
  // are tens of thousands of pieces, each added in place.
  std::string text(8 << 20, 'x');
  // The line breaks keep the input from being a single run of one character.
  for (std::size_t i = 0; i < text.size(); i += 1000) text[i] = '\n';
  std::optional<Document> doc = read("<appearance>" + text + "</appearance>");
  ASSERT_TRUE(doc);
  // The text must not be left as several neighbouring nodes. The check also makes sure that
  // children()[0] exists for the next line.
  ASSERT_EQ(doc->root()->children().size(), 1u);
  // Only the sizes are compared, so a failure prints two numbers and not megabytes of text.
  EXPECT_EQ(doc->root()->children()[0]->content().size(), text.size());
}

TEST(Xml, WritesTheTreeWithItsEscapes) {
  auto root = Node::element("xfdf");
  root->setAttribute("xmlns", "http://ns.adobe.com/xfdf/");
  root->setAttribute("xml:space", "preserve");
  auto annots = Node::element("annots");
  auto note = Node::element("text");
  note->setAttribute("title", "A \"quote\" & <tag>\ttab\nline");
  auto contents = Node::element("contents");
  // A CDATA section ends at the first ]]>, so this text cannot be written as one section.
  contents->appendChild(Node::cdata("keep ]]> this"));
  note->appendChild(contents);
  // The text is added after the contents element, so it is the last child of note. The final check
  // relies on that.
  note->appendText("x < y & z > w\r\n");
  annots->appendChild(note);
  root->appendChild(annots);
  root->appendChild(Node::element("f"));
  std::string error;
  std::optional<std::string> bytes = Document(root).write(&error);
  ASSERT_TRUE(bytes) << error;
  // Tabs and line breaks in an attribute are written as &#9; and &#10; because a reader turns the
  // plain characters into spaces. The carriage return in the text is written as &#13; because a
  // reader folds \r\n into \n. The CDATA section is closed after ]] and opened again before >, so
  // neither half holds the end mark. An element without children is written as <f/>.
  EXPECT_EQ(*bytes, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\"><annots>"
                    "<text title=\"A &quot;quote&quot; &amp; &lt;tag&gt;&#9;tab&#10;line\">"
                    "<contents><![CDATA[keep ]]]]><![CDATA[> this]]></contents>"
                    "x &lt; y &amp; z &gt; w&#13;\n</text></annots><f/></xfdf>\n");
  // Read back: the same attributes and text (the split section reads as two).
  std::optional<Document> back = read(*bytes);
  ASSERT_TRUE(back) << *bytes;
  auto text = back->root()->firstChildElement("annots")->firstChildElement("text");
  EXPECT_EQ(text->attribute("title"), "A \"quote\" & <tag>\ttab\nline");
  // Reading the two sections together gives the text back whole, so code that needs the content
  // should not count on a single CDATA node.
  EXPECT_EQ(text->firstChildElement("contents")->textContent(), "keep ]]> this");
  EXPECT_EQ(text->children().back()->content(), "x < y & z > w\r\n");
}

TEST(Xml, CharactersXmlCannotCarryAreReplacedAndBadNamesRefused) {
  auto root = Node::element("a");
  // The lengths are given because the text in the next line holds a NUL, at which a plain literal
  // would end. They must be changed together with the strings: 14 bytes here and 9 there.
  root->setAttribute("v", std::string("bell\x07 bad\xC3 end", 14));
  root->appendText(std::string("nul\0 esc\x1b", 9));
  std::optional<std::string> bytes = Document(root).write();
  ASSERT_TRUE(bytes);
  std::optional<Document> back = read(*bytes);
  ASSERT_TRUE(back) << *bytes;
  // Each bad byte becomes one U+FFFD and the text around it stays. Writing succeeds, so the
  // original bytes cannot be recovered from the file.
  EXPECT_EQ(back->root()->attribute("v"), "bell\uFFFD bad\uFFFD end");
  EXPECT_EQ(back->root()->textContent(), "nul\uFFFD esc\uFFFD");

  for (const char *name : {"", "1a", "a b", "my key", "a:b:c", ":a", "a:", "x\xFF"}) {
    std::string error;
    auto bad = Node::element("ok");
    // A node can be made with any of these names. They are refused when the document is written,
    // and isName lets a caller ask beforehand.
    bad->appendChild(Node::element(name));
    EXPECT_FALSE(Document(bad).write(&error)) << name;
    EXPECT_NE(error.find("is not an element name"), std::string::npos) << error;
    auto badAttribute = Node::element("ok");
    // The element name is good here, so the failure comes from the attribute alone.
    badAttribute->setAttribute(name, "v");
    EXPECT_FALSE(Document(badAttribute).write(&error)) << name;
    EXPECT_FALSE(xml::isName(name)) << name;
  }
  for (const char *name : {"a", "user-properties", "xml:space", "_x.1", "\xC3\xA9t\xC3\xA9", "interior-color"})
    EXPECT_TRUE(xml::isName(name)) << name;
  // Writing needs a root, and the root must be an element, so an empty document and a bare text
  // node both fail.
  EXPECT_FALSE(Document().write());
  EXPECT_FALSE(Document(Node::text("x")).write());
  // A tree deeper than a reader would take is refused too.
  auto top = Node::element("d");
  // This raw pointer marks the deepest node so far. It owns nothing: the chain is kept alive by
  // top, each parent holding its child.
  Node *at = top.get();
  for (int i = 0; i < 300; ++i) {
    auto next = Node::element("d");
    // Taken before next goes out of scope at the end of the pass. The node lives on because its
    // parent now holds it.
    Node *raw = next.get();
    at->appendChild(next);
    at = raw;
  }
  std::string error;
  // The tree is 301 levels deep. The writer keeps the same limit as the reader, so it does not
  // produce a document that is too deep to be read back.
  EXPECT_FALSE(Document(top).write(&error));
  EXPECT_NE(error.find("deeper than 256"), std::string::npos) << error;
}

TEST(Xml, ANodeHasOneParentAndNeverGoesBelowItself) {
  LogCapture log;
  auto a = Node::element("a"), b = Node::element("b"), c = Node::element("c");
  ASSERT_TRUE(a->appendChild(b));
  ASSERT_TRUE(b->appendChild(c));
  // c is already below a, so this would close a loop: walking the tree, as shape does, would not
  // end. The call returns false and leaves the tree as it was.
  EXPECT_FALSE(c->appendChild(a));
  EXPECT_FALSE(b->appendChild(b));
  EXPECT_TRUE(log.contains("cannot go below itself"));
  // Character data cannot have children, and in the next line a null node is refused, also with
  // false.
  EXPECT_FALSE(Node::text("t")->appendChild(Node::element("x")));
  EXPECT_FALSE(a->appendChild(nullptr));
  // Moving c up to a takes it from b.
  ASSERT_TRUE(a->appendChild(c));
  // Appending a node that already has a parent is a move. The old parent lets go of it, so it is
  // not listed twice.
  EXPECT_TRUE(b->children().empty());
  EXPECT_EQ(c->parent(), a.get());
  EXPECT_EQ(shape(*a), "a[b[]c[]]");
  // The node leaves the tree but stays alive, since the variable c still holds it.
  c->removeFromParent();
  EXPECT_EQ(c->parent(), nullptr);
  EXPECT_EQ(shape(*a), "a[b[]]");
  b->setAttribute("k", "1");
  // Setting a name again replaces the value in its old place, so k stays before j.
  b->setAttribute("k", "2");
  b->setAttribute("j", "3");
  EXPECT_EQ(shape(*b), "b k=2 j=3[]");
  Node::text("t")->setAttribute("x", "y"); // ignored: character data has no attributes
}

} // namespace
