/*
 * Turns bytes into a Node tree and a Node tree into bytes. Document::read gives libxml2 a set of
 * callbacks that forward to one Reader, which builds the tree through its stack of open elements
 * and stops the parser when a budget or a rule is broken. Document::write checks for a root and
 * lets writeNode recurse, escaping as it goes. Both directions test names with isName, and text
 * passes through nextCodePoint on its way out, so bad bytes are replaced before they reach the
 * result.
 */
#include "platform/base/Xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/base/Log.h"

namespace plat::xml {

namespace {

// Answers false every time, so that a caller can report and refuse in one return; error may be
// null.
bool fail(std::string *error, const std::string &message) {
  if (error) *error = "XML: " + message;
  return false;
}

// ---- names and characters ----

// Past every code point: what nextCodePoint answers for bytes that are not UTF-8.
constexpr char32_t notUtf8 = 0x110000;

// Decodes one UTF-8 sequence at s[i]; notUtf8 (advancing one byte) for bytes
// that are not UTF-8, overlong forms and surrogates.
char32_t nextCodePoint(std::string_view s, std::size_t &i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  // n is the number of bytes that must follow the lead byte; 0 marks a stray continuation byte or
  // an impossible lead.
  std::size_t n = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
  if (n == 0 || i + n >= s.size()) {
    ++i;
    return notUtf8;
  }
  // Keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for n of 1, 2 or 3. For C3 A9 this
  // gives 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x3F >> n);
  for (std::size_t k = 1; k <= n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return notUtf8;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
  // least[n] is the smallest value that needs n + 1 bytes, so C0 80, which decodes to 0, is
  // refused as overlong.
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return notUtf8;
  }
  i += n + 1;
  return c;
}

// Expects a code point up to 0x10FFFF; the callers put U+FFFD in place of notUtf8 first. 0x20AC
// becomes E2 82 AC.
void putUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// notUtf8 lies outside these ranges, so one test catches both bad bytes and characters XML
// forbids.
bool isXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The colon is not here: isName splits the prefix off before this is asked.
bool isNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool isNameChar(char32_t c) {
  return isNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
         (c >= 0x203F && c <= 0x2040);
}

// A name without a colon.
bool isLocalName(std::string_view s) {
  if (s.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < s.size()) {
    char32_t c = nextCodePoint(s, i);
    if (first ? !isNameStart(c) : !isNameChar(c)) return false;
    first = false;
  }
  return true;
}

// Character data as XML can carry it, escaped for text or attribute values.
void putEscaped(std::string &out, std::string_view s, bool attribute) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = nextCodePoint(s, i);
    // Each bad byte becomes its own U+FFFD: a cut-off E2 82 gives two, as nextCodePoint moves on
    // one byte at a time after a failure.
    if (!isXmlChar(c)) c = 0xFFFD;
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '\r': out += "&#13;"; break; // a reader would turn a bare one into a line feed
    case '"': out += attribute ? "&quot;" : "\""; break;
    // In an attribute a reader turns a bare tab or line feed into a space, so both go out as
    // character references there.
    case '\t': out += attribute ? "&#9;" : "\t"; break;
    case '\n': out += attribute ? "&#10;" : "\n"; break;
    default: putUtf8(out, c);
    }
  }
}

void putCData(std::string &out, std::string_view s) {
  std::string clean;
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = nextCodePoint(s, i);
    putUtf8(clean, isXmlChar(c) ? c : 0xFFFD);
  }
  // "]]>" cannot stand inside a section: it ends one after "]]" and the next
  // begins with ">".
  out += "<![CDATA[";
  // For a]]>b the find gives 1: a]] goes out, a new section opens and from becomes 3, leaving >b.
  // Read back without cdataAsText, this makes two CDATA nodes.
  std::size_t from = 0, at;
  while ((at = clean.find("]]>", from)) != std::string::npos) {
    out.append(clean, from, at + 2 - from);
    out += "]]><![CDATA[";
    from = at + 2;
  }
  out.append(clean, from, std::string::npos);
  out += "]]>";
}

