// Media files for the media tests and benchmarks, made by GStreamer's own
// encoders and muxers: tones (WAV), tagged MP3 and MP4 audio, and a video
// (VP8 in WebM, MPEG-4 in MP4, raw or Motion JPEG in AVI, with or without a
// tone) whose colour changes at a frame. Each answers an empty string when it
// worked, else what went wrong.
#pragma once

#include <cstdint>
#include <string>

namespace zztest {

struct MediaTags {
  std::string title, artist, album;
  std::string artwork;     // encoded image bytes; empty for none
  std::string artworkMime; // "image/png"
};

// Mono 16-bit at 44100 Hz, whole buffers of 441 samples.
std::string writeToneWav(const std::string &path, double seconds, double frequency = 440);
std::string writeTaggedMp3(const std::string &path, double seconds, const MediaTags &tags);
std::string writeTaggedMp4(const std::string &path, double seconds, const MediaTags &tags);

struct ColourVideo {
  int width = 64, height = 48;
  int fps = 25;
  int frames = 50;
  int changeAt = 25;                // the first frame of the second colour
  std::uint32_t first = 0xffff0000; // xRGB
  std::uint32_t second = 0xff0000ff;
  int keyframeDistance = 1000; // only frame 0 is a key frame: an inaccurate seek lands there
  bool rawAvi = false;         // uncompressed I420 in AVI instead of VP8 in WebM
  bool mjpegAvi = false;       // Motion JPEG in AVI instead
  bool mp4 = false;            // MPEG-4 Part 2 in MP4 instead, with the encoder's own key frames
  // A 440 Hz mono tone as long as the frames beside them: Vorbis in WebM,
  // AAC in MP4, 16-bit PCM in AVI.
  bool tone = false;
};
std::string writeColourVideo(const std::string &path, const ColourVideo &video);
// The bytes of a raw AVI (rawAvi) whose headers say its frames are 0 × 0.
std::string zeroSizedAvi(std::string avi);

} // namespace zztest
