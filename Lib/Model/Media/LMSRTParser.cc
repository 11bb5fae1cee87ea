#include "Lib/Model/Media/LMSRTParser.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "Lib/Model/Media/LMSubtitle.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "pdf/action/Rendition.h"
#include "pdf/doc/Catalog.h"
#include "pdf/doc/PDFDoc.h"
#include "platform/base/FileManager.h"
#include "platform/base/Log.h"
#include "platform/base/Text.h"
#include "textout/TextSelection.h"

namespace lmsrt {

// "HH:mm:ss,SSS"
constexpr std::size_t stampLength = 12;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A stamp's shape at position at of the line: two digits, ':', two
// digits, ':', two digits, ',', three digits.
bool stampAt(std::string_view line, std::size_t at) {
  if (line.size() < stampLength || at > line.size() - stampLength) return false;
  static constexpr char shape[] = "dd:dd:dd,ddd";
  for (std::size_t k = 0; k < stampLength; ++k) {
    const char c = line[at + k];
    if (shape[k] == 'd' ? !isDigit(c) : c != shape[k]) return false;
  }
  return true;
}

// The stamps of a line as a left-to-right search finds them (each match
// starts after the one before); at most three are looked for.
std::vector<std::string_view> stampsOf(std::string_view line) {
  std::vector<std::string_view> found;
  for (std::size_t at = 0; at + stampLength <= line.size() && found.size() < 3;) {
    if (stampAt(line, at)) {
      found.push_back(line.substr(at, stampLength));
      at += stampLength;
    } else {
      ++at;
    }
  }
  return found;
}

// UTF-8 text, NUL characters included (GLib's check stops at them).
bool isUtf8Text(std::string_view text) {
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nul = text.find('\0', at);
    if (nul == std::string_view::npos) nul = text.size();
    if (!plat::text::isValidUtf8(text.substr(at, nul - at))) return false;
    at = nul + 1;
  }
  return true;
}

