// How the engine reaches a data provider: four plain functions taking the
// provider (an opaque user pointer) first. The standard ones only forward
// to the LMDataProvider behind the pointer. Passed by value.
#pragma once

#include <cstdint>

struct LMDataProviderCallbacks {
  // (user, buffer, position, count) -> bytes read.
  std::int32_t (*readBlock)(void *user, unsigned char *buffer, std::uint32_t position, std::int32_t count);
  // (user) -> size in bytes.
  std::uint32_t (*size)(void *user);
  void (*open)(void *user);
  void (*close)(void *user);
};

std::int32_t ExternalReadBlockCallback(void *user, unsigned char *buffer, std::uint32_t position, std::int32_t count);
std::uint32_t ExternalSizeCallback(void *user);
void ExternalOpenCallback(void *user);
void ExternalCloseCallback(void *user);

// The four above, for an LMDataProvider user pointer.
LMDataProviderCallbacks LMStandardDataProviderCallbacks();
