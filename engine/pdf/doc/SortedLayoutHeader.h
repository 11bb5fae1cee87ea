// The header a file in the sorted layout carries within its first bytes:
// after "%PDF-", the keys "/Sorted ", "/N ", "/L0 ", "/LN " and "/P2 " with
// integer values, before the first "xref".
#pragma once

// -1 when "%PDF-" is not in the bytes (or count is 8 or less); 0 for a PDF
// whose header is incomplete ("/Sorted ", "/N ", "/L0 " and "/LN " must all
// be above 0 before "xref"); else the offset of "xref".
int GetStartXRefFromSortedPDF(const char *bytes, int count);
// The integer after key within the first count - 14 bytes; -1 when absent,
// not a number that fits an int, or when count is 14 or less.
int GetIntValFromSortInfo(const char *bytes, int count, const char *key);
