/*
 * Makes the twelve-page document that the panel tests share, in two stages. The PDF is first put
 * together as text and written to the path. It is then opened in a session, where the player sets
 * two bookmarks and saves over the same file, so they are stored just as the application stores
 * them. The session's clock moves on by 1.5 s on the way, and the window is closed again before a
 * successful return.
 */
#include "PanelFixture.h"

#include <fstream>
#include <map>
#include <memory>

#include "Lib/Model/Bookmark/LMBookmark.h"
#include "Lib/lumPDFPlayer.h"
#include "PdfBuilder.h"
#include "app/shell/AppSession.h"
#include "app/shell/DIDAZDocument.h"
#include "app/shell/WindowController.h"

namespace apptest {

// The map holds objects by number. Pages 3, 6, 9 and 10 are given here as objects 5, 8, 11 and 12
// because they carry annotations. The outline's destinations count the same way: 3 0 R is page 1,
// 14 0 R is page 12 and 7 0 R is page 5.
std::string panelDocumentBytes() {
  std::map<int, std::string> o;
  // Page n is object n + 2.
  auto page = [](const std::string &annots) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  };
  o[5] = page("30 0 R 31 0 R");
  o[8] = page("32 0 R");
  o[11] = page("33 0 R");
  o[12] = page("34 0 R");
  const std::string quad = "/Rect [100 600 300 620] /QuadPoints [100 620 300 620 100 600 300 600]";
  o[30] = "<< /Type /Annot /Subtype /Highlight " + quad + " /T (Ann) /M (D:20240102030405Z) >>";
  o[31] = "<< /Type /Annot /Subtype /Underline " + quad + " /T (Bob) /M (D:20240102030405Z) >>";
  o[32] = "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [100 600 300 620] >>";
  o[33] = "<< /Type /Annot /Subtype /Link /Rect [100 600 300 620] /Dest [3 0 R /Fit] >>";
  o[34] = "<< /Type /Annot /Subtype /Highlight " + quad + " /T (Cy) /M (D:20240102030405Z) >>";
  o[20] = "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>";
  o[21] = "<< /Title (Intro) /Parent 20 0 R /Next 22 0 R /First 23 0 R /Last 24 0 R /Count 2 /Dest [3 0 R /Fit] >>";
  o[22] = "<< /Title (Web) /Parent 20 0 R /Prev 21 0 R /A << /S /URI /URI (https://example.com/) >> >>";
  o[23] = "<< /Title (Part) /Parent 21 0 R /Next 24 0 R /First 25 0 R /Last 25 0 R /Count 1 /Dest [14 0 R /Fit] >>";
  o[24] = "<< /Title (Nowhere) /Parent 21 0 R /Prev 23 0 R >>";
  o[25] = "<< /Title (Deep) /Parent 23 0 R /Dest [7 0 R /Fit] >>";
  return zztest::PdfBuilder::documentWith(12, "/Outlines 20 0 R", o);
}

bool writePanelDocument(const std::string &path, AppSession *given) {
  {
    // The inner block closes the stream, which writes out what it still buffers, before the
    // session opens the file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << panelDocumentBytes();
    if (!out) return false;
  }
  // Created only if the caller gave no session, and kept until the function returns because the
  // window and player belong to it.
  std::unique_ptr<AppSession> own = given ? nullptr : std::make_unique<AppSession>();
  AppSession &session = given ? *given : *own;
  const std::size_t before = session.windows().size();
  session.open({path});
  session.wait(1);
  std::vector<std::shared_ptr<WindowController>> windows = session.windows();
  if (windows.size() != before + 1) return false;
  std::shared_ptr<WindowController> window = windows.back();
  std::shared_ptr<lumPDFPlayer> player = window->pdfDoc() ? window->pdfDoc()->player() : nullptr;
  if (!player || player->pageCount() != 12) return false;
  const struct {
    int page;
    const char *memo;
    plat::Color color;
  } marks[] = {{2, "Start here", plat::Color::rgb(1, 0, 0)}, {9, "Check the figures", plat::Color::rgb(0, 0, 1)}};
  for (const auto &m : marks) {
    auto b = std::make_shared<LMBookmark>();
    b->setPageNo(m.page);
    b->setMemo(std::string(m.memo));
    b->setColor(m.color);
    player->setBookmark(b, m.page);
  }
  const bool saved = player->save(path);
  window->performCloseWindow();
  session.wait(0.5);
  return saved;
}

} // namespace apptest
