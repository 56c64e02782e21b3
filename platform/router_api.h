// Signed calls of the shop platform's open API through its router: the
// common parameters, the MD5 signature framed by the application secret, the
// request, and the resend while the platform says calls come too often.
//
// One signing rule holds for both kinds of call: the signature covers every
// value as the platform reads it back. Form values cross the wire
// percent-encoded exactly once; JSON values are escaped once by whoever wrote
// the members and are signed as parsed. Cleaning a value's content is the
// caller's business.
//
// Both calls return the platform's answer as program text, or "" when no
// answer came, with the result of the request that brought it. Without the
// application's client id and secret nothing is sent: the answer's
// unsent_why is kNoCredentialsText.
// The resend goes on every 0.5 s for as long as the platform asks: inside a
// job until the job is stopped (JobStopScope), outside one for at most 30 s;
// the last answer is returned then.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"
#include "platform/platform_answers.h"

namespace lark {

inline constexpr std::string_view kNoCredentialsText =
    "未配置开放平台应用ID和密钥（店铺管理 → 开放平台设置），请求未发出";

// What the seller reads of a load of `what` that did not come for `failure`
// (answer_failure()): the cause and 请重试, but for a load never sent for
// want of the credentials the setting to fill in, as asking again sends
// nothing either.
std::string load_failure_text(std::string_view what, std::string_view failure);

// Form-encoded call. `extra` holds "&"-joined key=value pairs (possibly
// empty). With `encoded` its values are percent-encoded UTF-8, sent as given
// and signed decoded ("+" read as a blank); without, they are program text
// that the call encodes. A value can therefore never hold a raw "&".
CallAnswer call_open_api(std::string_view method, std::string_view extra, bool encoded = false);

// JSON call. `members` is the inside of a JSON object (members without the
// braces, possibly empty), written by the JSON building functions and sent
// unchanged; string values are signed as parsed, others as their JSON text.
// The last argument is kept for callers and changes nothing.
CallAnswer call_router_api_signed(std::string_view method, std::string_view members, bool decode = false);

// Sorts the key=value pairs in place as whole texts in byte order (so "a1=x"
// comes before "a=y") and joins them with the first "=" of each removed.
std::string sort_and_join_pairs(TextArray& pairs);

// Splits a JSON object into its top-level members: `pairs` gets
// "<key>={brdm<n>brdm}" for member n (1-based), `values` the value to sign in
// its place (a string's content, else the value's JSON text). Returns the
// members as "&"-joined key=value text. An object without members leaves
// both arrays as they were and returns "".
std::string split_json_members(std::string_view object_text, TextArray& pairs, TextArray& values);

// The signature: upper-case MD5 hex of the UTF-8 form of secret + text + secret.
std::string router_signature(std::string_view signing_text, std::string_view secret);

// How long a call made outside any job keeps resending (tests shorten it).
void set_router_busy_give_up_ms(int ms);
// How long a call waits for an answer that does not come, in whole seconds;
// 0 (the default) keeps the request routine's 15 s. Tests shorten it.
void set_router_receive_limit_seconds(int seconds);

}  // namespace lark
