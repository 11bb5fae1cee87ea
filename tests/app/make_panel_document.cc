// make_panel_document OUT.pdf: writes the side panels' twelve-page document
// (PanelFixture.h) for the driver's scripts.
#include <cstdio>

#include "PanelFixture.h"
#include "PlatformFixture.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_panel_document OUT.pdf\n");
    return 2;
  }
  bool ok = false;
  {
    zztest::PlatformFixture platform;
    ok = apptest::writePanelDocument(argv[1]);
  }
  if (!ok) std::fprintf(stderr, "make_panel_document: %s could not be written\n", argv[1]);
  return ok ? 0 : 1;
}
