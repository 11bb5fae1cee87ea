// Groups of layer changes. Plain changes never animate here, so a
// transaction only matters inside an animation group: with actions disabled,
// changes made in it take effect without animating. Transactions nest; the
// setting belongs to the innermost. Main thread only.
#pragma once

namespace plat {

class Transaction {
public:
  static void begin();
  // A commit without a begin changes nothing.
  static void commit();
  static bool disableActions();
  // Outside a transaction: nothing.
  static void setDisableActions(bool disable);
};

} // namespace plat
