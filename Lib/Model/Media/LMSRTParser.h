// The reader of SubRip caption files ("srt") that go with a media clip: the
// file becomes the engine's subtitle records, one per cue, each with its
// time range and caption and, when the caller names a stretch of the page's
// text, the word boxes where the caption stands on the page (searched in
// order, each caption behind the one before).
//
// The file is UTF-8 (a byte-order mark at its start is skipped) with lines
// ending in CR LF, LF or CR. A cue is a line of digits only, then an
// optional time line (exactly two stamps "HH:mm:ss,SSS", durations of up to
// 99 hours), then its caption: the lines up to a blank line or the next
// line of digits, joined with a space (an empty first line is an empty
// caption). A cue without a caption line gives no record.
//
// A file above maxFileBytes is not read, and reading stops after
// maxCaptions records: the work stays bounded whatever the file holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "facade/DiDAZZezevo_lib.h"
#include "platform/graphics/Geometry.h"

class LMSRTParser {
public:
  // Hours of captions fit many times over.
  static constexpr std::size_t maxFileBytes = 8u << 20;
  static constexpr int maxCaptions = 50000;

  // parse:model:currentPageNo:startCaret:endCaret: the records of the file
  // at path, in file order, for page currentPageNo of model's document.
  // Captions are looked for on the page when a caret is not the zero point
  // (x word index, y character index); the search starts at the start
  // caret. Empty when there is no model or file, the file does not read
  // (logged), or no cue has a caption line.
  static RenditionSubtitles parse(const std::string &path, DiDAZZezevo_lib *model, int currentPageNo,
                                  plat::Point startCaret, plat::Point endCaret);
  // The same over the file's bytes.
  static RenditionSubtitles parseData(std::string_view bytes, DiDAZZezevo_lib *model, int currentPageNo,
                                      plat::Point startCaret, plat::Point endCaret);
  // timeInterval: the seconds of one stamp "HH:mm:ss,SSS" (hours 00 to 99,
  // minutes and seconds below 60); 0 for anything else.
  static double timeInterval(std::string_view stamp);
};
