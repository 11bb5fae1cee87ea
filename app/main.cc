// didaz-zezevo [FILE|URL…]: the reader. One instance per session: a later
// launch hands its files and URLs to the running one and exits.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "app/shell/DIDAZApplication.h"
#include "app/shell/DocumentController.h"
#include "app/shell/RWDocumentManagerReset.h"
#include "platform/app/Application.h"
#include "platform/app/DocumentController.h"
#include "platform/base/MainLoop.h"
#include "platform/base/Memory.h"
#include "platform/base/Platform.h"
#include "platform/gtk/GtkApplicationPeer.h"

namespace {

const char helpText[] = "usage: didaz-zezevo [FILE|URL...]\n"
                        "\n"
                        "Opens each document in a window of its own, at the page last read.\n"
                        "  FILE  a document file ending in .pdf, .zip or .zezevo\n"
                        "  URL   a file, http or https URL; a \"didaz\" or \"zopdfs\" URL (a document on a\n"
                        "        web server; close=true closes its window); a \"zezevo\" URL (a local\n"
                        "        document moved into the Documents folder)\n"
                        "With none, an empty window opens (Ctrl+O opens a document). A reader already\n"
                        "running takes the files and URLs, and this launch exits.\n"
                        "\n"
                        "Keys: Ctrl+O open, Ctrl+S save, Ctrl+W close, Ctrl+Q quit, F9 side panel,\n"
                        "H or F11 full screen; every key of the reader is in docs/commands.md.\n";

// --help before anything starts: GTK is not needed to answer it.
bool askedForHelp(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--") break;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

} // namespace

int main(int argc, char **argv) {
  if (askedForHelp(argc, argv)) {
    std::fputs(helpText, stdout);
    return 0;
  }
  plat::Options options;
  std::error_code ec;
  if (!std::filesystem::is_directory(ZZ_APP_INSTALL_RESOURCES "/app", ec)) {
    options.resourceDir = ZZ_APP_SOURCE_RESOURCES;
    // The source tree holds no manual: the build made it.
    DIDAZApplication::setManualPath(ZZ_APP_BUILD_MANUAL);
  }
  // Tiles and page bitmaps freed as pages leave the view go back to the system.
  plat::Memory::mapLargeBlocksApart();
  plat::Platform::initialize(options);
  int status = 0;
  {
    plat::GtkApplicationPeer peer("org.zezevo.Zezevo");
    auto delegate = std::make_shared<DIDAZApplicationDelegate>();
    DIDAZApplication::install(delegate);
    // Launched without a document: an untitled window, from which Ctrl+O opens one.
    if (argc <= 1)
      peer.setOnLaunched([] {
        plat::MainLoop::main().post([] { DIDAZDocumentController::sharedDocumentController().newDocument(); });
      });
    status = peer.run(argc, argv);
    resetApplicationState();
  }
  plat::Platform::shutdown();
  return status;
}
