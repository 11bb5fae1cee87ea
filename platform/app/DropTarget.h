// Which dragged URLs a drag destination takes: URLs of local files whose
// content type is one of the given ones, told by the file name's extension
// ("com.adobe.pdf": .pdf, "com.pkware.zip-archive": .zip, in any case).
// Other schemes, other hosts, undecodable paths and unknown content types
// are left out. The desktop hands drags over as text/uri-list, which
// parseURIList reads.
//
// Bad input: a list longer than maxListBytes is refused whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/view/Dragging.h"

namespace plat {

class DropTarget {
public:
  static constexpr std::size_t maxListBytes = 4u << 20;

  explicit DropTarget(std::vector<std::string> contentTypes) : types(std::move(contentTypes)) {}

  // Lines ending in CR LF or LF; "#" lines are comments; blanks are skipped.
  static std::vector<std::string> parseURIList(std::string_view text);
  // The content type of a local file URL by its extension; nothing for
  // others or an unknown extension.
  static std::optional<std::string> contentTypeOfURL(const std::string &url);

  // The URLs it takes, in the drag's order.
  std::vector<std::string> readURLs(const DraggingInfo &info) const;
  bool canRead(const DraggingInfo &info) const;

private:
  std::vector<std::string> types;
};

} // namespace plat
