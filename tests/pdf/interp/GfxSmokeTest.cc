/*
 * Draws one small page directly and through a display list, expecting identical device calls.
 */
#include <gtest/gtest.h>

#include "ContentDoc.h"
#include "ErrorCapture.h"
#include "RecordingOutputDev.h"

using zztest::ContentDoc;
using zztest::RecordingOutputDev;

TEST(GfxSmoke, Runs) {
  zztest::ErrorCapture ec;
  ContentDoc d("q 1 0 0 rg 10 10 50 50 re f Q 2 w 0 0 m 100 100 l S");
  RecordingOutputDev direct, replay;
  // Mode -1 bypasses the display list; 1 goes through it.
  d.display(&direct, -1);
  d.display(&replay, 1);
  EXPECT_EQ(direct.text(), replay.text());
}
