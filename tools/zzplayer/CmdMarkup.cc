// The markup annotation record: a fresh one, its archive written to a file,
// or one read back from a file; every field printed, one a line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "Commands.h"
#include "Lib/Model/Param/LMMarkupAnnotationParam.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "Porter/Shimkit/UIGeometry.h"

namespace zzplayer {

// Named, not anonymous: in a unity build the neighbours' helpers share names.
namespace markupfields {

// Dumps an LMMarkupAnnotationParam as "name: value" lines on stdout, a form two runs can be
// compared in line by line. cmdMarkupParam picks the mode from its first argument, gets a record
// by default construction or through loadData, and passes it to printParam, which turns each field
// into text with the small helpers before it. The record is printed only after its file has been
// written or parsed, so a failure leaves stdout empty and puts its message on stderr. The exit
// code is 0 for a printed record, 1 for a file or archive that failed and 2 for a wrong call.
const char *const markupUsage = "usage: zzplayer markup-param (new | archive OUT | load IN)\n";

std::string yes(bool v) { return v ? "YES" : "NO"; }
std::string num(double v) { return lm::toString(v); }
// The quotes keep an empty text, printed as "", apart from an absent value, printed as a bare nil.
std::string str(const std::string &v) { return "\"" + v + "\""; }

// An absent colour is nil, which differs from a colour that is present with alpha 0: that one
// still prints its hex text and its alpha.
std::string color(const std::optional<plat::Color> &c) {
  if (!c) return "nil";
  return c->hexText() + " alpha " + num(c->alpha());
}

// Nested brackets, one inner pair per stroke: a stroke of two points and one of a single point
// give [[P1, P2], [P3]]. No strokes give [], while one stroke without points gives [[]], so the
// two cases can be told apart.
std::string paths(const std::vector<LMMarkupAnnotationParam::Stroke> &list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += i ? ", [" : "[";
    for (std::size_t j = 0; j < list[i].size(); ++j) out += (j ? ", " : "") + NSStringFromCGPoint(list[i][j]);
    out += "]";
  }
  return out + "]";
}

// The order of the calls here is the order of the output, so moving a line changes what a stored
// dump is compared with. Values reach printf as C strings, and a value holding a NUL byte is
// therefore shown up to that byte.
void printParam(const LMMarkupAnnotationParam &p) {
  auto line = [](const char *name, const std::string &value) { std::printf("%s: %s\n", name, value.c_str()); };
  line("isCompletion", yes(p.isCompletion()));
  line("type", str(p.type()));
  line("pageNo", std::to_string(p.pageNo()));
  line("frame", NSStringFromCGRect(p.frame()));
  // An optional field: nil when it was not set, quotes around nothing when it was set to an empty
  // text.
  line("nm", p.nm() ? str(*p.nm()) : "nil");
  line("subject", str(p.subject()));
  line("author", str(p.author()));
  line("contents", str(p.contents()));
  line("opacity", num(p.opacity()));
  line("borderColor", color(p.borderColor()));
  line("fillColor", color(p.fillColor()));
  line("borderWidth", num(p.borderWidth()));
  line("borderEffectIntensity", num(p.borderEffectIntensity()));
  line("borderStyle", std::to_string(p.borderStyle()));
  // The separator depends on whether any text has been collected yet, so two dashes get one blank
  // between them and an empty pattern prints [].
  std::string dashes;
  for (double d : p.lineDashPattern()) dashes += (dashes.empty() ? "" : " ") + num(d);
  line("lineDashPattern", "[" + dashes + "]");
  line("heighlightMode", str(p.heighlightMode()));
  line("name", str(p.name()));
  line("head", str(p.head()));
  line("tail", str(p.tail()));
  line("paths", paths(p.paths()));
  line("pathsOrigin", paths(p.pathsOrigin()));
  // Just the size in pixels is shown, as in 40x30; two different images of one size give the same
  // line.
  line("image",
       p.image() ? std::to_string(p.image()->pixelWidth()) + "x" + std::to_string(p.image()->pixelHeight()) : "nil");
  line("textColor", color(p.textColor()));
  line("fontSize", num(p.fontSize()));
  line("textAlignment", std::to_string(p.textAlignment()));
  line("startCaret", NSStringFromCGPoint(p.startCaret()));
  line("endCaret", NSStringFromCGPoint(p.endCaret()));
  line("isCaretType", yes(p.isCaretType()));
  line("isValiedCaret", yes(p.isValiedCaret()));
  line("typeWriter", yes(p.typeWriter()));
  line("polygonCount", std::to_string(p.polygonCount()));
  line("polygonRight", yes(p.polygonRight()));
  // Entries come out in the order the container iterates them, each value through its own
  // description().
  std::string props;
  for (const auto &[k, v] : p.userProperties()) props += (props.empty() ? "" : ", ") + k + " = " + v.description();
  line("userProperties", "{" + props + "}");
  line("linkAction", std::to_string(p.linkAction()));
  line("linkOperator", str(p.linkOperator()));
  line("linkParam", str(p.linkParam()));
  line("linkTargetRefNo", std::to_string(p.linkTargetRefNo()));
  line("toggleAction", str(p.toggleAction()));
  line("toggleDisabled", yes(p.toggleDisabled()));
  line("toggleModal", yes(p.toggleModal()));
  line("toggleInitialStateClose", yes(p.toggleInitialStateClose()));
  line("renditionRef", std::to_string(p.renditionRef()));
  line("mediaClipRef", std::to_string(p.mediaClipRef()));
  line("mediaClipName", str(p.mediaClipName()));
  line("mediaClipType", str(p.mediaClipType()));
  line("mediaClipPath", str(p.mediaClipPath()));
  line("mediaClipFileName", str(p.mediaClipFileName()));
  line("inMediaClipSource", yes(p.inMediaClipSource()));
  line("embedMediaClip", yes(p.embedMediaClip()));
  line("screenMode", std::to_string(p.screenMode()));
  line("screenShowPlayerControl", yes(p.screenShowPlayerControl()));
  line("screenWidth", std::to_string(p.screenWidth()));
  line("screenHeight", std::to_string(p.screenHeight()));
  line("screenPosition", std::to_string(p.screenPosition()));
  // Printed as a number, where the neighbouring show flags print YES or NO.
  line("screenShowTitleBar", std::to_string(p.screenShowTitleBar()));
  line("screenTitle", str(p.screenTitle()));
  line("screenShowBackgroundColor", yes(p.screenShowBackgroundColor()));
  line("screenBackgroundColor", color(p.screenBackgroundColor()));
  line("pageOpenAction", str(p.pageOpenAction()));
  line("pageCloseAction", str(p.pageCloseAction()));
  line("playReapetCount", std::to_string(p.playReapetCount()));
  line("posterRefNo", std::to_string(p.posterRefNo()));
  line("posterSourceType", std::to_string(p.posterSourceType()));
  line("posterPath", str(p.posterPath()));
  line("scrapPath", str(p.scrapPath()));
  line("scrapBounds", NSStringFromCGRect(p.scrapBounds()));
  line("scrapPageImageOnly", yes(p.scrapPageImageOnly()));
  line("scrapPageImageScale", num(p.scrapPageImageScale()));
  line("strokeAdd", yes(p.strokeAdd()));
  std::string kinds;
  for (const std::string &k : p.fillterTypes()) kinds += (kinds.empty() ? "" : " ") + k;
  line("fillterTypes", "[" + kinds + "]");
  // Only the number of entries is printed here, unlike userProperties, which lists names and
  // values.
  line("eraserUserProperties", std::to_string(p.eraserUserProperties().size()) + " entries");
  line("isStandard", yes(p.isStandard()));
  line("standardValue", num(p.standardValue()));
  line("measureUnit", str(p.measureUnit()));
  line("createHidden", yes(p.createHidden()));
}

} // namespace markupfields

