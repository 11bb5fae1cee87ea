/*
 * Bridges the engine's plain function pointers to the virtual methods of LMDataProvider, so a
 * subclass's overrides are reached too. The user pointer must have been converted from an
 * LMDataProvider pointer and must outlive the calls; nothing here owns it.
 */
#include "Lib/Model/Document/Provider/LMDataProviderCallbacks.h"

#include "Lib/Model/Document/Provider/LMDataProvider.h"

std::int32_t ExternalReadBlockCallback(void *user, unsigned char *buffer, std::uint32_t position, std::int32_t count) {
  return static_cast<LMDataProvider *>(user)->getBytesOffsetSize(buffer, position, count);
}

std::uint32_t ExternalSizeCallback(void *user) { return static_cast<LMDataProvider *>(user)->size(); }

void ExternalOpenCallback(void *user) { static_cast<LMDataProvider *>(user)->open(); }

void ExternalCloseCallback(void *user) { static_cast<LMDataProvider *>(user)->close(); }

LMDataProviderCallbacks LMStandardDataProviderCallbacks() {
  return {ExternalReadBlockCallback, ExternalSizeCallback, ExternalOpenCallback, ExternalCloseCallback};
}
