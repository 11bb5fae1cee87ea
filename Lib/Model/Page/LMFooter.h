// A host's footer view, shown after the last page in a page's place when
// the page configuration holds one. The page models ask it one thing: its
// height for a width, both in bounds space.
#pragma once

class LMFooter {
public:
  virtual ~LMFooter() = default;
  // heightWithWidth:
  virtual double heightWithWidth(double width) = 0;
};
