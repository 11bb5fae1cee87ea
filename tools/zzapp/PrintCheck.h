// zzapp's look at a printed file: each of its pages against the page of the
// window's document it printed, both drawn by the engine, the document's
// with the annotations a print shows. The page is fitted into the paper and
// centred, as the print does; the two are compared in blocks of a few
// pixels, so that the smoothing of the printed picture does not count.
#pragma once

#include <string>

class WindowController;

// One line a printed page: "printed page N: D of B blocks differ from the
// page drawn for print, whose annotations change A" (A: the blocks where the
// page drawn for print differs from the page without annotations). A line
// of its own when the file or the document cannot be read.
std::string printCheck(WindowController &window, const std::string &printed, int firstPage);
