// The headless application for one test: a platform, the headless backing as
// the application's peer, and a document kind whose one window shows its
// URL. Everything shared is reset when the fixture goes.
#pragma once

#include <gtest/gtest.h>

#include "PlatformFixture.h"
#include "platform/app/Application.h"
#include "platform/app/Document.h"
#include "platform/app/DocumentController.h"
#include "platform/app/HeadlessApplicationPeer.h"
#include "platform/view/Window.h"
#include "platform/view/WindowController.h"

namespace zztest {

class OneWindowDocument : public plat::Document {
public:
  void makeWindowControllers() override {
    auto controller = std::make_shared<plat::WindowController>();
    controller->setWindow(plat::Window::create({200, 100}));
    controller->window()->setTitle(displayName());
    addWindowController(controller);
  }
  std::shared_ptr<plat::Window> window() const { return windowControllers().at(0)->window(); }
};

class AppTest : public ::testing::Test {
protected:
  AppTest() {
    plat::Application::shared().setPeer(&peer);
    plat::DocumentController::shared().setDocumentFactory(
        [](const std::string &) { return std::make_shared<OneWindowDocument>(); });
  }
  ~AppTest() override {
    plat::Application::shared().reset();
    plat::DocumentController::shared().reset();
  }
  plat::Application &app() { return plat::Application::shared(); }
  plat::DocumentController &documents() { return plat::DocumentController::shared(); }

  PlatformFixture platform;
  plat::HeadlessApplicationPeer peer;
};

} // namespace zztest
