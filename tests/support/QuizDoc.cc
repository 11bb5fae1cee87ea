/*
 * Collects field and widget bodies by object number, together with the reference lists that tie
 * them to the form and to the pages. Numbers are handed out from 10 up, clear of the low ones that
 * bytes() fills with the catalog, page tree, pages and shared appearance. bytes() works on a copy
 * and changes nothing here, so more fields can be added after it.
 */
#include "QuizDoc.h"

#include "PdfBuilder.h"

namespace zztest {

namespace {

// The one appearance stream every state shows.
constexpr int quizAppearanceNum = 5;

} // namespace

// For example a(b becomes (a\(b).
std::string pdfLiteral(const std::string &text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// Each call uses up one slot, six to a row, filling downwards from the top. Slot 7 is column 1,
// row 1 and gives "80 320 130 340". Slots 0 to 71 stay on the 400-unit page.
std::string QuizDoc::nextRect() {
  const int col = slot % 6, row = slot / 6;
  ++slot;
  const int x = 20 + 60 * col, y = 370 - 30 * row;
  return std::to_string(x) + " " + std::to_string(y - 20) + " " + std::to_string(x + 50) + " " + std::to_string(y);
}

std::string QuizDoc::appearance(const std::vector<std::string> &states) {
  std::string n = "/AP << /N << /Off " + std::to_string(quizAppearanceNum) + " 0 R";
  for (const std::string &s : states) n += " /" + s + " " + std::to_string(quizAppearanceNum) + " 0 R";
  return n + " >> >>";
}

// The one object is both field and widget, so its number goes into both lists.
int QuizDoc::fieldAt(const std::string &entries, const std::string &rect) {
  const int num = next++;
  objects[num] = "<< /Type /Annot /Subtype /Widget /Rect [" + rect + "] /P 3 0 R " + entries + " >>";
  fields += std::to_string(num) + " 0 R ";
  annots += std::to_string(num) + " 0 R ";
  return num;
}

// A non-empty secondAnnots is what makes bytes() write page 4. The rectangle is fixed, so no slot
// is used and several such fields overlap.
int QuizDoc::fieldOnSecondPage(const std::string &entries) {
  const int num = next++;
  objects[num] = "<< /Type /Annot /Subtype /Widget /Rect [20 350 70 370] /P 4 0 R " + entries + " >>";
  fields += std::to_string(num) + " 0 R ";
  secondAnnots += std::to_string(num) + " 0 R ";
  return num;
}

int QuizDoc::field(const std::string &entries) { return fieldAt(entries, nextRect()); }

int QuizDoc::buttons(const std::string &entries, const std::vector<std::string> &onStates, const std::string &value) {
  // The parent's number is taken first because the kids name it: parent 10 has kids 11, 12 and so
  // on. Its body waits until the kids are known. Only the parent is listed in fields, and only the
  // kids in annots.
  const int parent = next++;
  std::string kids;
  for (const std::string &state : onStates) {
    const int num = next++;
    objects[num] = "<< /Type /Annot /Subtype /Widget /Rect [" + nextRect() + "] /P 3 0 R /Parent " +
                   std::to_string(parent) + " 0 R " + appearance({state}) + " /AS /" +
                   (state == value ? state : std::string("Off")) + " >>";
    kids += std::to_string(num) + " 0 R ";
    annots += std::to_string(num) + " 0 R ";
  }
  objects[parent] =
      "<< " + entries + " /V /" + (value.empty() ? std::string("Off") : value) + " /Kids [" + kids + "] >>";
  fields += std::to_string(parent) + " 0 R ";
  return parent;
}

int QuizDoc::question(const std::string &name, const std::string &key, const std::string &entries) {
  // The key as the widget's export value: its on state names option 0.
  return field("/FT /Btn /T " + pdfLiteral(name) + " /Opt [" + pdfLiteral(key) + "] " + appearance({"0"}) +
               " /AS /Off /V /Off " + entries);
}

int QuizDoc::checkBox(const std::string &name, const std::string &onState, bool on, const std::string &entries) {
  return field("/FT /Btn /T " + pdfLiteral(name) + " " + appearance({onState}) + " /AS /" + (on ? onState : "Off") +
               " /V /" + (on ? onState : "Off") + " " + entries);
}

int QuizDoc::text(const std::string &name, const std::string &value, const std::string &entries) {
  return field("/FT /Tx /T " + pdfLiteral(name) + (value.empty() ? "" : " /V " + pdfLiteral(value)) + " " + entries);
}

std::string QuizDoc::bytes() const {
  // The fixed numbers are filled in last and replace what object() stored under 3 or 5, and under
  // 4 when there is a second page.
  std::map<int, std::string> all = objects;
  all[quizAppearanceNum] =
      PdfBuilder::streamBody("/Type /XObject /Subtype /Form /BBox [0 0 50 20]", "0 g 0 0 5 5 re f");
  all[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + annots + "] >>";
  if (!secondAnnots.empty())
    all[4] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [" + secondAnnots + "] >>";
  return PdfBuilder::documentWith(secondAnnots.empty() ? 1 : 2,
                                  "/AcroForm << /Fields [" + fields + "] /NeedAppearances false >>", all);
}

} // namespace zztest
