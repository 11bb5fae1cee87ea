// zzpdf's HTTP bridge as a module of its own (zzpdf-http.so beside the
// program): libcurl and the many libraries it needs are loaded when an
// http(s) address is first opened, not at every start of every command.
// Only plain pointers cross the boundary: the bridge is made and deleted
// (through its virtual destructor) by this module's own code.
#include "Lib/SecondParty/HttpBridge/RWHttpBridgeImpl.h"

extern "C" __attribute__((visibility("default"))) HttpBridge *zzpdfNewHttpBridge() { return new RWHttpBridgeImpl(); }
