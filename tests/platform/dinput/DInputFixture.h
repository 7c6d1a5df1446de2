#pragma once
// A DirectInput object and a hidden window whose focus the test sets with events.

#include <gtest/gtest.h>

#include "platform/dinput/DirectInput.h"
#include "platform/win32/MenuBar.h"
#include "platform/win32/Window.h"
#include "tests/testkit/InputFeed.h"

class DInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(dinput::DirectInput8Create(nullptr, dinput::DIRECTINPUT_VERSION, &di_), dinput::DI_OK);
    window_ = testkit::MakeInputWindow();
    ASSERT_NE(window_, nullptr) << win32::LastVideoError();
    testkit::ClearInputQueues();
  }
  void TearDown() override {
    testkit::PushFocus(window_, false);
    testkit::ClearInputQueues();
    win32::DestroyWindow(window_);
  }

  /// Gives the window a menu bar of one pop-up ("File" with "Quit").
  void AttachMenuBar() {
    win32::MenuItem file;
    file.text = "File";
    file.children.resize(1);
    file.children[0].text = "Quit";
    file.children[0].id = 1;
    win32::SetMenu(window_, {file});
  }

  std::shared_ptr<dinput::DirectInput8> di_;
  win32::HWND window_ = nullptr;
};
