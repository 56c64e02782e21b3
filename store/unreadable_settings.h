// Settings out of reach are not settings missing. The keys of the product
// files and of the shop store are settings (or are found through one): read
// from a settings file that exists but cannot be read, they would be the
// built-in defaults, and a healthy file would pass for damaged or lost.
#pragma once

#include <string>

// with_unreadable_settings_advice is the settings module's, for every program.
#include "foundation/service_settings.h"

namespace lark {

// Why the settings file cannot be read ("设置文件无法读取：<path>（…）"), empty
// when it reads or is simply missing. While it cannot be read, a store whose
// key depends on it opens, creates and writes nothing.
std::string unreadable_settings();

// Tells the seller `why` (when not empty), with that advice, unless it was
// told already this run.
void tell_unreadable_settings(const std::string& why);

// Tells the seller, once a run, of sections and keys the settings file gives
// twice: only the first counts, and a key set in the second is not used.
void tell_repeated_settings();

}  // namespace lark
