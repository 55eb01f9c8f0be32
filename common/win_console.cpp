// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The console side of the Windows platform: standard input, output and error,
// the console's code page, Ctrl-C and Ctrl-Break, and the program's frame.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/system_platform.h"
#include "common/win_platform.h"

namespace bbs {

namespace {

// The BBS's texts are DOS texts: the console shows them in code page 437.
constexpr UINT kDosCodePage = 437;

// The console's code pages as they were before the program changed them (0: unchanged).
UINT g_saved_output_cp = 0;
UINT g_saved_input_cp = 0;

void RestoreConsole() {
  if (g_saved_output_cp != 0) ::SetConsoleOutputCP(g_saved_output_cp);
  if (g_saved_input_cp != 0) ::SetConsoleCP(g_saved_input_cp);
  g_saved_output_cp = g_saved_input_cp = 0;
}

void UseDosCodePage() {
  const UINT output = ::GetConsoleOutputCP();
  const UINT input = ::GetConsoleCP();
  if (output != 0 && output != kDosCodePage && ::SetConsoleOutputCP(kDosCodePage)) g_saved_output_cp = output;
  if (input != 0 && input != kDosCodePage && ::SetConsoleCP(kDosCodePage)) g_saved_input_cp = input;
}

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

bool WriteAll(HANDLE handle, const char* data, std::size_t n) {
  while (n > 0) {
    DWORD w = 0;
    const DWORD chunk = static_cast<DWORD>(n < (1u << 20) ? n : (1u << 20));
    if (!::WriteFile(handle, data, chunk, &w, nullptr) || w == 0) return false;
    data += w;
    n -= w;
  }
  return true;
}

// ---- stops ----

CRITICAL_SECTION g_stop_lock;
const bool g_stop_lock_made = [] {
  ::InitializeCriticalSection(&g_stop_lock);
  return true;
}();
int g_held = 0;
bool g_stop_pending = false;

// What a stop does before it ends the run (Interrupts::SetStopNote).
std::string g_stop_head;
std::vector<std::string> g_stop_scratch;
bool g_have_stop_note = false;

[[noreturn]] void EndByStop() {
  ::EnterCriticalSection(&g_stop_lock);
  const bool noted = g_have_stop_note;
  const std::string head = g_stop_head;
  const std::vector<std::string> scratch = g_stop_scratch;
  ::LeaveCriticalSection(&g_stop_lock);
  if (noted) {
    // Every handle is opened sharing deletion, so a scratch file still open
    // goes; it leaves the directory when the process ends.
    std::vector<std::string> removed;
    for (const std::string& name : scratch)
      if (::DeleteFileA(name.c_str())) removed.push_back(name);
    const std::string line = StopLine(head, removed);
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  RestoreConsole();
  ::ExitProcess(err::kInterrupted);
}

void (*g_stop_action)() = nullptr;

void Stop() {
  if (g_stop_action) {
    g_stop_action();
    return;
  }
  EndByStop();
}

}  // namespace

void SetStopAction(void (*action)()) { g_stop_action = action; }

BOOL WINAPI OnConsoleStop(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      break;
    default:
      return FALSE;
  }
  ::EnterCriticalSection(&g_stop_lock);
  const bool held = g_held > 0;
  if (held) g_stop_pending = true;
  ::LeaveCriticalSection(&g_stop_lock);
  if (!held) Stop();
  // Held: the release ends the run. A closed window gives the process only
  // a few seconds after this returns, so the handler waits for the release.
  if (held && event == CTRL_CLOSE_EVENT && !g_stop_action) ::Sleep(INFINITE);
  return TRUE;
}

void WinInterrupts::Hold() {
  ::EnterCriticalSection(&g_stop_lock);
  ++g_held;
  ::LeaveCriticalSection(&g_stop_lock);
}

void WinInterrupts::SetStopNote(std::string_view head, const std::vector<std::string>& scratch) {
  ::EnterCriticalSection(&g_stop_lock);
  g_stop_head.assign(head);
  g_stop_scratch = scratch;
  g_have_stop_note = true;
  ::LeaveCriticalSection(&g_stop_lock);
}

void WinInterrupts::Release() {
  ::EnterCriticalSection(&g_stop_lock);
  bool stop = false;
  if (g_held > 0 && --g_held == 0) {
    stop = g_stop_pending;
    g_stop_pending = false;
  }
  ::LeaveCriticalSection(&g_stop_lock);
  // A stop that came meanwhile takes effect now, and ends the run.
  if (stop) Stop();
}

void InstallInterruptHandlers() {
  (void)g_stop_lock_made;
  UseDosCodePage();
  std::atexit(RestoreConsole);
  ::SetConsoleCtrlHandler(OnConsoleStop, TRUE);
}

// ---- console ----

WinConsole::WinConsole()
    : in_handle_(::GetStdHandle(STD_INPUT_HANDLE)),
      out_handle_(::GetStdHandle(STD_OUTPUT_HANDLE)),
      err_handle_(::GetStdHandle(STD_ERROR_HANDLE)),
      stdin_console_(IsConsole(in_handle_)),
      stdout_console_(IsConsole(out_handle_)),
      stderr_console_(IsConsole(err_handle_)) {}

WinConsole::~WinConsole() { Flush(); }

int WinConsole::WriteError(std::string_view text) {
  if (WriteAll(err_handle_, text.data(), text.size())) return 0;
  return DosErrorFromWin32(::GetLastError(), true);
}

bool WinConsole::ErrorIsTerminal() { return stderr_console_; }

int WinConsole::OutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!stdout_console_ || !::GetConsoleScreenBufferInfo(out_handle_, &screen)) return 0;
  return screen.srWindow.Right - screen.srWindow.Left + 1;
}

