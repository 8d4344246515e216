#include "win32window/Com.h"

#define WIN32_LEAN_AND_MEAN
#include <objbase.h>
#include <ole2.h>
#include <windows.h>

namespace win32window {

ComScope::ComScope() {
  // S_FALSE (already initialised the same way) must be balanced too; a thread in the other
  // apartment model (RPC_E_CHANGED_MODE) keeps its own.
  initialised_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ComScope::~ComScope() {
  if (initialised_) ::CoUninitialize();
}

OleScope::OleScope() {
  // As with COM, S_FALSE (OLE already initialised on this thread) is balanced too.
  initialised_ = SUCCEEDED(::OleInitialize(nullptr));
}

OleScope::~OleScope() {
  if (initialised_) ::OleUninitialize();
}

}  // namespace win32window
