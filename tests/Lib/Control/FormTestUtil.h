// Helpers of the form and quiz behaviour tests: a document of fields built
// by QuizDoc, opened as the player opens it, its page's annotation views
// assembled with the real form and quiz decorators on a page-sized view in
// a headless window, and the field values read back from a saved copy.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Control/Decorator/LMFormDecorator.h"
#include "Lib/Control/Decorator/LMQuizDecorator.h"
#include "Lib/Control/LMControl.h"
#include "Lib/Model/Annotation/LMAnnotation.h"
#include "Lib/Model/Config/LMPageConfig.h"
#include "Lib/Model/Document/LMZPDFDocument.h"
#include "Lib/Model/Form/LMForm.h"
#include "Lib/Model/Page/LMPage.h"
#include "Lib/Model/Quiz/LMQuizDrawingInfo.h"
#include "Lib/Model/Quiz/LMQuizGroup.h"
#include "Lib/Model/Quiz/LMQuizItem.h"
#include "Lib/View/LMAnnotationView.h"
#include "PlatformFixture.h"
#include "Porter/Shimkit/UIView.h"
#include "QuizDoc.h"
#include "TempDir.h"
#include "facade/DiDAZZezevo_lib.h"
#include "platform/base/MainLoop.h"
#include "platform/view/Window.h"

namespace zzform {

struct OpenForm {
  explicit OpenForm(const zztest::QuizDoc &quiz, double zoom = 1.0, bool checkOnClick = false) {
    disposeGlobalParams();
    lmcontrol::registerAnnotationViews();
    config = std::make_shared<LMPageConfig>();
    config->setCheckOnClick(checkOnClick);
    doc = std::make_shared<LMZPDFDocument>();
    doc->setPageConfig(config);
    path = temp.write("form.pdf", quiz.bytes());
    doc->open(path, "");
    EXPECT_TRUE(doc->isOpened());
    doc->setSourceZoom(zoom);
    doc->getForms();
    window = plat::Window::create({400, 400});
    window->makeKeyAndOrderFront();
    pageView = UIView::create({0, 0, 400, 400});
    window->contentView()->addSubview(pageView);
    page = doc->page(1);
    for (const auto &a : page ? page->getAnnotations() : std::vector<std::shared_ptr<LMAnnotation>>{}) {
      auto v = LMAnnotationView::create(a, nullptr);
      pageView->addSubview(v);
      views.push_back(v);
    }
  }
  ~OpenForm() {
    for (const auto &v : views) v->close();
    views.clear();
    doc->close();
    lmdecorators::clear();
    LMAnnotationView::setMaker({});
    disposeGlobalParams();
  }

  // The views of the field's widgets, in page order.
  std::vector<std::shared_ptr<LMAnnotationView>> viewsOf(const std::string &title) const {
    std::vector<std::shared_ptr<LMAnnotationView>> out;
    for (const auto &v : views) {
      std::shared_ptr<LMForm> f = v->annotation() ? v->annotation()->form() : nullptr;
      if (f && f->title() == title) out.push_back(v);
    }
    return out;
  }
  std::shared_ptr<LMAnnotationView> viewOf(const std::string &title) const {
    auto list = viewsOf(title);
    return list.empty() ? nullptr : list.front();
  }
  std::shared_ptr<LMForm> field(const std::string &title) const {
    for (const auto &f : doc->getForms())
      if (f->title() == title) return f;
    return nullptr;
  }
  std::shared_ptr<LMFormDecorator> formOf(const std::string &title) const {
    auto v = viewOf(title);
    return v ? std::dynamic_pointer_cast<LMFormDecorator>(v->formDecorator()) : nullptr;
  }
  std::shared_ptr<LMQuizDecorator> quizOf(const std::string &title) const {
    auto v = viewOf(title);
    return v ? std::dynamic_pointer_cast<LMQuizDecorator>(v->formDecorator()) : nullptr;
  }
  // A tap on the widget as the view hands it to its form behaviour.
  void tap(const std::shared_ptr<LMAnnotationView> &v) const {
    ASSERT_TRUE(v && v->formDecorator());
    v->formDecorator()->operationWithTouchPoint({});
  }
  void tap(const std::string &title) const { tap(viewOf(title)); }
  void run(double seconds = 0.01) const { plat::MainLoop::main().runFor(seconds); }

  // Saves a copy and answers each named field's value as the copy reads.
  std::vector<std::string> savedValues(const std::vector<std::string> &titles) {
    const std::string out = temp.path("saved-" + std::to_string(++saves) + ".pdf");
    std::vector<std::string> values;
    const bool modified = doc->modify();
    if (modified && !doc->save(out).value_or(false)) {
      ADD_FAILURE() << "not saved";
      return values;
    }
    auto again = std::make_shared<LMZPDFDocument>();
    again->setPageConfig(std::make_shared<LMPageConfig>());
    again->open(modified ? out : path, "");
    for (const std::string &t : titles) {
      std::string v = "(none)";
      for (const auto &f : again->getForms())
        if (f->title() == t) v = f->value();
      values.push_back(v);
    }
    again->close();
    return values;
  }

  zztest::PlatformFixture platform;
  zztest::TempDir temp;
  std::string path;
  std::shared_ptr<LMPageConfig> config;
  std::shared_ptr<LMZPDFDocument> doc;
  std::shared_ptr<plat::Window> window;
  std::shared_ptr<UIView> pageView;
  std::shared_ptr<LMPage> page;
  std::vector<std::shared_ptr<LMAnnotationView>> views;
  int saves = 0;
};

} // namespace zzform
