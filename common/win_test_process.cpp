// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// RunProcess on Windows: CreateProcessW with three pipes, each served by a
// thread of its own so that no pipe fills up while another is waited on.
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/test_support.h"
#include "common/win_platform.h"

namespace bbs::testing {

namespace {

// One argument as the C run-time's parser reads it back: quoted when it has
// blanks or quotes or is empty, backslashes doubled before a quote.
void AppendArgument(std::wstring* line, const std::wstring& arg) {
  if (!line->empty()) line->push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose `child` end (0: read, 1: write) is inherited and the other not.
Pipe MakePipe(int child) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe p;
  if (!::CreatePipe(&p.read, &p.write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  ::SetHandleInformation(child == 0 ? p.write : p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

void ReadAll(HANDLE from, std::string* to) {
  char buf[65536];
  DWORD r = 0;
  while (::ReadFile(from, buf, sizeof buf, &r, nullptr) && r > 0) to->append(buf, r);
}

// Starts the program with the whole command line `line` and collects what it gives.
ProcessResult RunCommandLine(const std::filesystem::path& program, std::wstring line,
                             const std::filesystem::path& directory, std::string_view input) {
  Pipe in = MakePipe(0), out = MakePipe(1), err = MakePipe(1);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  const std::wstring application = program.wstring();
  const std::wstring cwd = directory.wstring();
  // Under Wine on a loaded machine a start now and then fails after a few
  // seconds, before the program has run at all; such a start is tried again,
  // with a note on standard error. A program that is missing or no program
  // fails at once, and for good.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 1; attempt <= 3 && !started; ++attempt) {
    started = ::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                               &startup, &process);
    if (started) break;
    error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_BAD_EXE_FORMAT ||
        error == ERROR_DIRECTORY)
      break;
    std::fprintf(stderr, "RunProcess: start %d of %s failed with Windows error %lu\n", attempt,
                 program.string().c_str(), static_cast<unsigned long>(error));
    ::Sleep(200);
  }
  ::CloseHandle(in.read);
  ::CloseHandle(out.write);
  ::CloseHandle(err.write);
  ProcessResult result;
  if (!started) {
    ::CloseHandle(in.write);
    ::CloseHandle(out.read);
    ::CloseHandle(err.read);
    throw std::runtime_error("cannot start " + program.string() + ": Windows error " + std::to_string(error));
  }
  // A program that ends before reading all its input ends the feeding.
  std::thread feed([&] {
    std::size_t fed = 0;
    while (fed < input.size()) {
      DWORD w = 0;
      if (!::WriteFile(in.write, input.data() + fed, static_cast<DWORD>(input.size() - fed), &w, nullptr)) break;
      fed += w;
    }
    ::CloseHandle(in.write);
  });
  std::thread errors([&] { ReadAll(err.read, &result.errors); });
  ReadAll(out.read, &result.output);
  errors.join();
  feed.join();
  ::CloseHandle(out.read);
  ::CloseHandle(err.read);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  result.status = static_cast<int>(code);
  return result;
}

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::filesystem::path& directory, std::string_view input) {
  std::wstring line;
  AppendArgument(&line, program.wstring());
  for (const std::string& arg : args) AppendArgument(&line, WideName(arg));
  return RunCommandLine(program, std::move(line), directory, input);
}

ProcessResult RunProcessLine(const std::filesystem::path& program, std::string_view tail,
                             const std::filesystem::path& directory, std::string_view input) {
  std::wstring line;
  AppendArgument(&line, program.wstring());
  line += L' ';
  line += WideName(tail);
  return RunCommandLine(program, std::move(line), directory, input);
}

}  // namespace bbs::testing
