// Drops every document, window and registry entry of the process, and the
// application's delegate and menus (the end of a run, and tests).
#pragma once

void resetApplicationState();
