// A Windows host's view of vorn.spi: the exports found by their plain names
// in a library loaded with LoadLibraryA, called through stdcall pointers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

typedef std::int32_t(__stdcall* ProgressFn)(std::int32_t, std::int32_t, std::int32_t);
typedef std::int32_t(__stdcall* GetPluginInfoFn)(std::int32_t, char*, std::int32_t);
typedef std::int32_t(__stdcall* IsSupportedFn)(const char*, DWORD);
typedef std::int32_t(__stdcall* GetPictureInfoFn)(const char*, std::int32_t, std::uint32_t, void*);
typedef std::int32_t(__stdcall* GetPictureFn)(const char*, std::int32_t, std::uint32_t, HLOCAL*,
                                              HLOCAL*, ProgressFn, std::int32_t);

struct Plugin {
  HMODULE module = nullptr;
  GetPluginInfoFn get_plugin_info = nullptr;
  IsSupportedFn is_supported = nullptr;
  GetPictureInfoFn get_picture_info = nullptr;
  GetPictureFn get_picture = nullptr;
  GetPictureFn get_preview = nullptr;
};

// Loads the library and finds all five exports; false (with a message in
// error) if the library or any export is missing.
bool LoadPlugin(const std::string& path, Plugin* plugin, std::string* error);

// A Unix path as wine's Windows programs see it (drive Z: is the root).
std::string WindowsPath(const std::string& path);

// Counts a check; prints it when it fails.
void Check(bool ok, const std::string& what);
// A check this machine cannot make: a failure under CI (CI set, and not to
// "false" or "0"), else printed as skipped and counted.
void CannotCheck(const std::string& what);
int CheckCount();
int FailureCount();
int SkipCount();

using Bytes = std::vector<unsigned char>;
bool ReadAll(const std::string& path, Bytes* bytes);
bool WriteAll(const std::string& path, const Bytes& bytes);
std::uint32_t U32(const unsigned char* p);
std::uint64_t Fnv1a(const unsigned char* bytes, std::size_t size);

// A decoded picture as the host sees it, as a row of the expected tables:
// result,width,height,info hash,pixels hash.
std::string Summary(std::int32_t result, HLOCAL info_block, HLOCAL pixel_block);

// A picture of one run of index 9 over width x height pixels.
Bytes OneRunPicture(std::int32_t width, std::int32_t height);

// The parts of the test host, each in its own file.
void CheckThreads(const Plugin& p, const std::string& source, const std::string& scratch);
void CheckStackAlignments(const Plugin& p, const std::string& source);
void CheckExhaustion(const Plugin& p, const std::string& source, const std::string& scratch);
void CheckDrawing(const Plugin& p, const std::string& source);
