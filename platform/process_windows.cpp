// Processes on Windows: CreateProcessW with the program's absolute path as
// the application name (no search), the command line made by
// windows_command_line; installers through ShellExecuteExW.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>

#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_command_line.h"

namespace ivz::platform {
namespace {

// On Windows an absolute path needs both a drive or share and a root, so "C:tool.exe" and
// "\tool.exe" are refused as well.
Result<void> check_absolute(const std::filesystem::path& program) {
  if (program.is_absolute()) return {};
  return make_error("refusing to start `" + utf8_path(program) +
                    "`: a program is started only by its absolute path");
}

// Handles that close themselves.
class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~OwnedHandle() { reset(); }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE get() const { return handle_; }
  // For API calls that write a handle through a pointer. Use it only while the object is empty,
  // since a handle already held would be overwritten without being closed.
  HANDLE* out() { return &handle_; }
  void reset() {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and other calls as null; neither is a
    // handle to close.
    if (handle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Borrowed handles for the child's streams; the caller keeps and closes them. create_process lists
// only input and output for inheritance, so error must be the same handle as one of those, as it
// is in run_process.
struct StandardHandles {
  HANDLE input, output, error;
};

// Starts the process; with `standard`, only those handles are inherited.
Result<PROCESS_INFORMATION> create_process(const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments,
                                           const StandardHandles* standard) {
  IVZ_TRY_VOID(check_absolute(program));
  // Kept in a mutable string because CreateProcessW may write into its command line buffer.
  std::wstring command_line = to_wide(windows_command_line(program, arguments));
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // The attribute list lives in this storage and refers to `inherited` by address, so both must
  // last until the list is deleted after CreateProcessW.
  std::vector<char> attribute_storage;
  HANDLE inherited[2] = {};
  DWORD flags = CREATE_UNICODE_ENVIRONMENT;
  if (standard) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard->input;
    startup.StartupInfo.hStdOutput = standard->output;
    startup.StartupInfo.hStdError = standard->error;
    // Only these two handles reach the child, whatever else is inheritable
    // at this moment in another thread.
    inherited[0] = standard->input;
    inherited[1] = standard->output;
    SIZE_T size = 0;
    // This call is expected to fail; it only reports how many bytes a list with one attribute
    // needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attribute_storage.resize(size);
    startup.lpAttributeList =
        reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_storage.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                   inherited, sizeof inherited, nullptr, nullptr)) {
      return make_error(last_error_text());
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  const BOOL created =
      CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, standard != nullptr,
                     flags, nullptr, nullptr, &startup.StartupInfo, &process);
  // Read before the attribute list is deleted, as a later call could replace the error code.
  const DWORD code = GetLastError();
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (!created) return make_error(windows_error_text(code));
  return process;
}

// Once the last write end is closed and the pipe is empty, ReadFile fails, and that is the normal
// end of the loop. Another read error ends it the same way, with the output so far.
std::string read_all(HANDLE pipe) {
  std::string output;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    output.append(buffer, got);
  return output;
}

}  // namespace

std::vector<std::string> own_arguments() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  // Index 0 is the program name. If the command line could not be split, `arguments` is null and
  // the result is empty.
  for (int i = 1; arguments && i < count; ++i) out.push_back(to_utf8(arguments[i]));
  LocalFree(arguments);
  return out;
}

Result<std::filesystem::path> own_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  // A return value equal to the buffer size means truncation, so the buffer grows from 260 to 520,
  // 1040 and so on until the name and its null fit.
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return make_error(last_error_text());
    if (length < buffer.size()) return std::filesystem::path(buffer.substr(0, length));
    buffer.resize(buffer.size() * 2);  // the name was cut off
  }
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = to_wide(name);
  // Cleared first, so that a zero result below is not judged by an error left from an earlier
  // call.
  SetLastError(ERROR_SUCCESS);
  const DWORD needed = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();  // set, but empty
  }
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), needed);
  // `needed` counts the terminating null and `length` does not: "abc" asks for 4 and then returns
  // 3.
  value.resize(length);
  return to_utf8(value);
}

std::optional<std::string> system_root_folder() {
  // Empty names no folder; it would make msiexec's path "\System32\..." on
  // the current drive.
  if (auto root = environment_variable("SYSTEMROOT"); root && !root->empty()) return root;
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // A value of MAX_PATH or more is the size required, not a length written, so `folder` then holds
  // no path.
  if (length == 0 || length >= MAX_PATH) return std::nullopt;
  return to_utf8(std::wstring_view(folder, length));
}

Result<ProcessId> start_process(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments) {
  IVZ_TRY(process, create_process(program, arguments, nullptr));
  // Closing the handles does not end the child; it only gives up this process's hold on it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<ProcessId>(process.dwProcessId);
}

Result<ProcessId> start_installer_process(const std::filesystem::path& program,
                                          const std::vector<std::string>& parameters) {
  IVZ_TRY_VOID(check_absolute(program));
  std::string text;
  for (const std::string& parameter : parameters) text += (text.empty() ? "" : " ") + parameter;
  const std::wstring file = program.wstring();
  const std::wstring parameter_text = to_wide(text);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The first flag makes the shell hand over a process handle for the id below, the second
  // suppresses its error dialogs, and the third makes the call complete its work before it
  // returns.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameter_text.c_str();
  info.nShow = SW_SHOW;
  if (!ShellExecuteExW(&info)) return make_error(last_error_text());
  ProcessId id = 0;
  // The shell can succeed without giving a process handle; the id is then 0, which still counts as
  // success.
  if (info.hProcess) {
    id = static_cast<ProcessId>(GetProcessId(info.hProcess));
    CloseHandle(info.hProcess);
  }
  return id;
}

Result<ProcessOutcome> run_process(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  OwnedHandle read_end, write_end;
  if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) {
    return make_error(last_error_text());
  }
  // CreatePipe made both ends inheritable, but the read end belongs to this process alone.
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
  OwnedHandle no_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
  if (no_input.get() == INVALID_HANDLE_VALUE) return make_error(last_error_text());
  // Output and error share one write end, which puts both in one stream in the order written.
  const StandardHandles standard{no_input.get(), write_end.get(), write_end.get()};
  auto process = create_process(program, arguments, &standard);
  write_end.reset();  // the child holds the only write end now
  if (!process) return process.failure();
  CloseHandle(process->hThread);
  OwnedHandle child(process->hProcess);
  ProcessOutcome outcome;
  // Read to the end before waiting: a child blocked on a full pipe would never exit.
  outcome.output = read_all(read_end.get());
  DWORD status = 0;
  if (WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(child.get(), &status)) {
    return make_error(last_error_text());
  }
  // Codes above the range of int turn negative: 0xC0000005 becomes -1073741819.
  outcome.exit_status = static_cast<int>(status);
  return outcome;
}

// Windows counts handles per process against no soft limit to raise.
std::optional<std::uint64_t> raise_open_file_limit() { return std::nullopt; }

void exit_now(int status) { std::_Exit(status); }

}  // namespace ivz::platform
