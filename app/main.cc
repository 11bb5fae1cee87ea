// didaz-zezevo [FILE|URL…]: the reader. One instance per session: a later
// launch hands its files and URLs to the running one and exits.
#include <filesystem>
#include <memory>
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

int main(int argc, char **argv) {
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
