/*
 * Shows progress on a window's taskbar button through ITaskbarList3. When that object cannot be
 * created or initialised, list_ stays empty and both setters return false without doing anything
 * else.
 */
#include "win32window/TaskbarProgress.h"

#include <shobjidl.h>

#include <algorithm>

namespace win32window {

int TaskbarFlag(engine::TaskbarState state) {
  switch (state) {
    case engine::TaskbarState::Normal:
      return TBPF_NORMAL;
    case engine::TaskbarState::NoProgress:
      break;
  }
  return TBPF_NOPROGRESS;
}

TaskbarProgress::TaskbarProgress(HWND window) : window_(window) {
  if (FAILED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                list_.Out())) ||
      FAILED(list_->HrInit()))
    list_.Reset();
}

TaskbarProgress::~TaskbarProgress() = default;

bool TaskbarProgress::SetProgressState(State state) {
  return list_ &&
         SUCCEEDED(list_->SetProgressState(window_, static_cast<TBPFLAG>(TaskbarFlag(state))));
}

bool TaskbarProgress::SetProgressValue(int64_t completed, int64_t total) {
  if (!list_) return false;
  // Negatives are raised to 0 before the cast, which would turn -1 into a huge number. Completed
  // is then capped at the total: 150 of 100 is sent as 100 of 100.
  const auto all = static_cast<ULONGLONG>(std::max<int64_t>(total, 0));
  const auto done = std::min(static_cast<ULONGLONG>(std::max<int64_t>(completed, 0)), all);
  return SUCCEEDED(list_->SetProgressValue(window_, done, all));
}

}  // namespace win32window
