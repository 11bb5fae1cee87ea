// The objects of every notification of one name posted while it lives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/NotificationCenter.h"

namespace zztest {

struct NotificationCount {
  explicit NotificationCount(const std::string &name)
      : observation(plat::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const plat::Notification &n) { objects.push_back(n.object); })) {}
  std::vector<std::shared_ptr<void>> objects;
  plat::Observation observation;
};

} // namespace zztest
