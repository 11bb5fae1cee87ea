// The engine object's page bookmarks: the reader's own marks on pages, at
// most one per page, kept in the catalog's "DIDAZBookmarks" array as
// << /Type /DIDAZBookmark /P page /T title /C [r g b] >> dictionaries
// (stored in the array or as objects of their own).
//
// The list mirrors the valid entries of the array, in array order; its
// index is the bookmark index of every call. Edits go through the
// incremental writer under the document lock; reads take no lock.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pdf/core/Object.h"

class GString;
class PDFDoc;
class PDFExporter;
class XDiDAZWriter;
class XPDObj;

struct Bookmark {
  std::unique_ptr<GString> title; // PDF text string; null without /T
  double red = 1, green = 0, blue = 0;
  Ref ownRef{0, 0};  // {0, 0}: stored directly in the array
  Ref pageRef{0, 0}; // /P
  int position = 0;  // index in the catalog array
};

class DiDAZBookmarkManager {
public:
  DiDAZBookmarkManager() = default;
  ~DiDAZBookmarkManager();
  DiDAZBookmarkManager(const DiDAZBookmarkManager &) = delete;
  DiDAZBookmarkManager &operator=(const DiDAZBookmarkManager &) = delete;

  int Init(PDFDoc *docA, PDFExporter *exporterA);
  void Close();

  int GetNumBookmarks() const { return (int)list.size(); }
  Bookmark *GetBookmark(int i) const;
  // Page of bookmark i; 0 when its page is gone or i is bad.
  int GetPageNo(int i);
  int GetColor(int i, double *red, double *green, double *blue);
  GString *GetTitle(int i);
  // Index of the first bookmark of the page; -1 when none, for pages
  // outside the document and without bookmarks.
  int FindByPageNo(int page);
  // A bookmark of page (page 1 for pages outside the document); a colour
  // with a negative component writes no /C. The new object's number; 0
  // when the page has one already or nothing is open.
  int Add(int page, const wchar_t *title, double red, double green, double blue);
  // The removed bookmark's own object number; 0 when it had none or i is
  // bad.
  int Remove(int i);
  int SetTitle(int i, const wchar_t *title);
  int SetColor(int i, double red, double green, double blue);
  // Drops the bookmarks whose page no longer exists; 0 without bookmarks.
  int ResetPageRef();

  // The catalog's array as an object of its own, taken for writing.
  XPDObj *PrepareBookmarks();
  // The bookmark's dictionary as an object of its own, taken for writing.
  XPDObj *TouchBookmark(Bookmark *b);

private:
  XDiDAZWriter *writer() const;
  bool writable() const;
  // Runs change on bookmark i and its writable dictionary under the
  // document lock; 1 when it ran.
  int edit(int i, const std::function<void(Bookmark *, Object *)> &change);
  // Deletes the array entry and the object of list[i] and drops it.
  void drop(int i);

  PDFDoc *doc = nullptr;
  PDFExporter *exporter = nullptr;
  std::vector<std::unique_ptr<Bookmark>> list;
};
