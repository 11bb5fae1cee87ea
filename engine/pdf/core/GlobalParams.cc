/*
 * Defines the storage behind the graphics lock and the parameters pointer.
 */
#include "pdf/core/GlobalParams.h"

std::mutex s_mutex_gfx;
std::mutex *const mutex_gfx = &s_mutex_gfx;

GlobalParams *globalParams = nullptr;

GlobalParams::GlobalParams() {}

GlobalParams::~GlobalParams() {}
