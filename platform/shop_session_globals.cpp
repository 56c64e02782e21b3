#include "platform/shop_session_globals.h"

#include <utility>

namespace lark {

SharedText AccessToken;

}  // namespace lark
