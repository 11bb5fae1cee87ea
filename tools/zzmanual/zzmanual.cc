// zzmanual COMMANDS.md OUT.pdf: the reader's manual, made at build time by
// the engine's own writer from the "Reader keys and commands" section of
// the commands reference: a heading, then each paragraph and list item as
// a text box of its own, set from the top of A4 pages down, a page added
// whenever the next one would not fit. Markdown marks (backticks, stars)
// are dropped; the text is the section's words as they are.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "facade/DiDAZZezevo_lib.h"
#include "pdf/config/EngineConfig.h"
#include "text/WideString.h"

namespace {

const char *const sectionTitle = "## Reader keys and commands";
constexpr double pageWidth = 595, pageHeight = 842, margin = 56;
constexpr double textSize = 10.5, headingSize = 16, gap = 6;

// A one-page A4 document the writer starts from (its page is the first of
// the manual).
std::string seedDocument() {
  std::string t = "%PDF-1.4\n";
  std::vector<std::size_t> at;
  auto object = [&](const std::string &body) {
    at.push_back(t.size());
    t += std::to_string(at.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << >> >>");
  object("<< /Title (diDAZ Zezevo Manual) /Producer (zzmanual) >>");
  const std::size_t xref = t.size();
  t += "xref\n0 " + std::to_string(at.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t offset : at) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    t += line;
  }
  t += "trailer\n<< /Size " + std::to_string(at.size() + 1) + " /Root 1 0 R /Info 4 0 R >>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return t;
}

// The section's blocks: paragraphs and list items joined into one line
// each, marks dropped; the first is the heading.
std::vector<std::string> sectionBlocks(std::istream &in) {
  std::vector<std::string> blocks;
  std::string line, block;
  bool inside = false;
  auto flush = [&] {
    if (!block.empty()) blocks.push_back(block);
    block.clear();
  };
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      if (inside) break;
      inside = line == sectionTitle;
      if (inside) blocks.push_back(line.substr(3));
      continue;
    }
    if (!inside) continue;
    std::string clean;
    for (char c : line)
      if (c != '`' && c != '*') clean += c;
    if (clean.find_first_not_of(' ') == std::string::npos) {
      flush();
      continue;
    }
    if (clean.rfind("- ", 0) == 0) {
      flush();
      clean = "\xe2\x80\xa2 " + clean.substr(2); // a bullet
    }
    const std::size_t first = clean.find_first_not_of(' ');
    block += (block.empty() ? "" : " ") + clean.substr(first);
  }
  flush();
  return blocks;
}

int fail(const std::string &what) {
  std::fprintf(stderr, "zzmanual: %s\n", what.c_str());
  return 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zzmanual COMMANDS.md OUT.pdf\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) return fail(std::string(argv[1]) + ": cannot be read");
  const std::vector<std::string> blocks = sectionBlocks(in);
  if (blocks.size() < 2) return fail(std::string(argv[1]) + ": no \"" + (sectionTitle + 3) + "\" section with text");
  const std::string out = argv[2];
  const std::string seed = out + ".seed";
  {
    std::ofstream file(seed, std::ios::binary | std::ios::trunc);
    file << seedDocument();
    if (!file) return fail(seed + ": cannot be written");
  }
  initEngineGlobalParams();
  int status = 0;
  {
    DiDAZZezevo_lib lib(nullptr, nullptr, nullptr);
    if (!lib.Open(seed.c_str(), "", "", nullptr, nullptr, 24, true, 0, 0)) {
      status = fail(seed + ": the writer cannot open its start");
    } else {
      int page = 1;
      double top = pageHeight - margin;
      for (std::size_t i = 0; i < blocks.size() && !status; ++i) {
        const double size = i == 0 ? headingSize : textSize;
        std::unique_ptr<wchar_t[]> wide(UTF8StrToWStr(blocks[i].c_str()));
        const int form = wide ? lib.CreateTextBoxXForm(wide.get(), 0, 0, 0, pageWidth - 2 * margin,
                                                       pageHeight - 2 * margin, "Helvetica", size, 0, 1)
                              : 0;
        double w = 0, h = 0;
        if (!form || !lib.XForm_GetSize(form, &w, &h)) {
          status = fail("a text box cannot be made of \"" + blocks[i].substr(0, 40) + "\"");
          break;
        }
        if (top - h < margin && top < pageHeight - margin) {
          if (lib.InsertEmptyPage(page, nullptr, 1) <= 0) {
            status = fail("a page cannot be added");
            break;
          }
          ++page;
          top = pageHeight - margin;
        }
        if (lib.AppendXForm(form, page, margin, top - h, margin + w, top, nullptr, 0) != 1) {
          status = fail("a text box cannot be placed on page " + std::to_string(page));
          break;
        }
        top -= h + (i == 0 ? 2 * gap : gap);
      }
      if (!status && !lib.SaveAs(out.c_str(), 0, nullptr)) status = fail(out + ": cannot be written");
    }
  }
  std::remove(seed.c_str());
  freeEngineGlobalParams();
  return status;
}
