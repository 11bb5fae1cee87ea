// The desktop's list of recently opened documents: file URLs, newest first,
// each at most once. Without a peer the list lives in the process and keeps
// maxItems (the headless backing); the GTK peer keeps it in the desktop's
// recent-files store. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace plat {

class RecentDocumentsPeer {
public:
  virtual ~RecentDocumentsPeer() = default;
  virtual void add(const std::string &url) = 0;
  // Newest first.
  virtual std::vector<std::string> urls() = 0;
  virtual void clear() = 0;
};

class RecentDocuments {
public:
  static constexpr std::size_t maxItems = 20;

  static RecentDocuments &shared();
  // Not owned; null goes back to the list kept here (emptied).
  void setPeer(RecentDocumentsPeer *peer);

  // Only local file URLs are noted (false for anything else).
  bool noteNewRecentDocumentURL(const std::string &url);
  std::vector<std::string> recentDocumentURLs() const;
  void clearRecentDocuments();
  void reset();

private:
  RecentDocumentsPeer *backing = nullptr;
  std::vector<std::string> list;
};

} // namespace plat
