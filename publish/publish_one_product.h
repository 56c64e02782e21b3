// Publishing one product: the checks, the pictures, the goods request, the
// SKU list with its spec ids, sending it and telling the platform where the
// goods came from. Runs on the publish worker; never touches a window.
#pragma once

#include "foundation/text_helpers.h"
#include "publish/publish_checks.h"
#include "publish/publish_job.h"

namespace lark {

// `fields` holds the record's fields in order (element 0 is field 1); steps
// may fill in values the record lacked. The snapshot is taken before the
// product starts, so a box changed mid-run counts from the next product.
PublishOutcome publish_one_product(TextArray& fields, const PublishSnapshot& snapshot, const PublishJob& job);

}  // namespace lark
