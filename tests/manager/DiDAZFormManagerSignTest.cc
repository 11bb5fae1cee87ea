// Signatures: the placeholder and fixed-width byte range laid out by three
// saves at one offset, the digest over the two ranges checked against
// openssl, a CMS signature made by openssl over the ranges, filled in and
// verified against the saved file; visible appearances on turned pages;
// the readers of signature values.
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FormFixture.h"
#include "ObjectDump.h"
#include "RunProgram.h"
#include "pdf/annot/Annot.h"
#include "pdf/core/Dict.h"
#include "pdf/form/Fields.h"

namespace {

using formtest::Form;
using formtest::owned;

// Object 10 is the one entry in both lists handed to Form whenever objects are given, so a test
// that passes objects has to define object 10. Without objects both lists stay empty and the form
// starts with no fields.
struct SignForm : Form {
  explicit SignForm(const std::string &pageEntries = "", std::map<int, std::string> objects = {})
      : Form(objects.empty() ? "" : "[10 0 R]", objects.empty() ? "[]" : "[10 0 R]", objects, "", pageEntries) {}
  // Reads the file from disk on each call, so a string kept from an earlier call can be compared
  // with what a later save wrote.
  std::string bytes() { return zztest::TempDir::read(path); }
  Object byNum(int num) {
    Object r, o;
    file->doc->getXRef()->getRefObj(num, -1, &r)->fetch(file->doc->getXRef(), &o);
    return o;
  }
};

// Lower-case digits, two to a byte with a leading zero (10 gives "0a"), because the result is
// compared as text with what openssl prints. The buffer holds the two digits and the terminating
// zero.
std::string hex(const unsigned char *d, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", d[i]);
    s += b;
  }
  return s;
}

bool haveOpenssl() { return zztest::runProgram("openssl", {"version"}) == 0; }

} // namespace

TEST(FormManagerSign, HiddenSignatureLayoutAndDigest) {
  SignForm f;
  unsigned char digest[20] = {};
  // The 8 sizes the placeholder in units of 1024 bytes: 8192 bytes, written as 16384 hex digits.
  // The digest buffer takes the 20 bytes of a SHA-1.
  const int i = f.forms.Sig_AddHidden(L"Signature1", L"", nullptr, nullptr, digest, 8, "D:20260101120000Z");
  ASSERT_GE(i, 0);
  EXPECT_EQ(f.forms.Field_GetNumAnnots(i), 1);
  int range[4] = {};
  ASSERT_EQ(f.forms.Sig_GetByteRange(i, range, 2), 2);
  const std::string file = f.bytes();
  EXPECT_EQ(range[0], 0);
  // The first range ends just before the opening bracket and the second begins just after the
  // closing one, so the gap is 1 + 16384 + 1.
  EXPECT_EQ(range[2] - range[1], 16386) << "16384 digits and the two brackets";
  // The second range has to run to the end of the file; otherwise trailing bytes would be left out
  // of the digest.
  EXPECT_EQ((size_t)(range[2] + range[3]), file.size());
  // The placeholder sits where the byte range says, in the final file.
  ASSERT_EQ(file[(size_t)range[1]], '<');
  EXPECT_EQ(file[(size_t)range[2] - 1], '>');
  EXPECT_EQ(file.substr((size_t)range[1] + 1, 16384), std::string(16384, '0'));
  char text[80];
  std::snprintf(text, sizeof text, "/ByteRange[%d %d %d %d", range[0], range[1], range[2], range[3]);
  const size_t at = file.find(text);
  ASSERT_NE(at, std::string::npos);
  // The 11 skips "/ByteRange[" itself, so only the characters between the brackets are counted.
  // The four numbers are shorter than that, and the fixed width lets them change without moving
  // any later offset.
  EXPECT_EQ(file.find(']', at) - (at + 11), 64u) << "the byte range is 64 characters wide";
  // Only the application's /Name, no signer's.
  const size_t sigAt = file.rfind("/Type/Sig");
  // The search starts at the last signature dictionary, so a /Name earlier in the file cannot
  // disturb it. With a parenthesis the value is a string, the signer; with a slash it is a name
  // object, the application.
  EXPECT_EQ(file.find("/Name(", sigAt), std::string::npos) << "an empty signer writes no /Name";
  EXPECT_NE(file.find("/Name/Norvane.diDAZZezevo.Mobile", sigAt), std::string::npos);
  EXPECT_NE(file.find("/SubFilter/adbe.pkcs7.sha1"), std::string::npos);
  EXPECT_NE(file.find("/SigFlags 3"), std::string::npos);
  // The digest against openssl over the two ranges.
  if (!haveOpenssl()) GTEST_SKIP() << "no openssl";
  const std::string ranges = file.substr(0, (size_t)range[1]) + file.substr((size_t)range[2], (size_t)range[3]);
  const std::string data = f.dir.write("ranges.bin", ranges);
  std::string out;
  ASSERT_EQ(zztest::runProgram("openssl", {"dgst", "-sha1", "-r", data}, &out), 0);
  // With -r openssl prints the digest first, and 20 bytes make 40 hex digits; the rest of the line
  // is cut off.
  EXPECT_EQ(out.substr(0, 40), hex(digest, 20));
  EXPECT_EQ(wtest::qpdfCheck(file), "");
  // A second signature under the same name is refused.
  EXPECT_EQ(f.forms.Sig_AddHidden(L"Signature1", nullptr, nullptr, nullptr, nullptr, 8, nullptr), -1);
}

