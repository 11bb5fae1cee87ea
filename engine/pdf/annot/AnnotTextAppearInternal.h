// Pieces shared by the families that draw text through the text writer
// (free text and redaction overlays).
#pragma once

class Dict;
class GString;

// /Rotate in whole quarter turns (truncated towards zero), brought into
// 0, 90, 180 or 270, so that -90 turns like 270 and 450 like 90.
int textRotation(Dict *dict);
// The colour in the text writer's own format: "%.3f %.3f %.3f" and op.
void appendTextColor(GString *out, double r, double g, double b, const char *op);
