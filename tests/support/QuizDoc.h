// One-page documents (400 x 400) of form and quiz fields, for the tests of
// the form and quiz behaviours: each field is added with its widgets (a
// field merged with its one widget, or a button group whose widgets are
// its kids, each with its on state) and laid out in rows of 50 x 20
// widgets. Quiz names follow the quiz naming ("ZAZIZEZEZ_G.P1.Q").
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zztest {

class QuizDoc {
public:
  // A field merged with its widget; entries without "<<" ">>". Returns the
  // object number (the widget's and the field's).
  int field(const std::string &entries);
  // A field at a rectangle of its own ("x1 y1 x2 y2").
  int fieldAt(const std::string &entries, const std::string &rect);
  // A field merged with its widget on a second page, which the document
  // then has.
  int fieldOnSecondPage(const std::string &entries);
  // A button field (check box or radio group, by the flags in entries)
  // whose widgets are kids, one per on state, each showing its state; the
  // widget of the field's value is on. Returns the field's number; the
  // widgets follow it.
  int buttons(const std::string &entries, const std::vector<std::string> &onStates, const std::string &value = "");
  // A question whose answer key is key (the export value of its widget)
  // with more entries ("/ZAZIZEZEZ_TYPE /Check").
  int question(const std::string &name, const std::string &key, const std::string &entries = "");
  // A check box field merged with its widget, on state onState, on when on.
  int checkBox(const std::string &name, const std::string &onState, bool on, const std::string &entries = "");
  // A text field merged with its widget.
  int text(const std::string &name, const std::string &value = "", const std::string &entries = "");
  // Objects added as they are (a link's action, say).
  void object(int num, const std::string &body) { objects[num] = body; }
  int nextNum() const { return next; }
  std::string bytes() const;

private:
  std::string nextRect();
  std::string appearance(const std::vector<std::string> &states);

  std::map<int, std::string> objects;
  std::string fields, annots, secondAnnots;
  int next = 10;
  int slot = 0;
};

// Escapes a PDF literal string's parentheses and backslashes.
std::string pdfLiteral(const std::string &text);

} // namespace zztest
