// Searches an open document's text page by page, from the request's page
// in two directions at once: towards the last page and towards the first,
// one page at a time in each, with no wrap-around. Each page is searched on
// the default global queue; its hits reach the host's searching block on
// the main queue (an empty or absent list for a page without hits, or whose
// text cannot be read) and the page's view shows them.
//
// The document's search words are the one cancellation token: a newer
// search sets other words, stop clears them, and every page step of an
// older search compares its own words with them and ends its direction.
// A newer search waits in steps of retryDelay until both directions of the
// older one have ended.
//
// Every search ends in exactly one call of its completion, on the main
// queue: searchEnded when its pages ran out (or it was refused before it
// began), searchCancelled when a newer search or stop ended it. The end is
// decided once, by an atomic count of the directions still running. Nothing
// is called once the document has begun closing; every page step holds the
// document's loading counter while its page is searched, so a close waits
// only for the page searches under way.
//
// Main thread, but for the page searches.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LMDocument;
class LMDocumentPlayer;
class LMPage;
class LMTextSelection;

class LMTextFinder : public std::enable_shared_from_this<LMTextFinder> {
public:
  using Results = std::optional<std::vector<std::shared_ptr<LMTextSelection>>>;
  // (the page's hits, its page number, the count of pages delivered so far)
  using SearchingBlock = std::function<void(const Results &, int pageNo, int process)>;
  using CompletionBlock = std::function<void(int code)>;

  static constexpr int searchEnded = 0;
  static constexpr int searchCancelled = 1;
  // A newer search looks again this long after it found an older running.
  static constexpr double retryDelay = 0.3;

  // Direction codes of a page step.
  static constexpr int directionStart = 0;    // both directions pending
  static constexpr int directionForward = -1; // towards higher page numbers
  static constexpr int directionBackward = 1; // towards lower page numbers

  // initWithPlayer:document:
  static std::shared_ptr<LMTextFinder> create(const std::shared_ptr<LMDocumentPlayer> &player,
                                              const std::shared_ptr<LMDocument> &doc);
  LMTextFinder() = default;

  // searchText:searching:completion:
  void searchText(const std::shared_ptr<LMTextSelection> &request, SearchingBlock searching,
                  CompletionBlock completion);
  // Clears the search in force: the highlights go, steps still queued or
  // running end their directions at their next check.
  void stop();

  bool isSearching() const;
  bool isClosing() const;
  std::shared_ptr<LMDocumentPlayer> player() const { return player_.lock(); }
  std::shared_ptr<LMDocument> doc() const { return doc_.lock(); }
  std::shared_ptr<LMTextSelection> searchSelection() const { return searchSelection_; }
  bool searchingAscend() const;
  bool searchingDescend() const;

private:
  // One search's shared state: the background steps hold it, so it outlives
  // a finder the player has dropped.
  struct Run;

  // searchTextForNextPage:searching:completion:
  void begin(const std::shared_ptr<LMTextSelection> &request, SearchingBlock searching, CompletionBlock completion);
  // searchTextForNextPage:nextSearchPage:searching:completion:
  void pageStep(const std::shared_ptr<Run> &run, const std::shared_ptr<LMTextSelection> &request, int direction);
  // checkCancelSearching:pageNo:nextSearchPage:completion: true when the
  // step is cancelled (its directions then ended).
  bool checkCancelSearching(const std::shared_ptr<Run> &run, const std::string &words, int pageNo, int direction);
  // Ends count directions of the run; the last one's end calls the
  // completion with code, on the main queue.
  void endDirections(const std::shared_ptr<Run> &run, int direction, int code);
  // The background half of a page step.
  void searchPage(const std::shared_ptr<Run> &run, const std::shared_ptr<LMTextSelection> &request, int direction,
                  bool hadPageView);
  // Runs the task on the main queue unless the document is closing by then.
  void onMain(std::function<void(LMTextFinder &)> task);

  std::weak_ptr<LMDocumentPlayer> player_;
  std::weak_ptr<LMDocument> doc_;
  std::shared_ptr<LMTextSelection> searchSelection_;
  std::shared_ptr<Run> run_;
};
