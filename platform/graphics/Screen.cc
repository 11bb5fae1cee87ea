/*
 * Holds the process's one main screen under a mutex; main returns a copy, so a reader gets frame
 * and scale from the same setMain.
 */
#include "platform/graphics/Screen.h"

#include <mutex>

namespace plat {

namespace {

std::mutex screenMutex;
Screen current;

} // namespace

Screen Screen::main() {
  std::lock_guard<std::mutex> lock(screenMutex);
  return current;
}

void Screen::setMain(const Rect &frame, double backingScale) {
  std::lock_guard<std::mutex> lock(screenMutex);
  current.screenFrame = frame;
  current.scale = backingScale == 2 ? 2 : 1;
}

} // namespace plat