// Appends the node and its subtree to out, depth first. On false, out holds a half-written tree
// that the caller must throw away, as Document::write does.
bool writeNode(std::string &out, const Node &node, std::size_t depth, std::string *error) {
  // The root has depth 0, so character data inside the 256th nested element, at depth 256, still
  // passes. Reader allows 256 open elements by default, so a tree read that way is not too deep to
  // write.
  if (depth > Document::maxDepth)
    return fail(error, "the tree is nested deeper than " + std::to_string(Document::maxDepth));
  if (node.kind() == NodeKind::Text) {
    putEscaped(out, node.content(), false);
    return true;
  }
  if (node.kind() == NodeKind::CData) {
    putCData(out, node.content());
    return true;
  }
  // Node::element and setAttribute take any string, so a tree built by hand has its names checked
  // only here.
  if (!isName(node.name())) return fail(error, "\"" + node.name() + "\" is not an element name");
  out += '<';
  out += node.name();
  for (const Attribute &a : node.attributes()) {
    if (!isName(a.name)) return fail(error, "\"" + a.name + "\" is not an attribute name");
    out += ' ';
    out += a.name;
    out += "=\"";
    putEscaped(out, a.value, true);
    out += '"';
  }
  if (node.children().empty()) {
    out += "/>";
    return true;
  }
  out += '>';
  for (const auto &child : node.children())
    if (!writeNode(out, *child, depth + 1, error)) return false;
  out += "</";
  out += node.name();
  out += '>';
  return true;
}

// ---- reading: SAX events straight into our tree ----

struct Reader {
  xmlParserCtxtPtr ctxt = nullptr;
  const ReadOptions *options = nullptr;
  // Owns the whole tree while it grows; the raw pointers in open stay good because of it.
  std::shared_ptr<Node> root;
  std::vector<Node *> open; // the elements not yet ended, innermost last
  std::size_t nodes = 0;
  std::string stopped; // why the reader stopped the parser

  void stop(std::string why) {
    // The first reason is kept. Events may still arrive after the stop, so start, end and
    // characters look at stopped before doing anything.
    if (stopped.empty()) stopped = std::move(why);
    xmlStopParser(ctxt);
  }
  bool count(std::size_t n) {
    nodes += n;
    if (nodes <= options->maxNodes) return true;
    stop("more than " + std::to_string(options->maxNodes) + " nodes");
    return false;
  }

  void start(const xmlChar *localName, const xmlChar *prefix, int nsCount, const xmlChar **namespaces, int attrCount,
             const xmlChar **attrs) {
    if (!stopped.empty()) return;
    if (open.size() >= options->maxDepth) {
      stop("elements nested deeper than " + std::to_string(options->maxDepth));
      return;
    }
    // Charged before the element is built: one declaring one namespace with two attributes costs
    // 4. Negative counts are taken as 0, since the cast would make them huge.
    if (!count(1 + std::size_t(std::max(0, nsCount)) + std::size_t(std::max(0, attrCount)))) return;
    // Names the writer could not write back are refused here too.
    std::string name = qualified(prefix, localName);
    if (!isName(name)) {
      stop("\"" + name + "\" is not an element name");
      return;
    }
    auto element = Node::element(std::move(name));
    for (int i = 0; i < nsCount; ++i) {
      const xmlChar *p = namespaces[2 * i], *uri = namespaces[2 * i + 1];
      element->setAttribute(p ? "xmlns:" + text(p) : "xmlns", uri ? text(uri) : "");
    }
    for (int i = 0; i < attrCount; ++i) {
      const xmlChar **a = attrs + 5 * i; // local name, prefix, URI, value, value end
      // The value has no terminating zero, so its length comes from the two pointers.
      std::string value(reinterpret_cast<const char *>(a[3]), std::size_t(a[4] - a[3]));
      std::string attributeName = qualified(a[1], a[0]);
      if (!isName(attributeName)) {
        stop("\"" + attributeName + "\" is not an attribute name");
        return;
      }
      element->setAttribute(std::move(attributeName), std::move(value));
    }
    Node *raw = element.get();
    if (open.empty()) root = element;
    else open.back()->appendChild(std::move(element));
    open.push_back(raw);
  }

  void end() {
    if (stopped.empty() && !open.empty()) open.pop_back();
  }

  void characters(const xmlChar *s, int length, NodeKind kind) {
    if (!stopped.empty() || open.empty() || length <= 0) return;
    Node &parent = *open.back();
    std::string_view piece(reinterpret_cast<const char *>(s), std::size_t(length));
    const auto &kids = parent.children();
    // Text that meets text (a comment between them dropped) is one node;
    // each CDATA section stays a node of its own.
    if (kind == NodeKind::Text && !kids.empty() && kids.back()->kind() == NodeKind::Text) {
      kids.back()->appendContent(piece); // in place: a long text comes in many pieces
      return;
    }
    // Only a new node is charged; text joined above costs nothing here, its size being held down
    // by maxBytes.
    if (!count(1)) return;
    parent.appendChild(kind == NodeKind::Text ? Node::text(std::string(piece)) : Node::cdata(std::string(piece)));
  }

