/*
 * Keeps the recent documents in GTK's shared store and holds no list of its own. add() hands a URL
 * to the store, urls() picks out and sorts the entries registered under this program's name, and
 * clear() removes what urls() returns.
 */
#include "platform/gtk/GtkRecentDocumentsPeer.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <utility>

#include "platform/base/Log.h"

namespace plat {

namespace {

// The name GTK registers our entries under.
const char *ourName() {
  // May be null if no name was set; urls() then matches nothing, and clear() removes nothing.
  const char *name = g_get_application_name();
  return name ? name : g_get_prgname();
}

} // namespace

GtkRecentDocumentsPeer::GtkRecentDocumentsPeer() : manager(gtk_recent_manager_get_default()) {}

void GtkRecentDocumentsPeer::add(const std::string &url) {
  if (!gtk_recent_manager_add_item(manager, url.c_str())) log::warning("recent documents: not added: " + url);
}

std::vector<std::string> GtkRecentDocumentsPeer::urls() {
  std::vector<std::pair<long, std::string>> ours;
  GList *items = gtk_recent_manager_get_items(manager);
  const char *name = ourName();
  for (GList *l = items; l; l = l->next) {
    auto *info = static_cast<GtkRecentInfo *>(l->data);
    if (name && gtk_recent_info_has_application(info, name))
      ours.emplace_back(long(gtk_recent_info_get_modified(info)), gtk_recent_info_get_uri(info));
    // The URI was copied above, as it belongs to the entry released here.
    gtk_recent_info_unref(info);
  }
  g_list_free(items);
  // Newest first; entries with equal times keep the store's order.
  std::stable_sort(ours.begin(), ours.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<std::string> out;
  for (auto &[when, uri] : ours) out.push_back(std::move(uri));
  return out;
}

void GtkRecentDocumentsPeer::clear() {
  for (const std::string &uri : urls()) gtk_recent_manager_remove_item(manager, uri.c_str(), nullptr);
}

} // namespace plat
