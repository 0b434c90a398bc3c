// The kernel services the plug-in rests on. On Windows these are the real
// KERNEL32 functions; elsewhere the project's own layer (platform_posix.cpp)
// supplies the same operations with the same effects, so the plug-in's code
// is the same on both.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#define VORN_STDCALL __stdcall
#else

#if defined(__i386__)
#define VORN_STDCALL __attribute__((stdcall))
#else
#define VORN_STDCALL
#endif

typedef void* HLOCAL;
typedef void* HANDLE;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef int BOOL;
typedef unsigned int UINT;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(~static_cast<std::uintptr_t>(0)))

// The calls themselves are the project's, in its own namespace: a program
// that links the library keeps every name of its own, these included.
namespace vorn {

HLOCAL LocalAlloc(UINT flags, std::size_t bytes);
void* LocalLock(HLOCAL block);
BOOL LocalUnlock(HLOCAL block);
HLOCAL LocalFree(HLOCAL block);

HANDLE CreateFileA(const char* name, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD attributes, HANDLE templ);
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, DWORD* size_high);
BOOL ReadFile(HANDLE file, void* buffer, DWORD to_read, DWORD* read, void* overlapped);
BOOL CloseHandle(HANDLE file);

char* lstrcpynA(char* destination, const char* source, int capacity);
int lstrlenA(const char* text);

}  // namespace vorn

#endif