bool isCueNumber(std::string_view line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// The digits' value, held at INT_MAX.
int cueNumber(std::string_view digits) {
  long long v = 0;
  for (char c : digits) {
    v = v * 10 + (c - '0');
    if (v > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(v);
}

// A caret coordinate as an index: truncated, 0 for what is no number and
// held inside int.
int caretIndex(double v) {
  if (!(v == v)) return 0;
  if (v >= INT_MAX) return INT_MAX;
  if (v <= INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// The page's object, read under the engine's document lock; (0, 0) when the
// document or the page is not there.
void pageRefOf(DiDAZZezevo_lib *model, int pageNo, int &num, int &gen) {
  num = gen = 0;
  model->LockDoc();
  PDFDoc *doc = model->GetDoc();
  if (doc && doc->isOk() && pageNo > 0 && pageNo <= doc->getNumPages()) {
    if (const Ref *ref = doc->getCatalog()->getPageRef(pageNo); ref && ref->num > 0) {
      num = ref->num;
      gen = ref->gen;
    }
  }
  model->UnlockDoc();
}

struct CaretRange {
  GPoint start, end;
};

// _findTextRangeInPage: the first match of the text on the page at or
// after the search position; nothing when there is none.
bool findTextRangeInPage(DiDAZZezevo_lib *model, int pageNo, const wchar_t *text, GPoint from, CaretRange &found) {
  // The quick count first: a caption that is not on the page costs no
  // search selection.
  if (model->FastFindTextInPage(pageNo, text, false, false, 0, false, true) <= 0) return false;
  std::unique_ptr<CTextSelection> hits(model->FindTextInPage(pageNo, text, false, false, 0, false, true, false, true));
  if (!hits) return false;
  for (int k = 0; k < hits->GetRangeSize(); ++k) {
    const GPointRange *r = hits->GetRange(k);
    if (!r) continue;
    if (r->start.x > from.x || (r->start.x == from.x && r->start.y >= from.y)) {
      found = {r->start, r->end};
      return true;
    }
  }
  return false;
}

// _getHighlightInRange: the word boxes between the carets as points, four
// a box: upper left, upper right, lower left, lower right of an upright
// word (the order of QuadPoints).
std::vector<double> highlightInRange(DiDAZZezevo_lib *model, int pageNo, const CaretRange &range) {
  std::vector<double> points;
  std::unique_ptr<CTextSelection> selection(model->SelectTextInRange(pageNo, range.start, range.end, false));
  if (!selection) return points;
  for (int k = 0; k < selection->GetWordBBox2Size(); ++k) {
    const CParallelogram *box = selection->GetWordBBox2(k);
    if (!box) continue;
    const TFPoint c = box->origin, u = box->u, v = box->v;
    const double corners[8] = {c.x + u.x, c.y + u.y, c.x + u.x + v.x, c.y + u.y + v.y, c.x, c.y, c.x + v.x, c.y + v.y};
    points.insert(points.end(), corners, corners + 8);
  }
  return points;
}

} // namespace lmsrt

double LMSRTParser::timeInterval(std::string_view stamp) {
  if (stamp.size() != lmsrt::stampLength || !lmsrt::stampAt(stamp, 0)) return 0;
  const auto two = [&](std::size_t at) { return (stamp[at] - '0') * 10 + (stamp[at + 1] - '0'); };
  const int hours = two(0), minutes = two(3), seconds = two(6);
  const int ms = (stamp[9] - '0') * 100 + (stamp[10] - '0') * 10 + (stamp[11] - '0');
  // A duration from the start of the clip: any two-digit hour, but minutes
  // and seconds as a clock shows them.
  if (minutes > 59 || seconds > 59) return 0;
  return hours * 3600.0 + minutes * 60.0 + seconds + ms / 1000.0;
}

RenditionSubtitles LMSRTParser::parse(const std::string &path, DiDAZZezevo_lib *model, int currentPageNo,
                                      plat::Point startCaret, plat::Point endCaret) {
  if (!model || path.empty() || !plat::FileManager::exists(path)) return {};
  std::string error;
  bool truncated = false;
  std::optional<std::string> bytes = plat::FileManager::read(path, maxFileBytes, &error, &truncated);
  if (!bytes || truncated) {
    plat::log::printf(plat::LogLevel::Error, "srt parse error = %s",
                      truncated ? (path + ": larger than the captions a clip can have").c_str() : error.c_str());
    return {};
  }
  return parseData(*bytes, model, currentPageNo, startCaret, endCaret);
}

RenditionSubtitles LMSRTParser::parseData(std::string_view text, DiDAZZezevo_lib *model, int currentPageNo,
                                          plat::Point startCaret, plat::Point endCaret) {
  RenditionSubtitles records;
  if (!model) return records;
  if (text.size() > maxFileBytes || !lmsrt::isUtf8Text(text)) {
    plat::log::printf(plat::LogLevel::Error, "srt parse error = %s",
                      text.size() > maxFileBytes ? "larger than the captions a clip can have" : "not UTF-8 text");
    return records;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);

  const bool searched = startCaret != plat::Point{0, 0} || endCaret != plat::Point{0, 0};
  GPoint position{lmsrt::caretIndex(startCaret.x), lmsrt::caretIndex(startCaret.y)};
  // Every cue is on the same page: its object is read once.
  int pageRefNo = 0, pageRefGen = 0;
  lmsrt::pageRefOf(model, currentPageNo, pageRefNo, pageRefGen);
  std::unique_ptr<LMSubtitle> cue;
  // The open cue has taken caption text; more lines join it.
  bool inText = false;
  bool full = false;
  // The open cue's record: its caption searched on the page from where the
  // last one was found.
  const auto emit = [&] {
    std::vector<double> points;
    if (searched) {
      std::wstring wide;
      ToWideChar(cue->caption, wide);
      lmsrt::CaretRange range;
      if (lmsrt::findTextRangeInPage(model, currentPageNo, wide.c_str(), position, range)) {
        position = range.end;
        points = lmsrt::highlightInRange(model, currentPageNo, range);
      }
    }
    const int count = static_cast<int>(std::min<std::size_t>(points.size() / 2, INT_MAX / 2));
    records.push_back(cue->info(points.empty() ? nullptr : points.data(), count));
    cue.reset();
    inText = false;
    if (static_cast<int>(records.size()) >= maxCaptions) {
      plat::log::printf(plat::LogLevel::Warning, "srt: %d captions read, the rest is left", maxCaptions);
      full = true;
    }
  };
  for (std::size_t at = 0; at <= text.size() && !full;) {
    // Lines end in CR LF, LF or CR.
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);

    if (lmsrt::isCueNumber(line)) {
      // A cue that had no caption line gives no record; one with text
      // ends where the next begins.
      if (inText) emit();
      if (full) break;
      cue = std::make_unique<LMSubtitle>();
      cue->number = lmsrt::cueNumber(line);
      cue->pageNo = currentPageNo;
      cue->pageRefNo = pageRefNo;
      cue->pageRefGen = pageRefGen;
      continue;
    }
    if (!cue) continue;
    if (inText) {
      // The blank line after a cue ends it; its lines are one caption.
      if (line.empty()) emit();
      else cue->caption.append(" ").append(line);
      continue;
    }
    if (std::vector<std::string_view> stamps = lmsrt::stampsOf(line); stamps.size() == 2) {
      cue->startTime = timeInterval(stamps[0]);
      cue->endTime = timeInterval(stamps[1]);
      continue;
    }
    cue->caption = std::string(line);
    // An empty first line is an empty caption.
    if (line.empty()) emit();
    else inText = true;
  }
  if (cue && inText && !full) emit();
  return records;
}
