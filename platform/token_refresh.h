// Router calls answered "token expired": the session refreshes the token and
// the call goes out once more, newly signed with the new token.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/platform_answers.h"

namespace lark {

// The platform's error codes for an access token that has run out.
bool is_expired_token_answer(std::string_view answer);

// Calls `send` with the current access token. When the answer says the token
// has expired and the refresh token has more than ten minutes left, the
// token is refreshed (sharing a refresh already running) and `send` runs once
// more with the new token; the second answer is returned as it is.
CallAnswer send_with_token_refresh(const std::function<CallAnswer(const std::string& token)>& send);

}  // namespace lark