  static std::string text(const xmlChar *s) { return reinterpret_cast<const char *>(s); }
  static std::string qualified(const xmlChar *prefix, const xmlChar *local) {
    return prefix ? text(prefix) + ":" + text(local) : text(local);
  }
  static Reader &of(void *ctx) { return *static_cast<Reader *>(ctx); }
};

void onStart(void *ctx, const xmlChar *localName, const xmlChar *prefix, const xmlChar *, int nsCount,
             const xmlChar **namespaces, int attrCount, int, const xmlChar **attrs) {
  Reader::of(ctx).start(localName, prefix, nsCount, namespaces, attrCount, attrs);
}
void onEnd(void *ctx, const xmlChar *, const xmlChar *, const xmlChar *) { Reader::of(ctx).end(); }
void onCharacters(void *ctx, const xmlChar *s, int length) { Reader::of(ctx).characters(s, length, NodeKind::Text); }
void onCData(void *ctx, const xmlChar *s, int length) {
  Reader &r = Reader::of(ctx);
  r.characters(s, length, r.options->cdataAsText ? NodeKind::Text : NodeKind::CData);
}
void onEntityDecl(void *ctx, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *) {
  Reader::of(ctx).stop("entity declarations are not allowed");
}
// Only the five predefined entities exist.
xmlEntityPtr onGetEntity(void *, const xmlChar *name) { return xmlGetPredefinedEntity(name); }
// Null gives the parser no input, so nothing outside the given bytes is loaded.
xmlParserInputPtr onResolveEntity(void *, const xmlChar *, const xmlChar *) { return nullptr; }
// Reports are swallowed here; read asks the context for its last error instead.
void onStructuredError(void *, xmlErrorPtr) {}

bool isBlank(const std::string &s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

void dropBlankText(Node &node) {
  // Collected first, since removing a child while walking children() would invalidate the loop's
  // iterators. CDATA nodes stay even when blank.
  std::vector<const Node *> blank;
  for (const auto &child : node.children()) {
    if (child->isElement()) dropBlankText(*child);
    else if (child->kind() == NodeKind::Text && isBlank(child->content())) blank.push_back(child.get());
  }
  for (const Node *b : blank) node.removeChild(b);
}

} // namespace

// ---- Node ----

Node::Node(NodeKind kind) : nodeKind(kind) {}

// make_shared is what lets removeFromParent call shared_from_this later, so nodes are made through
// these factories.
std::shared_ptr<Node> Node::element(std::string name) {
  auto n = std::make_shared<Node>(NodeKind::Element);
  n->nodeName = std::move(name);
  return n;
}

std::shared_ptr<Node> Node::text(std::string content) {
  auto n = std::make_shared<Node>(NodeKind::Text);
  n->nodeContent = std::move(content);
  return n;
}

std::shared_ptr<Node> Node::cdata(std::string content) {
  auto n = std::make_shared<Node>(NodeKind::CData);
  n->nodeContent = std::move(content);
  return n;
}

void Node::appendContent(std::string_view more) {
  if (!isElement()) nodeContent.append(more);
}

bool Node::hasAttribute(std::string_view name) const {
  return std::any_of(attrs.begin(), attrs.end(), [&](const Attribute &a) { return a.name == name; });
}

std::optional<std::string> Node::attribute(std::string_view name) const {
  for (const Attribute &a : attrs)
    if (a.name == name) return a.value;
  return std::nullopt;
}

void Node::setAttribute(std::string name, std::string value) {
  if (!isElement()) return;
  for (Attribute &a : attrs) {
    if (a.name == name) {
      a.value = std::move(value);
      return;
    }
  }
  attrs.push_back({std::move(name), std::move(value)});
}

bool Node::appendChild(std::shared_ptr<Node> child) {
  if (!child || !isElement()) {
    log::warning("XML: only an element takes children");
    return false;
  }
  // Walks from this node to the top; meeting child on the way means it is this node or an
  // ancestor, and attaching it would make a cycle of shared pointers.
  for (const Node *n = this; n; n = n->up) {
    if (n == child.get()) {
      log::warning("XML: a node cannot go below itself");
      return false;
    }
  }
  // Must come before up is set, as the removal finds the old parent there. Appending a again under
  // a parent holding a, b, c gives b, c, a.
  child->removeFromParent();
  child->up = this;
  kids.push_back(std::move(child));
  return true;
}

