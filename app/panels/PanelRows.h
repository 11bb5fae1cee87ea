// What the side panels share: the height of a table row that wraps one text
// (a search hit's context, a bookmark's memo) into the table's second
// column, in lines of 17 points measured in the 13-point table font; and the
// scroll view a tree panel lives in.
#pragma once

#include <memory>
#include <string>

#include "platform/view/OutlineView.h"
#include "platform/view/ScrollView.h"

namespace plat {
class TableView;
}

namespace panels {

inline constexpr double rowLineHeight = 17;
inline constexpr double rowFontSize = 13;

// The width of text laid out on one line in the 13-point system font.
double measuredTextWidth(const std::string &text);

// The row for a text of that measured width under a second column header
// headerWidth wide and headerHeight high (both 0 without a header): whole
// lines of 17 points, or one line when that comes out below the header's
// height or not as a finite height.
double wrappedRowHeight(double textWidth, double headerWidth, double headerHeight);

// The same under the table's own header of column 1.
double wrappedRowHeight(const plat::TableView &table, double textWidth);

// A tree panel as its own data source and delegate, as wide as a scroll view
// of the frame that it is put in; the scroll view.
template <class Panel>
std::shared_ptr<plat::ScrollView> scrolledTree(const std::shared_ptr<Panel> &panel, const plat::Rect &frame) {
  panel->setDataSource(std::weak_ptr<plat::OutlineDataSource>(panel));
  panel->setDelegate(std::weak_ptr<plat::OutlineDelegate>(panel));
  panel->setAutoresizingMask(plat::View::flexibleWidth);
  auto scroll = plat::ScrollView::create(frame);
  scroll->setAutoresizingMask(plat::View::flexibleWidth | plat::View::flexibleHeight);
  scroll->setDocumentView(panel);
  return scroll;
}

} // namespace panels
