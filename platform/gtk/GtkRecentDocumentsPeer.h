// Recent documents in the desktop's recent-files store (GtkRecentManager):
// the list is the store's entries this program registered, newest first;
// clearing removes only those. Main thread only; GTK must be initialized.
#pragma once

#include <string>
#include <vector>

#include "platform/app/RecentDocuments.h"

typedef struct _GtkRecentManager GtkRecentManager;

namespace plat {

class GtkRecentDocumentsPeer : public RecentDocumentsPeer {
public:
  GtkRecentDocumentsPeer();

  void add(const std::string &url) override;
  std::vector<std::string> urls() override;
  void clear() override;

private:
  GtkRecentManager *manager;
};

} // namespace plat
