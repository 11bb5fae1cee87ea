// One PDF object from its text, for tests; references in it resolve through
// xref (may be nullptr).
#pragma once

#include <string>

class Object;
class XRef;

namespace zztest {

Object *parseObject(const std::string &text, XRef *xref, Object *out);

} // namespace zztest
