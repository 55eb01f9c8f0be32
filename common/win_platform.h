// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 bbstools project
// The real platform on Windows: Win32 files and directory searches, the
// console or standard input/output, the system clock, Ctrl-C and Ctrl-Break.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/buffered_console.h"
#include "common/dir_merge.h"  // SearchLimits: the search spills to the user's temporary directory
#include "common/platform.h"

namespace bbs {

// Names are UTF-8, as the POSIX build reads them; bytes that are not UTF-8
// are taken as code page 437, the BBS's own, so that every name has a file.
std::wstring WideName(std::string_view name);
std::string Utf8Name(std::wstring_view name);

// DOS error number for a failed Win32 call (mostly the same number), noting
// the system's words for it. `writing` picks 101 over 100 for the errors that
// mean the bytes did not get there.
int DosErrorFromWin32(DWORD error, bool writing = false);

// The file system through CreateFileW, MoveFileExW and FindFirstFileExW.
// The system resolves names without regard to case; the file layer refuses
// device names ("CON", "COM1.TXT", ...), so that no file operation ever opens
// a device. Files are opened sharing reading, writing and deletion with other
// programs, as POSIX opens do; File::LockExclusive is LockFileEx.
// Read-only is FILE_ATTRIBUTE_READONLY; FileInfo's device and inode are the
// volume's serial number and the file index (GetFileInformationByHandle; the
// `unchanged` checks compare them with the size and time), its mode the DOS
// attributes (read-only, hidden, system, archive); owner and group are 0.
// Rename and Replace go through MoveFileExW, written through; with
// `unchanged` they first keep writers out (the old file opened without write
// sharing) and ask the file's write watch once more (File::WrittenSinceLocked
// is ReadDirectoryChangesW on the file's directory), and Replace renames over
// the file still held that way where the system can (POSIX semantics).
class WinFileSystem : public FileSystem {
 public:
  // The hidden file that stands for the run lock of a directory while a run
  // holds it; made for the run and gone when it ends (see LockDirectory).
  static constexpr std::string_view kRunLockName = ".bbstools-run.lock";

  WinFileSystem() = default;
  explicit WinFileSystem(SearchLimits limits) : limits_(std::move(limits)) {}
  int Open(std::string_view path, OpenMode mode, std::unique_ptr<File>* file) override;
  int Delete(std::string_view path) override;
  using FileSystem::Rename;
  using FileSystem::Replace;
  int Rename(std::string_view from, std::string_view to, const FileInfo* unchanged) override;
  int Replace(std::string_view from, std::string_view to, const FileInfo* unchanged) override;
  // CreateHardLinkW: NTFS has hard links, FAT and exFAT none (50).
  int Link(std::string_view existing, std::string_view name) override;
  // MoveFileExW refuses an open target, whatever its share mode; a program
  // that holds the old file open therefore stops the replacement (error 5).
  bool ReplacesOpenFiles() const override { return false; }
  // The old file's watch is kept past its close for this (a few files only).
  bool WrittenSinceLocked(const FileInfo& file) override;
  // Entries as FindFirstFileExW lists them, matched against the mask by the
  // suite's own rule on their long names only, so that an 8.3 alias never
  // matches. Hidden and system entries come only when `attributes` asks for
  // them, as on DOS. Merged in fixed memory (dir_merge.h), with a scratch file
  // in the user's temporary directory that the system deletes when it closes.
  int Search(std::string_view pattern, std::uint8_t attributes, std::unique_ptr<DirSearch>* search) override;
  int Info(std::string_view path, FileInfo* info) override;
  // FlushFileBuffers on the directory, where the system allows it; every
  // rename is written through anyway.
  int SyncDirectory(std::string_view directory) override;
  // Windows locks no directory, so the lock is a byte-range lock on the
  // hidden, empty file kRunLockName in it, deleted when its last handle
  // closes. A directory in which it cannot be made is not locked (0, null).
  int LockDirectory(std::string_view directory, std::unique_ptr<DirectoryLock>* lock) override;

 private:
  int ForEachMatch(std::string_view pattern, std::uint8_t attributes, const EntrySink& take);

  SearchLimits limits_;
};

// Output to standard output (buffered, flushed before every read, at the end
// and every few kilobytes), in binary mode: CR LF goes out as the program
// wrote it. Keys and lines come from the console, or from standard input when
// it is none, in which case a typed line is echoed as the screen would show
// it. A console is switched to code page 437 for the BBS's DOS texts while
// the program runs. Standard error is written at once.
class WinConsole : public BufferedConsole {
 public:
  WinConsole();
  ~WinConsole() override;
  int ClearScreen() override;
  bool ReadKey(char* key) override;
  int WriteError(std::string_view text) override;
  bool ErrorIsTerminal() override;
  int OutputColumns() override;  // the console window's width
  // On a console, in the console's output code page; characters it lacks as "?".
  std::string Displayable(std::string_view utf8) override;

 protected:
  int WriteOut(std::string_view data) override;
  bool ReadIn(char* into, std::size_t most, std::size_t* got) override;
  bool InputIsTerminal() const override { return stdin_console_; }
  bool OutputIsTerminal() const override { return stdout_console_; }

 private:
  HANDLE in_handle_;
  HANDLE out_handle_;
  HANDLE err_handle_;
  bool stdin_console_;
  bool stdout_console_;
  bool stderr_console_;
};

class WinClock : public Clock {
 public:
  Date Today() override;
  std::uint64_t SteadyNanoseconds() override;
};

// Ctrl-C, Ctrl-Break and the closing of the console window end the program
// with 255, except while held: one that comes meanwhile takes effect at the
// release, or never, when the program ends still holding them.
class WinInterrupts : public Interrupts {
 public:
  void Hold() override;
  void Release() override;
  void SetStopNote(std::string_view head, const std::vector<std::string>& scratch) override;
};

// The console's code page to 437 (set back at exit), standard input, output
// and error to binary mode, and the console stop handler.
void InstallInterruptHandlers();

// What the stop handler does to end the run: set the console back and end the
// process with 255. Tests put their own in its place; null restores it.
void SetStopAction(void (*action)());
// The handler that SetConsoleCtrlHandler calls, for tests: TRUE when it took
// the event.
BOOL WINAPI OnConsoleStop(DWORD event);

}  // namespace bbs
