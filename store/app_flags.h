// Program-wide states that several windows read and one owner writes: the
// shop session, the collect window and the data jobs of the main list. They
// live this low so that the editor, the collect window and the publish window
// can read them without including one another.
#pragma once

#include <atomic>

namespace lark {

// 1 while the current shop holds a valid token (written by the shop session).
inline std::atomic<int> ShopAuthorisedFlag{0};
// 1 while the collect window's worker runs.
inline std::atomic<int> CollectingFlag{0};
// 1 when a one-click move asked the publish window to start on its own.
inline std::atomic<int> PublishAfterMoveFlag{0};
// 1 while an export, a link export or an import works through its products.
inline std::atomic<int> DataJobRunning{0};
// Set by the main window's close query: the running data job stops after its
// current product, and the program then ends when ExitAfterStop is 1.
inline std::atomic<int> DataJobStopRequested{0};
inline std::atomic<int> ExitAfterStop{0};

}  // namespace lark
