// One goods item of the current shop put on sale, taken off sale or deleted.
// Listing and unlisting are router calls; deletion is a back-office request
// with the shop's back-office cookie. Callers run it on a job: its stop ends
// the router's resends and the back-office transfer.
#pragma once

#include <string>

#include "publish/back_office_requests.h"

namespace lark {

// `mode`: "1" on sale, "2" off sale, "3" delete. Returns "1000000" on
// success, otherwise the platform's error code as text ("0" when nothing was
// sent, no answer came or it could not be read) with the reason in `message`.
// A listing or unlisting that succeeded leaves `message` as it was.
std::string set_goods_sale_status_or_delete(const std::string& goods_id, const std::string& mode,
                                            std::string& message);

}  // namespace lark
