// A hidden main window whose product list the publish window writes into, an
// authorised shop, and the publish globals put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "publish/publish_settings.h"
#include "publish/publish_window.h"
#include "publish/publish_worker.h"
#include "runtime/events.h"
#include "runtime/forms_testing.h"
#include "runtime/hooks.h"
#include "runtime/recorddb.h"
#include "store/app_flags.h"
#include "store/main_list.h"
#include "tests/publish/publish_queue_products.h"
#include "tests/support/pump_until.h"

namespace publishtest {

class PublishWindowFixture : public ::testing::Test {
  // Run without the shell, which installs these.
  const rt::testing::QuietHooks quiet_{"set_publish_settings_filler", "set_publish_window_hooks"};

 protected:
  void SetUp() override {
    rt::testing::reset();
    rt::Window::Options options;
    options.visible = false;
    main_ = rt::Window::load("main_window", {}, options);
    lark::set_main_list_window(main_);
    main_list_ = main_.list_view(lark::kMainListUnit);
    lark::local_store().make_working_folders();
    lark::ShopAuthorisedFlag = 1;
  }
  void TearDown() override {
    if (rt::Window w = lark::publish_window(); w.loaded()) w.destroy();
    lark::wait_publishing();
    main_.destroy();
    lark::set_main_list_window({});
    lark::ShopAuthorisedFlag = 0;
    lark::PublishAfterMoveFlag = 0;
    lark::PublishStopFlag = 0;
    rt::recorddb_release_all();
  }

  static lark::TextArray items(const std::vector<StoredProduct>& products) {
    lark::TextArray queue;
    for (const StoredProduct& p : products) queue.push_back(p.item);
    return queue;
  }
  static lark::TextArray fields(const std::string& key) {
    return lark::read_product(lark::local_store(), key).values;
  }

  // Shows the window with the queue and clicks 开始发布.
  static rt::Window start(const lark::TextArray& queue) {
    rt::Window window = lark::show_publish_window(queue);
    rt::testing::click(window.button(lark::kStartPublishButton));
    return window;
  }
  // Waits for the run to end.
  static void finish() {
    EXPECT_TRUE(
        testsupport::pump_until([] { return lark::PublishingFlag.load() == 0; }, std::chrono::seconds(60)));
    lark::wait_publishing();
    // The worker's last writes to the window were queued before it ended.
    rt::process_events();
  }

  rt::Window main_;
  rt::ListView main_list_;
};

}  // namespace publishtest
