// Helpers of the progressive-stream tests: replies of the loopback server,
// the preloader's end, and page 1's square drawn.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LoopbackHttpServer.h"
#include "facade/DiDAZZezevo_lib.h"
#include "facade/HttpStream.h"

namespace httptest {

// A red square of every test page: 50 50 200 300 re.
inline const char *const redSquare = "1 0 0 rg 50 50 200 300 re f";

inline zztest::ServerReply answer(std::string body, bool ranges = true) {
  zztest::ServerReply r;
  r.body = std::move(body);
  r.honourRanges = ranges;
  r.headers = {{"Content-Type", "application/pdf"}};
  return r;
}

// Waits for the preloader to end, a step at a time; the steps are a hang
// guard, far beyond what a loopback transfer needs.
inline int finishedPreload(HttpStream *s) {
  for (int step = 0; step < 6000; ++step) {
    int state = s->preloadState();
    if (state != httpPreloadIdle && state != httpPreloadRunning) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return s->preloadState();
}

// The page (612 by 792) at 100 % (by the master renderer, or a clone's
// id): the render's result and the pixel inside the red square.
inline int renderPage(DiDAZZezevo_lib *engine, int page, unsigned char rgb[3], int cloneId = 0) {
  const int w = engine->GetZoomedPageWidth(page, 100), h = engine->GetZoomedPageHeight(page, 100);
  if (w <= 0 || h <= 0) return 0;
  std::vector<unsigned char> buf((size_t)w * h * 3, 0x5a);
  int r = engine->RenderPage(page, 100, buf.data(), w * 3, w, h, 0, 0, nullptr, nullptr, 0, cloneId);
  rgb[0] = rgb[1] = rgb[2] = 0x5a;
  if (w <= 100 || h <= 792 - 100) return r;
  const unsigned char *p = buf.data() + ((size_t)(792 - 100) * w + 100) * 3;
  rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
  return r;
}

} // namespace httptest
