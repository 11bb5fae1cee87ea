// Pieces of appearance content shared by the generators: border-style
// operators and the built-in icons of Text, FileAttachment, Sound and Caret
// annotations. Each appends to the string it is given.
#pragma once

class AnnotBorderStyle;
class GString;

struct TextAnnotAppearInfo {
  const char *name;
  const char *appearance; // operators in the icon's own space
  double box[4];          // x0 y0 x1 y1
};

// The row named name (exact match); the "Note" row for NULL or any other
// name.
const TextAnnotAppearInfo *FindTextAnnotAppearInfo(const char *name);
// The fill colour, then the icon's operators.
void GetTextAnnotAppear(GString *out, const char *name, double r, double g, double b);
void GetTextAnnotAppearBBox(const char *name, double *box);
// The icon names offered for Text annotations.
int GetTextAnnotNameCount();
// Row 0's name for an index outside them.
const char *GetTextAnnotName(int i);

// Line width and, for a dashed border, the dash pattern.
void SetBorderStyle(GString *out, AnnotBorderStyle *style);
