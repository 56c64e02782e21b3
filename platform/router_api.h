// Signed calls of the shop platform's open API through its router: the
// common parameters, the MD5 signature framed by the application secret, the
// request, and the resend while the platform says calls come too often.
//
// Both calls return the platform's answer as program text, or "" when no
// answer came or the application's client id and secret are not configured
// (then nothing is sent). The resend goes on every 0.5 s for as long as the
// platform asks and ends early when the calling job's stop flag is set
// (JobStopScope); the last answer is returned then.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text_helpers.h"

namespace lark {

// Form-encoded call. `extra` holds "&"-joined key=value pairs (possibly
// empty); with `encoded` its values are percent-encoded UTF-8, decoded for
// signing and sent as given.
std::string call_open_api(std::string_view method, std::string_view extra, bool encoded = false);

// JSON call. `members` is the inside of a JSON object (members without the
// braces, possibly empty), sent unchanged; with `decode` its values' escapes
// are resolved for signing.
std::string call_router_api_signed(std::string_view method, std::string_view members, bool decode = false);

// Sorts the key=value pairs in place as whole texts in byte order (so "a1=x"
// comes before "a=y") and joins them with the first "=" of each removed.
std::string sort_and_join_pairs(TextArray& pairs);

// Splits a JSON object into its top-level members: `pairs` gets
// "<key>={brdm<n>brdm}" for member n (1-based), `values` the value to sign in
// its place. Returns the members as "&"-joined key=value text. An object
// without members leaves both arrays as they were and returns "".
std::string split_json_members(std::string_view object_text, TextArray& pairs, TextArray& values,
                               bool decode);

// The signature: upper-case MD5 hex of the UTF-8 form of secret + text + secret.
std::string router_signature(std::string_view signing_text, std::string_view secret);

}  // namespace lark
