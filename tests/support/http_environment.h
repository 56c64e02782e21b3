// Test programs, and helper programs that tests start, take the HTTP host map
// and the extra trusted CA from their environment, so a child process reaches
// the same loopback fakes as the test that started it. Only test programs
// call this; the shipped programs carry no trace of these variables. It also
// clears the proxy variables, so no test goes through the machine's proxy.
#pragma once

namespace testsupport {

inline constexpr const char* kHttpConnectToVariable = "LARKSPAN_HTTP_CONNECT_TO";  // "H:P:CH:CP,…"
inline constexpr const char* kHttpCaFileVariable = "LARKSPAN_HTTP_CA_FILE";

void http_settings_from_environment();

}  // namespace testsupport
