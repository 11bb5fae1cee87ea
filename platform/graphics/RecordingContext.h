// The headless context for exact-call tests: draws nothing and records every
// drawing call with its arguments and the graphics state it ran under.
#pragma once

#include <string>
#include <vector>

#include "platform/graphics/GraphicsContext.h"

namespace plat {

struct RecordedCall {
  std::string name; // "save", "restore", "clip", "fill", "stroke", "clear", "image", "text"
  std::string args; // a short text of the arguments
  GraphicsState state;
};

class RecordingContext : public GraphicsContext {
public:
  // Device units are points unless a base transform says otherwise.
  explicit RecordingContext(const Rect &deviceBounds, const AffineTransform &base = {});

  const std::vector<RecordedCall> &calls() const { return log; }
  // Call names, one after the other, joined by spaces.
  std::string names() const;
  void clear() { log.clear(); }

protected:
  void onSave() override;
  void onRestore() override;
  void onClip(const Path &path, FillRule rule) override;
  void onFill(const Path &path, FillRule rule) override;
  void onStroke(const Path &path) override;
  void onClear(const Rect &r) override;
  void onDrawImage(const Image &image, const Rect &r, ImageOrigin origin) override;
  void onDrawText(const TextLayout &layout, Point topLeft) override;

private:
  void add(std::string name, std::string args);
  std::vector<RecordedCall> log;
};

} // namespace plat
