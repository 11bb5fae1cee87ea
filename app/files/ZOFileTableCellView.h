// The cell of a browser row: it keeps the file item it shows (weakly; the
// browser's rows own the items).
#pragma once

#include <memory>

class ZOFileItem;

class ZOFileTableCellView {
public:
  std::shared_ptr<ZOFileItem> item() const { return shown.lock(); }
  void setItem(const std::shared_ptr<ZOFileItem> &item) { shown = item; }

private:
  std::weak_ptr<ZOFileItem> shown;
};
