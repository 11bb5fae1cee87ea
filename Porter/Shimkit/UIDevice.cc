/*
 * Answers questions about the machine by asking plat::Device on each call; the only thing kept
 * here is the shared UIDevice object.
 */
#include "Porter/Shimkit/UIDevice.h"

#include "platform/base/Device.h"

const char UIDeviceOrientationDidChangeNotification[] = "UIDeviceOrientationDidChangeNotification";

const std::shared_ptr<UIDevice> &UIDevice::currentDevice() {
  // The pointer is never deleted, so the object stays usable while other statics are destroyed at
  // exit.
  static const auto *device = new std::shared_ptr<UIDevice>(std::make_shared<UIDevice>());
  return *device;
}

std::string UIDevice::name() const { return plat::Device::current().computerName; }

std::string UIDevice::model() const { return "Mac"; }

std::string UIDevice::systemName() const {
  const plat::DeviceInfo info = plat::Device::current();
  // With one part empty the other stands alone, without a stray space.
  if (info.systemVersion.empty()) return info.systemName;
  if (info.systemName.empty()) return info.systemVersion;
  return info.systemName + " " + info.systemVersion;
}
