// How one line's first word lies against the previous line's last word:
// the distance of its start from that word's baseline and whether it
// starts on the reading side of it (below a horizontal line running right).
#pragma once

class TextWord;

struct TextLineGap {
  double dist;
  bool rightSide;
};

TextLineGap LineGap(const TextWord *pl, const TextWord *nf);
