// zzplat views scripts from memory: read every step, or refuse the script
// with a message; a script that reads is played on the headless demo window
// (clicks, drags, wheel bursts, pinches and keys at any point and size) and
// the end state composited.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "HeadlessPlatform.h"
#include "ViewDemo.h"
#include "ViewScript.h"
#include "platform/base/Platform.h"
#include "platform/base/VirtualMainLoop.h"
#include "platform/view/HeadlessWindowPeer.h"

namespace {

// Beyond this many events a run is too slow for fuzzing; the reader's own
// limit still holds above it.
constexpr long playedEvents = 2000;

long eventsOf(const std::vector<zzplat::ViewStep> &steps) {
  using Kind = zzplat::ViewStep::Kind;
  long n = 0;
  for (const zzplat::ViewStep &s : steps) {
    switch (s.kind) {
    case Kind::Drag: n += s.steps + 2; break;
    case Kind::Wheel: n += s.repeat; break;
    case Kind::Type: n += long(s.text.size()) * 2; break;
    default: n += 2; break;
    }
  }
  return n;
}

} // namespace

// The demo lays out text: fontconfig keeps caches it never frees (a system
// library, never our code).
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string error;
  auto steps = zzplat::parseViewScript(std::string_view(reinterpret_cast<const char *>(data), size), &error);
  if (!steps || eventsOf(*steps) > playedEvents) return 0;
  zzfuzz::startHeadless(zzfuzz::headlessRoot("fuzz_viewscript"));
  {
    zzplat::ViewDemo demo = zzplat::makeViewDemo([](const std::string &) {});
    plat::HeadlessWindowPeer peer(demo.window, zzplat::viewDemoSize);
    demo.window->makeKeyAndOrderFront();
    zzplat::playViewScript(*steps, peer);
    peer.snapshot();
    demo.window->close();
  }
  // Whatever the script left running (animated scrolls) ends here.
  plat::Platform::virtualMainLoop()->advanceBy(1);
  return 0;
}
