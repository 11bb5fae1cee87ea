// What the side panels share: the height of a table row that wraps one text
// (a search hit's context, a bookmark's memo) into the table's second
// column, in lines of 17 points measured in the 13-point table font.
#pragma once

#include <string>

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

} // namespace panels
