// The engine object's annotation and field calls over a hostile document:
// each annotation of the first pages read and edited (with a stream handle
// that names nothing and a handle of the wrong kind), its action handle
// taken, the locked page exported, and each field read and filled.
#pragma once

#include <algorithm>
#include <memory>
#include <string>

#include "facade/DiDAZZezevo_lib.h"
#include "util/GString.h"

namespace zzfuzz {

// Enough annotations and fields to reach every kind, few enough to stay fast.
constexpr int facadeAnnotsPerPage = 12;
constexpr int facadeFields = 12;

inline void editAnnotsAndFields(DiDAZZezevo_lib &lib, const std::string &exportPath) {
  lib.Annot_PageHasAnnotsWithType(1, " Ink  Widget Square");
  lib.Annot_FindPageByAnnotType(1, "Text Link");
  for (int page = 1; page <= std::min(lib.GetNumPages(), 2); ++page) {
    if (lib.Annot_LockAnnotsInPage(page) < 0) continue;
    const int n = std::min(lib.Annot_GetNumAnnots(), facadeAnnotsPerPage);
    for (int i = 0; i < n; ++i) {
      double x1, y1, x2, y2;
      lib.Annot_GetRect(i, &x1, &y1, &x2, &y2, 0);
      std::unique_ptr<GString> contents(lib.Annot_GetContents(i)), nm(lib.Annot_GetNM(i));
      lib.Annot_GetValueType(i, "AP");
      lib.Annot_GetRealValue(i, "CA", 1);
      const int handle = lib.Annot_GetActionHandle(i, nullptr);
      lib.MapActionHandle(handle);
      lib.Annot_GetActionHandle(i, "E");
      lib.Annot_SetColor(i, 0, 0.5, 1);
      lib.Annot_Move(i, 3, -3);
      lib.Annot_SetContents(i, L"fuzz");
      lib.Annot_SetURIAction(i, L"http://example.org/", nullptr);
      // No encoder behind these: the calls must refuse them.
      lib.Annot_SetImage(i, 12345);
      lib.Annot_SetImage(i, handle);
    }
    const int both[2] = {0, n - 1};
    if (n > 0) lib.Annot_ExportAnnotsAsPDF(both, 2, exportPath.c_str(), 5);
    const int outside[1] = {n + 3};
    lib.Annot_ExportAnnotsAsPDF(outside, 1, exportPath.c_str(), 5);
    if (n > 1) lib.Annot_Remove(n - 1);
    lib.Annot_UnlockAnnotsInPage();
  }
  const int fields = std::min(lib.Field_GetNumFields(), facadeFields);
  for (int i = 0; i < fields; ++i) {
    std::unique_ptr<GString> value(lib.Field_GetValue(i)), def(lib.Field_GetDefaultValue(i)),
        tip(lib.Field_GetTip(i, 0));
    lib.MapActionHandle(lib.Field_GetActionHandle(i, "K"));
    lib.Field_GetIntValue(i, "Ff", 0);
    lib.Field_SetValue(i, L"fuzz");
    lib.Field_BtnSetState(i, 0, 1);
    int sel[4];
    lib.Field_ChGetSel(i, sel, 4);
    lib.Field_SetStringValue(i, "TU", L"tip");
  }
}

} // namespace zzfuzz
