/*
 * Fills, copies and archives the record that describes an annotation. create() reads a live
 * annotation, while copy() and setOther() carry chosen fields between records. encode() and
 * decode() move a record through a keyed archive, with data() and loadData() as the ends that deal
 * in bytes. Fields such as opacity and subject are left out of the archive when zero or empty, so
 * decoding starts from the Zeroed constructor and not from the default one. A new archived field
 * needs the same key in both encode() and decode().
 */
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Porter/Shimkit/UIGeometry.h"

namespace {

const char *const kClassName = "LMMarkupAnnotationParam";

// Registers decoded() as the maker of records for kClassName. loadData() calls this before it
// unarchives; call_once lets only the first call register, even with several threads.
void registerCoding() {
  static std::once_flag once;
  std::call_once(once, [] {
    plat::KeyedArchive::registerClass(kClassName, [](const plat::Decoder &decoder) -> std::shared_ptr<plat::Coding> {
      return LMMarkupAnnotationParam::decoded(decoder);
    });
  });
}

void encodeText(plat::Coder &coder, const char *key, const std::string &text) {
  if (!text.empty()) coder.encodeString(key, text);
}

// A colour as hex text; a colour whose text is empty writes nothing.
void encodeColor(plat::Coder &coder, const char *key, const std::optional<plat::Color> &color) {
  if (!color) return;
  std::string hex = color->hexText();
  if (!hex.empty()) coder.encodeString(key, hex);
}

// Stored in single precision; a value that does not survive that (0 or out
// of range) is not written, as decoding would drop it anyway.
void encodeFloat(plat::Coder &coder, const char *key, double v) {
  // The range is checked before the cast, because converting a double beyond the float range is
  // undefined behaviour.
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return;
  // A tiny value such as 1e-50 becomes 0 here and is left out, while -1 is kept. 0.1 is stored as
  // the nearest float, so it reads back slightly changed.
  const float f = static_cast<float>(v);
  if (f != 0) coder.encodeFloat(key, f);
}

// Builds one inner array of boxed points per stroke. An empty stroke stays as an empty array, so
// the number and order of strokes survive the round trip through pathsFromValue().
plat::Value pathsValue(const std::vector<LMMarkupAnnotationParam::Stroke> &paths) {
  plat::Value::Array out;
  out.reserve(paths.size());
  for (const auto &path : paths) {
    plat::Value::Array points;
    points.reserve(path.size());
    for (const plat::Point &p : path) points.push_back(shimkit::valueWithCGPoint(p));
    out.push_back(plat::Value::array(std::move(points)));
  }
  return plat::Value::array(std::move(out));
}

// A damaged entry (a path that is no array, an item that is no point)
// leaves the whole entry unread.
std::optional<std::vector<LMMarkupAnnotationParam::Stroke>> pathsFromValue(const plat::Value &value) {
  const plat::Value::Array *paths = value.asArray();
  // No value means the entry is absent or damaged, and decode() then leaves its field alone. An
  // empty array is different: it gives an empty list.
  if (!paths) return std::nullopt;
  // Taken from a point boxed by the same function that pathsValue() uses, so the check below
  // follows whatever encoding is written. It is worked out once.
  static const std::string pointEncoding = shimkit::valueWithCGPoint({}).asBoxed()->encoding;
  std::vector<LMMarkupAnnotationParam::Stroke> out;
  out.reserve(paths->size());
  for (const plat::Value &path : *paths) {
    const plat::Value::Array *points = path.asArray();
    if (!points) return std::nullopt;
    LMMarkupAnnotationParam::Stroke stroke;
    stroke.reserve(points->size());
    for (const plat::Value &point : *points) {
      const plat::Value::Boxed *box = point.asBoxed();
      // Checked before the point is unboxed, so that a box holding some other type is not read as
      // a point.
      if (!box || box->encoding != pointEncoding) return std::nullopt;
      plat::Point p = shimkit::CGPointValue(point);
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
      stroke.push_back(p);
    }
    out.push_back(std::move(stroke));
  }
  return out;
}

// A number entry when present, finite and not 0.
std::optional<double> nonZeroNumber(const plat::Decoder &decoder, const char *key) {
  const plat::Value v = decoder.decodeValue(key);
  if (!v.isNumber()) return std::nullopt;
  const double d = v.toDouble();
  if (d == 0 || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<plat::Color> colorFromEntry(const plat::Decoder &decoder, const char *key) {
  std::optional<std::string> text = decoder.decodeString(key);
  // The colour is absent both when the key has no text and when the text cannot be read as hex.
  return text ? plat::Color::fromHexText(*text) : std::nullopt;
}

} // namespace

// These defaults are not 0, so encodeFloat() writes them and a default record keeps them through
// an archive.
LMMarkupAnnotationParam::LMMarkupAnnotationParam() {
  style_.opacity = -1;
  style_.borderWidth = -1;
  style_.borderEffectIntensity = 2;
  style_.fontSize = -1;
}

// The starting state for decoded(), without the -1 and 2 set by the default constructor. An
// opacity of 0, for example, is not archived; decoded on top of the default constructor it would
// come back as -1.
LMMarkupAnnotationParam::LMMarkupAnnotationParam(Zeroed) : textAlignment_(0), scrapPageImageScale_(0) {
  style_.borderStyle = 0;
  screenMediaToggle_.media.embedMediaClip = false;
}

// A partial copy. Page number, frame, contents, paths, image, link fields and user properties are
// not carried over and keep the defaults of a new record. The nm is copied, so both records then
// name the same annotation.
std::shared_ptr<LMMarkupAnnotationParam> LMMarkupAnnotationParam::copy() const {
  auto c = std::make_shared<LMMarkupAnnotationParam>();
  c->style_.opacity = style_.opacity;
  c->style_.borderWidth = style_.borderWidth;
  c->style_.borderEffectIntensity = style_.borderEffectIntensity;
  c->style_.borderColor = style_.borderColor;
  c->style_.borderStyle = style_.borderStyle;
  c->style_.lineDashPattern = style_.lineDashPattern;
  c->scrapPageImageScale_ = scrapPageImageScale_;
  c->scrapPageImageOnly_ = scrapPageImageOnly_;
  c->style_.fillColor = style_.fillColor;
  c->style_.fontSize = style_.fontSize;
  c->setType(type_);
  c->author_ = author_;
  c->subject_ = subject_;
  c->nm_ = nm_;
  c->style_.name = style_.name;
  c->style_.head = style_.head;
  c->style_.tail = style_.tail;
  c->textColor_ = textColor_;
  c->textAlignment_ = textAlignment_;
  c->startCaret_ = startCaret_;
  c->endCaret_ = endCaret_;
  c->polygonCount_ = polygonCount_;
  c->screenMediaToggle_.toggle.initialStateClose = screenMediaToggle_.toggle.initialStateClose;
  c->isStandard_ = isStandard_;
  c->standardValue_ = standardValue_;
  c->measureUnit_ = measureUnit_;
  return c;
}

// Takes over the look only. Type, nm, author, subject, contents and carets stay, so the record
// still describes the same annotation.
void LMMarkupAnnotationParam::setOther(const LMMarkupAnnotationParam &other) {
  style_.opacity = other.style_.opacity;
  style_.borderWidth = other.style_.borderWidth;
  style_.borderColor = other.style_.borderColor;
  style_.lineDashPattern = other.style_.lineDashPattern;
  style_.borderEffectIntensity = other.style_.borderEffectIntensity;
  style_.name = other.style_.name;
  style_.fillColor = other.style_.fillColor;
  style_.head = other.style_.head;
  style_.tail = other.style_.tail;
  textColor_ = other.textColor_;
  textAlignment_ = other.textAlignment_;
  style_.fontSize = other.style_.fontSize;
  polygonCount_ = other.polygonCount_;
}

std::shared_ptr<LMMarkupAnnotationParam> LMMarkupAnnotationParam::create(const std::shared_ptr<LMAnnotation> &a) {
  auto p = std::make_shared<LMMarkupAnnotationParam>();
  // Without an annotation the caller gets a default record, not null.
  if (!a) return p;
  p->setType(a->type());
  p->pageNo_ = a->pageNo();
  p->frame_ = a->getBounds();
  // nm_ stays unset for an annotation without one, which encode() keeps apart from an empty name.
  if (a->hasNm()) p->nm_ = a->nm();
  p->subject_ = a->subject();
  p->author_ = a->author();
  p->contents_ = a->getContents().value_or("");
  p->style_.opacity = a->opacity();
  p->style_.borderColor = a->borderColor();
  p->style_.fillColor = a->getFillColor();
  p->style_.borderWidth = a->borderWidth();
  p->style_.borderStyle = a->borderStyle();
  p->style_.lineDashPattern = a->lineDashPattern();
  p->style_.borderEffectIntensity = a->borderEffectIntensity();
  p->heighlightMode_ = a->highlightingMode();
  p->startCaret_ = a->startCaret();
  p->endCaret_ = a->endCaret();
  // The branches exclude each other: a toggle action is read only when the kind is not Link,
  // Measure or Screen.
  const LMAnnotKind kind = a->kind();
  if (kind == LMAnnotKind::Link) {
    p->linkAction_ = a->getLinkAction();
    p->linkOperator_ = a->linkOperator();
    p->linkParam_ = a->getLinkParam();
    p->linkTargetRefNo_ = a->getLinkTargetRefNo();
  } else if (kind == LMAnnotKind::Measure) {
    // The measure's own standard flag, not whether its view is hidden.
    p->isStandard_ = a->isStandard();
  } else if (kind == LMAnnotKind::Screen) {
    // Only the media half is taken here; the toggle half is filled by the branch for toggle
    // actions.
    p->screenMediaToggle_.media = a->screenMediaToggle().media;
  } else if (!a->toggleAction().empty()) {
    p->toggleAction_ = a->toggleAction();
    p->screenMediaToggle_.toggle = a->screenMediaToggle().toggle;
  }
  return p;
}

bool LMMarkupAnnotationParam::isCaretType() const { return lmAnnotKindIsTextMarkup(kind_); }

// Carets with all four coordinates at 0 count as not set. One other value is enough: start (0, 0)
// with end (0, 12) is valid.
bool LMMarkupAnnotationParam::isValiedCaret() const {
  return startCaret_.x != 0 || startCaret_.y != 0 || endCaret_.x != 0 || endCaret_.y != 0;
}

//----- keyed archive

void LMMarkupAnnotationParam::encode(plat::Coder &coder) const {
  // Keys are left out where decode() would end up with the same value without them. Link, media,
  // toggle and measure fields have no key here, so they do not survive an archive.
  encodeText(coder, "type", type_);
  if (pageNo_ != 0) coder.encodeInt32("pageNo", pageNo_);
  coder.encodeString("frame", NSStringFromCGRect(frame_));
  // Written even when empty, unlike the texts below: a missing key is what tells decode() that
  // there is no nm.
  if (nm_) coder.encodeString("nm", *nm_);
  encodeText(coder, "subject", subject_);
  encodeText(coder, "author", author_);
  encodeText(coder, "contents", contents_);
  encodeFloat(coder, "opacity", style_.opacity);
  encodeColor(coder, "borderColor", style_.borderColor);
  encodeColor(coder, "fillColor", style_.fillColor);
  encodeFloat(coder, "borderWidth", style_.borderWidth);
  if (style_.borderStyle != 0) coder.encodeInt32("borderStyle", style_.borderStyle);
  if (!style_.lineDashPattern.empty()) {
    plat::Value::Array dashes;
    // Dashes keep double precision, unlike the numbers that go through encodeFloat().
    for (double d : style_.lineDashPattern) dashes.push_back(plat::Value::float64(d));
    coder.encodeValue("lineDashPattern", plat::Value::array(std::move(dashes)));
  }
  encodeText(coder, "name", style_.name);
  encodeText(coder, "head", style_.head);
  encodeText(coder, "tail", style_.tail);
  if (!paths_.empty()) coder.encodeValue("paths", pathsValue(paths_));
  if (!pathsOrigin_.empty()) coder.encodeValue("pathsOrigin", pathsValue(pathsOrigin_));
  if (image_) {
    // The image is stored as PNG bytes; if it yields none, the key is left out and the rest is
    // still written.
    if (std::optional<std::string> png = image_->pngData()) {
      coder.encodeData("image", plat::Value::Bytes(png->begin(), png->end()));
    }
  }
  encodeColor(coder, "textColor", textColor_);
  encodeFloat(coder, "fontSize", style_.fontSize);
  if (textAlignment_ != 0) coder.encodeInt64("textAlignment", textAlignment_);
  coder.encodeString("startCaret", NSStringFromCGPoint(startCaret_));
  coder.encodeString("endCaret", NSStringFromCGPoint(endCaret_));
  if (style_.typeWriter) coder.encodeBool("typeWriter", true);
  if (polygonCount_ != 0) coder.encodeInt32("polygonCount", polygonCount_);
  if (polygonRight_) coder.encodeBool("polygonRight", true);
  if (!userProperties_.empty()) {
    coder.encodeValue("userProperties", plat::Value::dictionary({userProperties_.begin(), userProperties_.end()}));
  }
}

std::shared_ptr<LMMarkupAnnotationParam> LMMarkupAnnotationParam::decoded(const plat::Decoder &decoder) {
  std::shared_ptr<LMMarkupAnnotationParam> p(new LMMarkupAnnotationParam(Zeroed{}));
  p->decode(decoder);
  return p;
}

// Each entry is read on its own, so a missing or unusable one does not stop the others. It leaves
// its field as it was, except for the colours, which are assigned in either case.
void LMMarkupAnnotationParam::decode(const plat::Decoder &d) {
  if (auto v = d.decodeString("type")) setType(*v);
  // The double only tells whether a usable number is there; the value itself is read with the
  // integer decoder. borderStyle, textAlignment and polygonCount below follow the same pattern.
  if (auto v = nonZeroNumber(d, "pageNo")) pageNo_ = d.decodeInt32("pageNo");
  if (auto v = d.decodeString("frame")) frame_ = CGRectFromString(*v);
  if (auto v = d.decodeString("nm")) nm_ = *v;
  if (auto v = d.decodeString("subject")) subject_ = *v;
  if (auto v = d.decodeString("author")) author_ = *v;
  if (auto v = d.decodeString("contents")) contents_ = *v;
  if (auto v = nonZeroNumber(d, "opacity")) style_.opacity = *v;
  // An archive without border colour meant the default black stroke.
  style_.borderColor = d.contains("borderColor") ? colorFromEntry(d, "borderColor") : plat::Color::black();
  // Has no black fallback: a missing fill colour means no fill colour.
  style_.fillColor = colorFromEntry(d, "fillColor");
  if (auto v = nonZeroNumber(d, "borderWidth")) style_.borderWidth = *v;
  if (auto v = nonZeroNumber(d, "borderStyle")) style_.borderStyle = d.decodeInt32("borderStyle");
  const plat::Value dashValue = d.decodeValue("lineDashPattern");
  if (const plat::Value::Array *dashes = dashValue.asArray()) {
    std::vector<double> pattern;
    // One bad dash drops the whole pattern. An array of 3 and a text leaves the pattern untouched
    // and does not shorten it to 3, which would be a different dash.
    bool ok = true;
    for (const plat::Value &e : *dashes) {
      if (!e.isNumber() || !std::isfinite(e.toDouble())) {
        ok = false;
        break;
      }
      pattern.push_back(e.toDouble());
    }
    if (ok) style_.lineDashPattern = std::move(pattern);
  }
  if (auto v = d.decodeString("name")) style_.name = *v;
  if (auto v = d.decodeString("head")) style_.head = *v;
  if (auto v = d.decodeString("tail")) style_.tail = *v;
  if (auto v = pathsFromValue(d.decodeValue("paths"))) paths_ = std::move(*v);
  if (auto v = pathsFromValue(d.decodeValue("pathsOrigin"))) pathsOrigin_ = std::move(*v);
  if (auto v = d.decodeData("image")) {
    // The view borrows the bytes held by v, which live until the end of this block.
    image_ = plat::Image::decode(std::string_view(reinterpret_cast<const char *>(v->data()), v->size()));
  }
  textColor_ = colorFromEntry(d, "textColor");
  if (auto v = nonZeroNumber(d, "fontSize")) style_.fontSize = *v;
  if (auto v = nonZeroNumber(d, "textAlignment")) textAlignment_ = static_cast<long>(d.decodeInt64("textAlignment"));
  if (auto v = d.decodeString("startCaret")) startCaret_ = CGPointFromString(*v);
  if (auto v = d.decodeString("endCaret")) endCaret_ = CGPointFromString(*v);
  if (d.decodeBool("typeWriter")) style_.typeWriter = true;
  if (auto v = nonZeroNumber(d, "polygonCount")) polygonCount_ = d.decodeInt32("polygonCount");
  if (d.decodeBool("polygonRight")) polygonRight_ = true;
  const plat::Value propsValue = d.decodeValue("userProperties");
  if (const plat::Value::Dictionary *props = propsValue.asDictionary()) {
    userProperties_ = {props->begin(), props->end()};
  }
}

std::optional<std::string> LMMarkupAnnotationParam::data() const { return plat::KeyedArchive::archive(*this); }

// Returns null for empty data, for an archive that cannot be read and for one whose root is
// another class. Empty data returns before error is written, so a caller must test the result and
// not the error text.
std::shared_ptr<LMMarkupAnnotationParam> LMMarkupAnnotationParam::loadData(std::string_view data, std::string *error) {
  if (data.empty()) return nullptr;
  registerCoding();
  std::shared_ptr<plat::Coding> root = plat::KeyedArchive::unarchive(data, error);
  auto param = std::dynamic_pointer_cast<LMMarkupAnnotationParam>(root);
  // Set only when the archive gave a root of another class, so that a message from unarchive() is
  // not overwritten.
  if (!param && root && error) *error = "archive holds no markup annotation record";
  return param;
}