std::string WinConsole::Displayable(std::string_view utf8) {
  const UINT code_page = ::GetConsoleOutputCP();
  if (!stdout_console_ || code_page == CP_UTF8 || utf8.empty()) return std::string(utf8);
  const std::wstring wide = WideName(utf8);
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, "?", nullptr);
  std::string shown(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(code_page, 0, wide.data(), size, shown.data(), n, "?", nullptr);
  return shown;
}

int WinConsole::ClearScreen() {
  if (!stdout_console_) return pending();
  if (int e = Flush()) return e;
  CONSOLE_SCREEN_BUFFER_INFO screen;
  if (!::GetConsoleScreenBufferInfo(out_handle_, &screen)) return 0;
  const DWORD cells = static_cast<DWORD>(screen.dwSize.X) * static_cast<DWORD>(screen.dwSize.Y);
  DWORD done = 0;
  const COORD home{0, 0};
  ::FillConsoleOutputCharacterW(out_handle_, L' ', cells, home, &done);
  ::FillConsoleOutputAttribute(out_handle_, screen.wAttributes, cells, home, &done);
  ::SetConsoleCursorPosition(out_handle_, home);
  return 0;
}

int WinConsole::WriteOut(std::string_view data) {
  return WriteAll(out_handle_, data.data(), data.size()) ? 0 : DosErrorFromWin32(::GetLastError(), true);
}

bool WinConsole::ReadIn(char* into, std::size_t most, std::size_t* got) {
  DWORD r = 0;
  if (!::ReadFile(in_handle_, into, static_cast<DWORD>(most), &r, nullptr) || r == 0) return false;
  *got = r;
  return true;
}

bool WinConsole::ReadKey(char* key) {
  Flush();
  DWORD mode = 0;
  if (!stdin_console_ || !::GetConsoleMode(in_handle_, &mode)) return ReadByte(key);
  // One key as it is pressed, without echo; Ctrl-C stays a stop.
  ::SetConsoleMode(in_handle_, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  const bool ok = ReadByte(key);
  ::SetConsoleMode(in_handle_, mode);
  return ok;
}

namespace {

// A program started without a standard handle (a service, a detached start)
// gets the null device there, so that its console text goes nowhere instead
// of failing the run.
void OpenMissingStandardHandles() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    const HANDLE null = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) ::SetStdHandle(which, null);
  }
}

}  // namespace

int RunOnSystem(const std::function<int(Platform&)>& logic) {
  OpenMissingStandardHandles();
  InstallInterruptHandlers();
  WinFileSystem fs;
  WinConsole console;
  WinClock clock;
  WinInterrupts interrupts;
  Platform platform{&fs, &console, &clock, &interrupts};
  const int status = logic(platform);
  console.Flush();
  RestoreConsole();
  return status;
}

}  // namespace bbs
