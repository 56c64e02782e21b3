// The shop session's program-wide state. The token fields themselves live
// once, in CurrentShop (store/shop_store.h).
#pragma once

#include <atomic>
#include <string>

#include "runtime/guarded.h"
#include "runtime/jobs.h"

namespace lark {

// A text that one thread replaces while others read it: every reader gets a
// whole value, never a half-written one.
using SharedText = rt::Guarded<std::string>;

// The current shop's access token, read once per router call.
std::string current_access_token();

// "owner_id" and "owner_name" of the last usable token answer.
extern SharedText TokenOwnerId;
extern SharedText TokenOwnerName;
// Unix seconds of the last session check (the session tick adds 60 a minute).
extern SharedText SessionCheckedAt;
// The authorisation code captured by the platform-login window; a secret.
extern SharedText OAuthCode;
// The shop whose categories the category box holds; emptied on a shop switch.
extern SharedText CategoryShopId;
// The shop id the category file, the session check and the goods jobs use.
extern SharedText WorkingShopId;
// "id" of the last back-office session answer ("" when it had none).
extern SharedText BackOfficeUserId;
// The captcha token a back-office form login sends; set by whoever fetched the captcha.
extern SharedText CaptchaToken;

// Result of the last back-office session check.
inline std::atomic<int> BackOfficeSessionOk{0};
// 1 after the session asked the seller to authorise again, 0 after a valid back-office session.
inline std::atomic<int> ReloginRequested{0};
// 1 while a category walk or download runs.
inline std::atomic<int> CategoryJobRunning{0};
// Running number of the last category line the walk wrote.
inline std::atomic<int> CategoryCount{0};
// 1 when the category box holds a list, 0 when the shop is not authorised.
inline std::atomic<int> CategoriesLoadedFlag{0};

// The job stop state lives with the jobs (runtime/jobs.h); these names keep
// the router's callers and tests reading as they did.
using rt::job_stop_requested;
using rt::JobStopScope;

}  // namespace lark
