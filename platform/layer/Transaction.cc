/*
 * Keeps one stack of flags per thread: begin copies the enclosing setting, so a nested transaction
 * starts out like its parent, and commit uncovers the parent's flag unchanged.
 */
#include "platform/layer/Transaction.h"

#include <vector>

namespace plat {

namespace {

thread_local std::vector<bool> open; // disableActions of each open transaction

} // namespace

void Transaction::begin() { open.push_back(!open.empty() && open.back()); }

void Transaction::commit() {
  if (!open.empty()) open.pop_back();
}

bool Transaction::disableActions() { return !open.empty() && open.back(); }

void Transaction::setDisableActions(bool disable) {
  if (!open.empty()) open.back() = disable;
}

} // namespace plat
