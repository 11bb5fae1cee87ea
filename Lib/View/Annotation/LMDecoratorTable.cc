/*
 * Keeps a process-wide table from decorator kind to the function that makes it, and builds
 * decorators through it. Makers are registered, replaced or removed by kind; make looks one up and
 * turns an unknown kind or a throwing maker into null. One mutex guards each access to the table.
 */
#include <exception>
#include <map>
#include <mutex>

#include "Lib/View/Annotation/LMAnnotationDecorator.h"
#include "platform/base/Log.h"

namespace {

std::mutex decoratorTableLock;
std::map<LMDecoratorKind, lmdecorators::Maker> &decoratorTable() {
  // Built on first use, so registering from another file's static initialiser works whatever the
  // order of initialisation.
  static std::map<LMDecoratorKind, lmdecorators::Maker> table;
  return table;
}

} // namespace

namespace lmdecorators {

void registerKind(LMDecoratorKind kind, Maker maker) {
  std::lock_guard<std::mutex> hold(decoratorTableLock);
  // An empty maker removes the kind, so isRegistered never reports a kind that cannot be called.
  if (maker) {
    decoratorTable()[kind] = std::move(maker);
  } else {
    decoratorTable().erase(kind);
  }
}

bool isRegistered(LMDecoratorKind kind) {
  std::lock_guard<std::mutex> hold(decoratorTableLock);
  return decoratorTable().count(kind) != 0;
}

void clear() {
  std::lock_guard<std::mutex> hold(decoratorTableLock);
  decoratorTable().clear();
}

std::shared_ptr<LMAnnotationDecorator> make(LMDecoratorKind kind, const std::shared_ptr<LMAnnotation> &annotation,
                                            const std::shared_ptr<LMLink> &link,
                                            const std::shared_ptr<LMPlayer> &player,
                                            const std::shared_ptr<LMDocument> &doc) {
  // The maker is copied under the lock and called after its release. The mutex is not recursive,
  // so a maker that itself used this table would otherwise lock up.
  Maker maker;
  {
    std::lock_guard<std::mutex> hold(decoratorTableLock);
    auto it = decoratorTable().find(kind);
    if (it == decoratorTable().end()) return nullptr;
    maker = it->second;
  }
  // A behaviour that fails to build leaves the annotation without it; the
  // page stays usable.
  try {
    return maker(annotation, link, player, doc);
  } catch (const std::exception &e) {
    plat::log::printf(plat::LogLevel::Error, "NSException decorator kind %d = %s", static_cast<int>(kind), e.what());
  } catch (...) {
    plat::log::printf(plat::LogLevel::Error, "NSException decorator kind %d", static_cast<int>(kind));
  }
  return nullptr;
}

} // namespace lmdecorators
