#include "base/thread_name.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ivz {
namespace {

thread_local std::string t_name;

#ifdef _WIN32
// Static initialisation runs on the process's first thread.
const DWORD g_main_thread_id = GetCurrentThreadId();

bool is_main_thread() { return GetCurrentThreadId() == g_main_thread_id; }

// SetThreadDescription (Windows 10 1607 and later) is looked up, not linked:
// MinGW's headers do not declare it, and without it only debuggers miss out.
void set_os_thread_name(const std::string& name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (!set_description) return;
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), length);
  set_description(GetCurrentThread(), wide.c_str());
}
#else
bool is_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

void set_os_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}
#endif

}  // namespace

void set_current_thread_name(const std::string& name) {
  t_name = name;
  set_os_thread_name(name);
}

std::string current_thread_name() {
  if (!t_name.empty()) return t_name;
  return is_main_thread() ? "main" : "unnamed";
}

}  // namespace ivz