// The order matters: the field is added and saved first, the bytes around the placeholder are
// signed outside, and the result is then filled in. Verification works only if filling in changes
// nothing within the two ranges.
TEST(FormManagerSign, OpensslSignatureFilledAndVerified) {
  if (!haveOpenssl()) GTEST_SKIP() << "no openssl";
  SignForm f;
  const int i = f.forms.Sig_AddHidden(L"S", L"Tester", "Adobe.PPKLite", "adbe.pkcs7.detached", nullptr, 8, nullptr);
  ASSERT_GE(i, 0);
  int range[4] = {};
  ASSERT_EQ(f.forms.Sig_GetByteRange(i, range, 2), 2);
  std::string file = f.bytes();
  const std::string data =
      f.dir.write("ranges.bin", file.substr(0, (size_t)range[1]) + file.substr((size_t)range[2], (size_t)range[3]));
  const std::string key = f.dir.file("key.pem"), cert = f.dir.file("cert.pem"), sig = f.dir.file("sig.der");
  // The certificate is self-signed, so it can serve as its own trust anchor in the verification
  // below. -nodes leaves the key unencrypted, which keeps openssl from asking for a passphrase.
  ASSERT_EQ(zztest::runProgram("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                           cert, "-days", "2", "-subj", "/CN=Zezevo test"}),
            0);
  // -binary keeps openssl from converting line endings, which would make the signed digest differ
  // from that of the file's bytes. The output is detached: it carries the signature without the
  // data.
  ASSERT_EQ(zztest::runProgram("openssl", {"cms", "-sign", "-binary", "-in", data, "-signer", cert, "-inkey", key,
                                           "-outform", "DER", "-out", sig}),
            0);
  const std::string der = zztest::TempDir::read(sig);
  ASSERT_GT(der.size(), 0u);
  ASSERT_LT(der.size(), 8192u);
  // Too long for the placeholder: refused, nothing saved.
  std::string huge(8193, '\x01');
  // 8193 bytes would need 16386 digits, two more than the placeholder has.
  EXPECT_EQ(f.forms.Sig_SetSignedData(i, (const unsigned char *)huge.data(), (int)huge.size()), 0);
  EXPECT_EQ(f.bytes(), file);
  ASSERT_EQ(f.forms.Sig_SetSignedData(i, (const unsigned char *)der.data(), (int)der.size()), 1);
  file = f.bytes();
  EXPECT_EQ(wtest::qpdfCheck(file), "");
  // The signature read back from the saved file verifies over its ranges.
  std::unique_ptr<PDFDoc> back = wtest::openBytes(file);
  Fields fields(back.get());
  ASSERT_EQ(fields.getNumFields(), 1);
  Object fd, v, contents, br;
  back->getXRef()->fetch(fields.getField(0)->getRef().num, fields.getField(0)->getRef().gen, &fd);
  ASSERT_TRUE(fd.dictLookup("V", &v)->isDict());
  ASSERT_TRUE(v.dictLookup("Contents", &contents)->isString());
  ASSERT_TRUE(v.dictLookup("ByteRange", &br)->isArray());
  int saved[4];
  for (int k = 0; k < 4; ++k) {
    Object e;
    // The offsets come from the reopened file, not from the earlier call, so the saved array
    // itself is put to the test.
    saved[k] = br.arrayGet(k, &e)->getInt();
  }
  const std::string signedBytes = file.substr(0, (size_t)saved[1]) + file.substr((size_t)saved[2], (size_t)saved[3]);
  const std::string in = f.dir.write("signed.bin", signedBytes);
  // The length is passed explicitly because DER is binary and may contain zero bytes, where a C
  // string would end.
  const std::string back_sig = f.dir.write(
      "back.der", std::string(contents.getString()->getCString(), (size_t)contents.getString()->getLength()));
  std::string out;
  // The signature is detached, so the data is supplied through -content. -purpose any lifts the
  // check for an e-mail signing certificate, which this plain one need not pass.
  EXPECT_EQ(zztest::runProgram("openssl",
                               {"cms", "-verify", "-binary", "-inform", "DER", "-in", back_sig, "-content", in,
                                "-CAfile", cert, "-purpose", "any", "-out", "/dev/null"},
                               &out),
            0)
      << out;
  // The readers over the reopened document's values are the form manager's
  // in a fresh session; here the pending one reads the same.
  EXPECT_EQ(owned(f.forms.Field_SigGetSubFilter(i)), "adbe.pkcs7.detached");
  EXPECT_EQ(owned(f.forms.Field_SigGetFilter(i)), "Adobe.PPKLite");
  EXPECT_EQ(f.forms.Field_SigIsSigned(i), 1);
}

TEST(FormManagerSign, VisibleSignatureOnATurnedPage) {
  SignForm f("/Rotate 90");
  const int i = f.forms.Sig_AddVisible(L"V", L"Ann", nullptr, nullptr, nullptr, 4, 1, 10, 10, 110, 60, 0, 0, 0, 0, 0,
                                       L"Signed", 0, 0, 50, 100, 10, 0, 0, 1, 1, nullptr);
  ASSERT_GE(i, 0);
  Object w = f.byNum(f.forms.Field_GetAnnotRef(i, 0));
  // 132 is 128 + 4, the Locked and Print annotation flags.
  EXPECT_EQ(zztest::entryDump(w, "F"), "132");
  Object ap, n, bbox, matrix;
  ASSERT_TRUE(w.dictLookup("AP", &ap)->isDict());
  ASSERT_TRUE(ap.dictLookup("N", &n)->isStream());
  // The rectangle is 100 wide and 50 high; on a page turned by a quarter the appearance is laid
  // out with the sides swapped.
  EXPECT_EQ(zztest::objectDump(*n.streamGetDict()->lookup("BBox", &bbox)), "[0 0 50 100]");
  // The matrix sends (x, y) to (50 - y, x), so the 50 by 100 box comes out 100 wide and 50 high,
  // the shape of the rectangle.
  EXPECT_EQ(zztest::objectDump(*n.streamGetDict()->lookup("Matrix", &matrix)), "[0 1 -1 0 50 0]");
  EXPECT_EQ(wtest::qpdfCheck(f.bytes()), "");
  // A signed field is left as it is.
  EXPECT_EQ(f.forms.Sig_AddVisible(L"V", nullptr, nullptr, nullptr, nullptr, 4, 1, 0, 0, 9, 9, 0, 0, 0, 0, 0, nullptr,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr),
            i);
}

TEST(FormManagerSign, MissingImageIsLeftOut) {
  SignForm f;
  // 1234 names an image object that this document does not have.
  const int i = f.forms.Sig_AddVisible(L"V", nullptr, nullptr, nullptr, nullptr, 2, 1, 10, 10, 110, 60, 1234, 0, 0, 10,
                                       10, L"Text", 0, 0, 100, 50, 10, 0, 0, 0, 0, nullptr);
  ASSERT_EQ(i, 0) << "the field's index although no image stream exists";
  Object w = f.byNum(f.forms.Field_GetAnnotRef(i, 0)), ap, n, res, frm, x, n0, n2;
  ASSERT_TRUE(w.dictLookup("AP", &ap)->isDict());
  ASSERT_TRUE(ap.dictLookup("N", &n)->isStream());
  ASSERT_TRUE(n.streamGetDict()->lookup("Resources", &res)->isDict());
  ASSERT_TRUE(res.dictLookup("XObject", &x)->isDict());
  // The appearance is nested: the N stream's resources hold FRM, whose own resources hold n0 and
  // n2. The text layer n2 must be there even though n0 is not.
  ASSERT_TRUE(x.dictLookup("FRM", &frm)->isStream());
  frm.streamGetDict()->lookup("Resources", &res);
  res.dictLookup("XObject", &x);
  EXPECT_TRUE(x.dictLookup("n0", &n0)->isNull());
  EXPECT_TRUE(x.dictLookup("n2", &n2)->isStream());
}

TEST(FormManagerSign, ExistingFieldAndNoAppearance) {
  const std::string w = "/Type/Annot/Subtype/Widget/FT/Sig/T(S)/Rect[20 30 120 80]";
  SignForm f("", {{10, "<<" + w + ">>"}});
  // Neither image nor text: a hidden widget, at the field's own place.
  const int i = f.forms.Sig_AddVisible(L"S", nullptr, nullptr, nullptr, nullptr, 2, 1, 0, 0, 9, 9, 0, 0, 0, 0, 0,
                                       nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  ASSERT_EQ(i, 0);
  Object widget = f.byNum(10);
  // 2 is the Hidden annotation flag.
  EXPECT_EQ(zztest::entryDump(widget, "F"), "2");
  EXPECT_EQ(zztest::entryDump(widget, "Rect"), "[20 30 120 80]");
  int pairs[4] = {};
  // The return value is the number of pairs present, not the number copied, so a caller can tell
  // that its array was too small.
  EXPECT_EQ(f.forms.Sig_GetByteRange(i, pairs, 1), 2);
  EXPECT_EQ(pairs[1], 0) << "maxPairs 1 copies nothing";
  // Withdrawn: the field and its widget leave the file.
  EXPECT_EQ(f.forms.Sig_Cancel(i), 1);
  EXPECT_EQ(f.forms.Field_GetNumFields(), 0);
  EXPECT_EQ(wtest::qpdfCheck(f.bytes()), "");
}

// Field 0 exists but is a text field, so each signature call has to check the type as well as the
// index.
TEST(FormManagerSign, CancelRefusesOtherFields) {
  SignForm f("", {{10, "<</Type/Annot/Subtype/Widget/FT/Tx/T(t)/Rect[0 0 9 9]>>"}});
  EXPECT_EQ(f.forms.Sig_Cancel(0), 0);
  EXPECT_EQ(f.forms.Field_GetNumFields(), 1);
  EXPECT_EQ(f.forms.Sig_SetSignedData(0, (const unsigned char *)"x", 1), 0);
  EXPECT_EQ(f.forms.Sig_GetByteRange(0, nullptr, 0), 0);
}

TEST(FormManagerSign, ReadersOfSignedFields) {
  const std::string w = "/Type/Annot/Subtype/Widget/FT/Sig/Rect[0 0 9 9]";
  SignForm f("", {{10, "<<" + w + "/T(S)/V 11 0 R>>"},
                  {11, "<</Type/Sig/Filter/F1/SubFilter/S1/Cert[(c1)(c2)]/Contents(abc)/ByteRange[0 5 9 2.5]"
                       "/Reason(why)>>"}});
  EXPECT_EQ(f.forms.Field_SigIsSigned(0), 1);
  // The Cert entry is an array here, and its first string is the one returned.
  EXPECT_EQ(owned(f.forms.Field_SigGetCert(0)), "c1");
  EXPECT_EQ(owned(f.forms.Field_SigGetStringValue(0, "Reason")), "why");
  EXPECT_EQ(owned(f.forms.Field_SigGetNameValue(0, "Filter")), "F1");
  unsigned char buf[2];
  // A null buffer asks for the length only. A short buffer gets as many bytes as fit, unlike the
  // byte range below, which is copied whole or not at all.
  EXPECT_EQ(f.forms.Field_SigGetSignedData(0, nullptr, 0), 3);
  EXPECT_EQ(f.forms.Field_SigGetSignedData(0, buf, 2), 2);
  EXPECT_EQ(buf[0], 'a');
  int r[4] = {-1, -1, -1, -1};
  EXPECT_EQ(f.forms.Field_SigGetByteRange(0, r, 1), 2) << "one pair is too few: nothing copied";
  EXPECT_EQ(r[0], -1);
  EXPECT_EQ(f.forms.Field_SigGetByteRange(0, r, 2), 2);
  EXPECT_EQ(r[3], 0) << "a real reads as 0";
  // Index 1 is just past the only field and gives null.
  EXPECT_EQ(f.forms.Field_SigGetFilter(1), nullptr);
}
