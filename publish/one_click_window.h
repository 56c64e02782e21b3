// The one-click window ("一键搞定"): whole-shop jobs over the back office's
// lists, one log line per goods item or commit. One window, one job at a
// time: the jobs share one stop flag.
#pragma once

#include <atomic>
#include <functional>
#include <vector>

#include "runtime/forms.h"

namespace lark {

// Goods jobs: "is_onsale" and "sold_out" of the goods list; draft jobs: the
// commit list's check status in OneClickIsOnsale.
inline std::atomic<int> OneClickIsOnsale{0};
inline std::atomic<int> OneClickSoldOut{0};
// Set by the stop button (and by closing): the job ends after the operation in hand.
inline std::atomic<int> OneClickStopFlag{0};

// How the window asks for the platform login (mode 3: shop authorisation);
// shell installs it. Runs on the window thread.
void set_one_click_login_opener(std::function<void(int mode)> opener);

// Opens the window owned by `main_window`, or brings the open one to the front.
rt::Window open_one_click_window(const rt::Window& main_window);
rt::Window one_click_window();

// Action 1 list, 2 unlist, 3 delete every goods item of the chosen list.
// Run on the window's job, which enables the buttons again when it ends.
void run_one_click_goods_job(int action);
// Action 0 delete, 1 submit every commit of the chosen check status.
void run_one_click_draft_job(int action);
void set_one_click_buttons_disabled(bool disabled);

const std::vector<rt::UnitSpec>& one_click_window_units();

}  // namespace lark