using markupfields::markupUsage;
using markupfields::printParam;

// argv starts at the mode word, not at a program name, so "archive OUT" arrives with an argc of 2.
// Each mode tests the exact count, and a surplus or a missing argument falls through to the usage
// text at the end.
int cmdMarkupParam(int argc, char **argv) {
  if (argc < 1) {
    std::fputs(markupUsage, stderr);
    return 2;
  }
  const std::string mode = argv[0];
  if (mode == "new" && argc == 1) {
    printParam(LMMarkupAnnotationParam());
    return 0;
  }
  if (mode == "archive" && argc == 2) {
    LMMarkupAnnotationParam p;
    std::optional<std::string> data = p.data();
    // Binary mode keeps the archive's bytes from being translated. The test that follows covers
    // three failures at once: no archive was made, the file did not open (writing to a stream in
    // that state fails too), or the write itself was refused.
    std::ofstream out(argv[1], std::ios::binary);
    if (!data || !out.write(data->data(), static_cast<std::streamsize>(data->size()))) {
      std::fprintf(stderr, "zzplayer: cannot write %s\n", argv[1]);
      return 1;
    }
    // The record printed is the one just archived, so this output can be held against that of a
    // later load of the same file.
    printParam(p);
    return 0;
  }
  if (mode == "load" && argc == 2) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "zzplayer: cannot read %s\n", argv[1]);
      return 1;
    }
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of a string. An empty file gives an empty string, which loadData
    // then has to judge.
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string error;
    auto p = LMMarkupAnnotationParam::loadData(data, &error);
    if (!p) {
      // The colon is added only when loadData left a reason, so the message does not end in a
      // dangling ": ".
      std::fprintf(stderr, "zzplayer: %s: no markup record%s%s\n", argv[1], error.empty() ? "" : ": ", error.c_str());
      return 1;
    }
    printParam(*p);
    return 0;
  }
  std::fputs(markupUsage, stderr);
  return 2;
}

} // namespace zzplayer
