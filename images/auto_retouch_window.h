// The auto-retouch window: a batch of the seller's own pictures turned into
// JPEG files of one marketplace kind (main, SKU, carousel or detail image) in
// a chosen folder. It never touches products or the main window's list.
#pragma once

#include <string>
#include <vector>

#include "images/upload_resize.h"
#include "runtime/forms.h"

namespace lark {

// The kind the radio boxes ask for, tested in the window's order; a detail
// picture when none is ticked.
struct RetouchKind {
  std::string name;  // in the output file name
  UploadBox box;
};
RetouchKind retouch_kind(const rt::Window& window);

// Opens the window, or brings the one that is open back to the front.
rt::Window open_auto_retouch_window();
rt::Window auto_retouch_window();

// 批量导入图片: empties the grid (stopping its loader first) and imports on a job.
void import_retouch_images(const rt::Window& window);
void choose_retouch_save_folder(const rt::Window& window);
// 批量处理图片: the ticked pictures on a job, each written whole or not at all.
void batch_retouch_images(const rt::Window& window);
// The batch job while it runs, for waiting on it.
rt::Job* retouch_batch_job();

const std::vector<rt::UnitSpec>& auto_retouch_window_units();

}  // namespace lark
