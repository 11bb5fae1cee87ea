/*
 * Builds an index path from the row alone, so two paths that differ only in section compare equal.
 */
#include "Porter/Shimkit/NSIndexPath.h"

NSIndexPath NSIndexPath::indexPathForRow(long row, long) { return NSIndexPath(row); }
