// XML documents: read from bytes into a tree of element, text and CDATA
// nodes, walked and built by the caller, and written back as UTF-8.
//
// Reading goes through libxml2 with no network, no DTD loading and no entity
// substitution; a document that declares entities is refused (the parser
// stops at the declaration), so no expansion can blow up. The bytes, the
// depth and the number of nodes (elements, attributes and character data
// together) have budgets, checked before anything grows past them. Names
// are kept as written, prefix included ("xml:space"); namespace declarations
// are attributes ("xmlns", "xmlns:x"). Comments and processing instructions
// are dropped, and text that meets text is joined into one node.
//
// Writing puts out the declaration (version "1.0", encoding "UTF-8") and the
// tree as it stands, without added white space. A name that is not an XML
// name refuses the whole document; a character XML cannot carry (a control
// character, bytes that are not UTF-8) is written as U+FFFD; "]]>" inside a
// CDATA section splits it in two.
//
// A Node belongs to at most one parent: appending it elsewhere moves it, and
// a node cannot be put below itself. Nodes are not locked: one thread
// builds or walks a tree at a time.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::xml {

enum class NodeKind { Element, Text, CData };

struct Attribute {
  std::string name;
  std::string value;
};

class Node : public std::enable_shared_from_this<Node> {
public:
  static std::shared_ptr<Node> element(std::string name);
  static std::shared_ptr<Node> text(std::string content);
  static std::shared_ptr<Node> cdata(std::string content);

  NodeKind kind() const { return nodeKind; }
  bool isElement() const { return nodeKind == NodeKind::Element; }
  // The element's name; empty for character data.
  const std::string &name() const { return nodeName; }
  // The text of a text or CDATA node; empty for an element.
  const std::string &content() const { return nodeContent; }
  void appendContent(std::string_view more);

  // Attributes in the order they were written or set.
  const std::vector<Attribute> &attributes() const { return attrs; }
  bool hasAttribute(std::string_view name) const;
  // Nothing when the element has no such attribute.
  std::optional<std::string> attribute(std::string_view name) const;
  // Replaces a value of that name, else adds it at the end. Elements only.
  void setAttribute(std::string name, std::string value);

  const std::vector<std::shared_ptr<Node>> &children() const { return kids; }
  // The parent element; null at the top of a tree.
  Node *parent() const { return up; }
  // Appends at the end (moving the node from its old parent). Refused, with
  // a log line, for character data, for a null node and for this node or an
  // ancestor of it; false then.
  bool appendChild(std::shared_ptr<Node> child);
  // A text node at the end.
  bool appendText(std::string content) { return appendChild(text(std::move(content))); }
  void removeChild(const Node *child);
  void removeFromParent();

  // The first child element of that name (of any name when empty); null when none.
  std::shared_ptr<Node> firstChildElement(std::string_view name = {}) const;
  std::vector<std::shared_ptr<Node>> childElements(std::string_view name = {}) const;
  // The text and CDATA of the node and everything below it, in order.
  std::string textContent() const;

  explicit Node(NodeKind kind); // use the factories

private:
  void appendTextTo(std::string &out) const;

  NodeKind nodeKind;
  std::string nodeName;
  std::string nodeContent;
  std::vector<Attribute> attrs;
  std::vector<std::shared_ptr<Node>> kids;
  Node *up = nullptr;
};

struct ReadOptions {
  // Text nodes of white space only are dropped.
  bool dropBlankText = false;
  // CDATA sections become text (joined with the text around them).
  bool cdataAsText = false;
  std::size_t maxBytes = std::size_t(64) << 20;
  std::size_t maxDepth = 256;
  std::size_t maxNodes = std::size_t(1) << 20;
};

class Document {
public:
  Document() = default;
  explicit Document(std::shared_ptr<Node> root) : top(std::move(root)) {}

  // Nothing, with *error saying why, for bytes that are not a well-formed
  // document or pass a budget.
  static std::optional<Document> read(std::string_view bytes, const ReadOptions &options = {},
                                      std::string *error = nullptr);

  const std::shared_ptr<Node> &root() const { return top; }
  void setRoot(std::shared_ptr<Node> root) { top = std::move(root); }

  // Nothing, with *error saying why, without a root element, for a name that
  // is not an XML name, or for a tree deeper than maxDepth.
  std::optional<std::string> write(std::string *error = nullptr) const;

  static constexpr std::size_t maxDepth = 256;

private:
  std::shared_ptr<Node> top;
};

// Whether the text is an XML name (with an optional prefix, "xml:space").
bool isName(std::string_view name);

} // namespace plat::xml
