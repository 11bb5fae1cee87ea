#include "app/shell/DocumentConfig.h"

#include <memory>

#include "platform/base/FileManager.h"
#include "platform/base/KeyedArchive.h"

namespace DocumentConfig {

namespace {

constexpr const char *className = "NSMutableDictionary";
constexpr std::size_t maxBytes = 1u << 20;

struct Entries : plat::Coding {
  plat::Value::Dictionary items;
  std::string className() const override { return DocumentConfig::className; }
  void encode(plat::Coder &coder) const override {
    for (const auto &[k, v] : items) coder.encodeValue(k, v);
  }
};

void registerOnce() {
  static const bool done = [] {
    plat::KeyedArchive::registerClass(className, [](const plat::Decoder &d) {
      auto e = std::make_shared<Entries>();
      plat::Value page = d.decodeValue("recentlyPageNo");
      if (page.isNumber()) e->items["recentlyPageNo"] = page;
      return e;
    });
    return true;
  }();
  (void)done;
}

} // namespace

std::optional<int> recentlyPageNo(const std::string &path) {
  if (!plat::FileManager::exists(path)) return std::nullopt;
  registerOnce();
  std::optional<std::string> bytes = plat::FileManager::read(path, maxBytes);
  if (!bytes) return std::nullopt;
  auto e = std::dynamic_pointer_cast<Entries>(plat::KeyedArchive::unarchive(*bytes));
  if (!e) return std::nullopt;
  auto it = e->items.find("recentlyPageNo");
  if (it == e->items.end()) return std::nullopt;
  return it->second.toInt32();
}

bool write(const std::string &path, int page) {
  registerOnce();
  Entries e;
  e.items["recentlyPageNo"] = plat::Value::int32(page);
  std::optional<std::string> bytes = plat::KeyedArchive::archive(e);
  return bytes && plat::FileManager::writeAtomically(path, *bytes);
}

} // namespace DocumentConfig
