// kolt2ctl's seam to the operating system for its files: the backup it writes and the backup a
// restore reads. Linux back-end: files_posix.cpp; Windows: files_win32.cpp.
//
// Paths are taken as the user gave them, in UTF-8; a relative one is taken from the current
// directory.
// Errors: every function raises ctl::UsageError with the message kolt2ctl prints, which names the
// file and gives the system's own reason ("cannot write cutter.json: Permission denied"). Each
// back-end turns its native error into that reason itself.
//
// Nothing here keeps state between calls.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kolt2::ctl_os {

// True when file names a directory (a link to one included). False when it names anything else,
// or nothing, or cannot be looked at: the functions below then say why.
bool IsDirectory(const std::string& file);

// Before a command reads the cutter for a new file: raises "cannot write FILE: REASON" when the
// directory that file would go into (its parent, or the current directory for a bare name) does
// not exist or does not let this user create a file in it. It looks only at that directory, and
// it is a quick check, not a promise: WriteFileWhole can still fail.
void CheckCanWrite(const std::string& file);

// Puts text into file as a whole: writes it to a new temporary file of a name of its own in the
// same directory, makes sure it has reached the disk, then puts that file in the place of file,
// replacing whatever file was there. Raises "cannot write FILE: REASON" when a step fails; file
// then still holds what it held before, whole (or is still absent), and no temporary file is
// left behind.
void WriteFileWhole(const std::string& file, std::string_view text);

// The bytes of file, read from its start: all of them, or, when it holds more than limit, more
// than limit but not necessarily all (a caller that refuses a file that long need not read it
// whole). Raises "cannot read FILE: REASON" when it cannot be opened or read. A directory is not
// refused here in the same words on every system: check for one first.
std::string ReadFile(const std::string& file, std::size_t limit);

}  // namespace kolt2::ctl_os