// Compares addresses among direct children only; a null or foreign pointer does nothing. up is
// cleared before the erase, which may destroy the node.
void Node::removeChild(const Node *child) {
  auto it = std::find_if(kids.begin(), kids.end(), [&](const auto &k) { return k.get() == child; });
  if (it == kids.end()) return;
  (*it)->up = nullptr;
  kids.erase(it);
}

void Node::removeFromParent() {
  if (!up) return;
  // The parent holds the last reference, maybe: keep the node alive across the erase.
  auto self = shared_from_this();
  up->removeChild(this);
}

std::shared_ptr<Node> Node::firstChildElement(std::string_view name) const {
  for (const auto &k : kids)
    if (k->isElement() && (name.empty() || k->nodeName == name)) return k;
  return nullptr;
}

std::vector<std::shared_ptr<Node>> Node::childElements(std::string_view name) const {
  std::vector<std::shared_ptr<Node>> out;
  for (const auto &k : kids)
    if (k->isElement() && (name.empty() || k->nodeName == name)) out.push_back(k);
  return out;
}

// Adds to one shared string at every level, so no partial strings are built and joined on the way
// up.
void Node::appendTextTo(std::string &out) const {
  if (!isElement()) {
    out += nodeContent;
    return;
  }
  for (const auto &k : kids) k->appendTextTo(out);
}

std::string Node::textContent() const {
  std::string out;
  appendTextTo(out);
  return out;
}

// ---- Document ----

std::optional<Document> Document::read(std::string_view bytes, const ReadOptions &options, std::string *error) {
  // The INT_MAX test holds whatever maxBytes says, as libxml2 takes the size as an int.
  if (bytes.size() > options.maxBytes || bytes.size() > std::size_t(INT_MAX)) {
    fail(error,
         "the document is larger than " + std::to_string(std::min<std::size_t>(options.maxBytes, INT_MAX)) + " bytes");
    return std::nullopt;
  }
  if (bytes.empty()) {
    fail(error, "the document is empty");
    return std::nullopt;
  }
  xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(bytes.data(), int(bytes.size()));
  if (!ctxt) {
    fail(error, "out of memory");
    return std::nullopt;
  }
  // No network, no messages of libxml2's own.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  Reader reader;
  reader.ctxt = ctxt;
  reader.options = &options;
  // Our handlers only: no tree of libxml2's, no DTD kept or loaded, and a
  // stop at the first entity declaration. Predefined entities are all that
  // remain, so substituting them (which attribute values need) is safe.
  xmlSAXHandler *sax = ctxt->sax;
  std::memset(sax, 0, sizeof *sax);
  // Without this mark libxml2 would not call the namespace-aware handlers set below.
  sax->initialized = XML_SAX2_MAGIC;
  sax->startElementNs = onStart;
  sax->endElementNs = onEnd;
  sax->characters = onCharacters;
  sax->ignorableWhitespace = onCharacters;
  sax->cdataBlock = onCData;
  sax->entityDecl = onEntityDecl;
  sax->getEntity = onGetEntity;
  sax->resolveEntity = onResolveEntity;
  sax->serror = onStructuredError;
  ctxt->userData = &reader;
  ctxt->replaceEntities = 1;
  xmlParseDocument(ctxt);
  std::optional<Document> result;
  // Asked first: the reader's reason names the budget or rule, which the parser's own error would
  // not.
  if (!reader.stopped.empty()) {
    fail(error, reader.stopped);
  } else if (!ctxt->wellFormed || !reader.root) {
    const xmlError *e = xmlCtxtGetLastError(ctxt);
    std::string m = e && e->message ? e->message : "not well-formed";
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    fail(error, m + (e && e->line > 0 ? " at line " + std::to_string(e->line) : ""));
  } else {
    // Done after the parse because text comes in pieces: a blank one may yet be joined by more.
    if (options.dropBlankText) dropBlankText(*reader.root);
    result = Document(std::move(reader.root));
  }
  // xmlFreeParserCtxt does not free a document left on the context, so that goes first.
  if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  return result;
}

std::optional<std::string> Document::write(std::string *error) const {
  if (!top || !top->isElement()) {
    fail(error, "the document has no root element");
    return std::nullopt;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  if (!writeNode(out, *top, 0, error)) return std::nullopt;
  out += '\n';
  return out;
}

// Splits at the first colon; a second one fails in the local part, so a:b:c is refused, and so is
// :a for its empty prefix.
bool isName(std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return isLocalName(name);
  return isLocalName(name.substr(0, colon)) && isLocalName(name.substr(colon + 1));
}

} // namespace plat::xml
