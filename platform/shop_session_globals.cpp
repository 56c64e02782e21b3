/*
 * Defines the shared session text globals declared in the header, and reads the access token from
 * the current shop record on each call.
 */
#include "platform/shop_session_globals.h"

#include <utility>

#include "store/shop_store.h"

namespace lark {

std::string current_access_token() { return current_shop().token; }

SharedText TokenOwnerId;
SharedText TokenOwnerName;
SharedText SessionCheckedAt;
SharedText OAuthCode;
SharedText CategoryShopId;
SharedText WorkingShopId;
SharedText BackOfficeUserId;
SharedText CaptchaToken;

}  // namespace lark
