// What the tools' file layer (files.cpp) asks of the system: written once
// for Windows (files_win32.cpp) and once for POSIX (files_posix.cpp). A
// handle is a Windows HANDLE or a POSIX descriptor, held as an integer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorn {

// Both halves name an output's temporary file from these.
std::string FolderOf(const std::string& path);
std::string NameForTemporary(const std::string& path);

std::intptr_t StandardOutput();
// A device (a terminal, /dev/null) opened for writing; false with the reason.
bool OpenDevice(const std::string& path, std::intptr_t* handle, std::string* error);
void CloseFile(std::intptr_t handle);
// Deletes an unfinished output's temporary file and forgets it, with the
// interrupt handler held off so it never sees one without the other.
void RemoveTemporary(const std::string& temp, int slot);

// A stream ("-" is standard input) to read from; false with the reason.
bool OpenStream(const std::string& path, std::intptr_t* stream, bool* owned, std::string* error);
// Reads up to count bytes; 0 at the end, -1 on an error.
long ReadSome(std::intptr_t stream, std::uint8_t* to, std::size_t count);
void CloseStream(std::intptr_t stream, bool owned);

}  // namespace vorn
