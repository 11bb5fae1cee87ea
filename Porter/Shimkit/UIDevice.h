// The machine the program runs on, as the touch toolkit describes it: one
// object per process. The name is the computer's host name (new markup takes
// it as its author); both system strings are the operating system's version
// string; the rest are fixed desktop answers. Orientation notifications are
// never generated.
#pragma once

#include <memory>
#include <optional>
#include <string>

// "UIDeviceOrientationDidChangeNotification"; nothing posts it.
extern const char UIDeviceOrientationDidChangeNotification[];

class UIDevice {
public:
  static constexpr long userInterfaceIdiomDesktop = 2;
  static constexpr long orientationPortrait = 1;

  // The same object every time, made on first use and kept for good.
  static const std::shared_ptr<UIDevice> &currentDevice();

  std::string name() const;
  // "Mac".
  std::string model() const;
  std::optional<std::string> localizedModel() const { return std::nullopt; }
  // The system's name and release ("Linux 6.1.0"), for both.
  std::string systemName() const;
  std::string systemVersion() const { return systemName(); }
  long userInterfaceIdiom() const { return userInterfaceIdiomDesktop; }
  long orientation() const { return orientationPortrait; }
  bool isMultitaskingSupported() const { return true; }
  bool isGeneratingDeviceOrientationNotifications() const { return false; }
  void beginGeneratingDeviceOrientationNotifications() {}
  void endGeneratingDeviceOrientationNotifications() {}
};
