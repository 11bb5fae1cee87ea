#pragma once

// Converts n CMYK pixels (4 bytes each, 255 = full ink) to RGB pixels
// (3 bytes each). Integer only; the buffers must not overlap.
void CMYK2RGB(unsigned char *cmyk, unsigned char *rgb, int n);
