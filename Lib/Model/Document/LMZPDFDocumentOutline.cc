// The PDF document's outline, walked with the engine's outline cursor by
// identifiers of child positions (".2.0": the first child of the third
// top-level entry). Every call puts the cursor back at the top first.
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Util/LMEngineText.h"
#include "Lib/Model/Util/LMStringUtil.h"
#include "facade/DiDAZZezevo_lib.h"

// Descends through all positions but the last and returns the last, leaving the cursor on the
// level that holds the entry. For ".2.0" it descends into 2 and returns 0. An empty identifier or
// a missing engine gives -1. The result always has a value, so the callers dereference it
// unchecked.
std::optional<int> LMZPDFDocument::outlineMoveCursor(const std::string &identifier) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return -1;
  engine->Outline_Root();
  if (identifier.empty()) return -1;
  // The text before the first full stop is not a position.
  const std::vector<std::string> parts = lm::split(identifier, ".");
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) engine->Outline_Descend(lm::parseInt(parts[i]));
  return lm::parseInt(parts.back());
}

std::optional<std::string> LMZPDFDocument::outlineGetTitle(const std::string &identifier) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return std::nullopt;
  const int position = *outlineMoveCursor(identifier);
  return ToUTF8String(engine->Outline_Title(position));
}

std::optional<int> LMZPDFDocument::outlineGetType(const std::string &identifier) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return 0;
  const int position = *outlineMoveCursor(identifier);
  return engine->Outline_GetType(position);
}

// Returns 0 when there is no engine or the entry has no action.
std::optional<int> LMZPDFDocument::outlineGetDestPage(const std::string &identifier) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return 0;
  const int position = *outlineMoveCursor(identifier);
  LinkAction *action = engine->Outline_GetAction(position);
  return action ? engine->Link_GetDestPage(action) : 0;
}

std::optional<std::string> LMZPDFDocument::outlineGetDestURI(const std::string &identifier) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return std::nullopt;
  const int position = *outlineMoveCursor(identifier);
  LinkAction *action = engine->Outline_GetAction(position);
  if (!action) return std::nullopt;
  // Passed as a plain pointer and not freed here, unlike the strings the form readers wrap in a
  // unique_ptr.
  return ToNSString(static_cast<const GString *>(engine->Link_GetDestURI(action)));
}

// Returns the number of children, not a yes or no.
std::optional<int> LMZPDFDocument::outlineHasKids(const std::string &identifier) {
  DiDAZZezevo_lib *engine = mainEngine();
  if (!engine) return 0;
  const int position = *outlineMoveCursor(identifier);
  // An empty identifier gives -1 and skips this step, so the count is that of the top-level
  // entries.
  if (position >= 0) engine->Outline_Descend(position);
  return engine->Outline_Count();
}

// Appends each child's position to the parent's identifier: ".2" with two children gives ".2.0"
// and ".2.1", and "" gives ".0", ".1" and so on. No children gives nullopt, not an empty list.
std::optional<std::vector<std::string>> LMZPDFDocument::outlineGetKids(const std::string &identifier) {
  const int count = outlineHasKids(identifier).value_or(0);
  if (count < 1) return std::nullopt;
  std::vector<std::string> kids;
  kids.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) kids.push_back(identifier + "." + std::to_string(i));
  return kids;
}

// Tells only whether an outline exists: seven top-level entries still give 1.
std::optional<int> LMZPDFDocument::outlineCount() { return outlineHasKids("").value_or(0) > 0 ? 1 : 0; }
