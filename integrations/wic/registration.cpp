// What regsvr32 writes: the decoder's class and its WIC description (the
// category instance, pattern, pixel format, MIME type, extension), and the
// shell's associations of .vrn with Windows' photo thumbnail provider,
// property handler and Photo Viewer. Everything goes under
// HKEY_LOCAL_MACHINE, so registering takes an administrator.
//
// Unregistering deletes the decoder's own keys whole; of the shared keys
// it deletes only the values that still hold what registering wrote, and
// then the keys left empty, so that what others keep there stays. While
// the other word size's decoder is still registered (x86 and x64 share the
// .vrn keys) the shared values stay too.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "integrations/wic/codec.h"
#include "integrations/wic/guids.h"
#include "vorn_version.h"

namespace vorn_wic {

namespace {

#define VORN_WIC_CLSID_KEY L"Software\\Classes\\CLSID\\" VORN_WIC_DECODER_CLSID
constexpr wchar_t kDecoderKey[] = VORN_WIC_CLSID_KEY;
constexpr wchar_t kServerKey[] = VORN_WIC_CLSID_KEY L"\\InprocServer32";
// The decoder among WIC's bitmap decoders (their category's CLSID).
constexpr wchar_t kInstanceKey[] =
    L"Software\\Classes\\CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}"
    L"\\Instance\\" VORN_WIC_DECODER_CLSID;
constexpr wchar_t kFriendlyName[] = L"VORN Decoder";
constexpr wchar_t kExtensionKey[] = L"Software\\Classes\\.vrn";
constexpr wchar_t kSystemAssociationsKey[] = L"Software\\Classes\\SystemFileAssociations\\.vrn";
constexpr wchar_t kPropertyHandlerKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\\.vrn";
// IThumbnailProvider's IID, and the system's WIC photo thumbnail provider.
#define VORN_WIC_THUMBNAIL_HANDLER L"\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}"
constexpr wchar_t kPhotoThumbnailProvider[] = L"{C7657C4A-9F68-40fa-A4DF-96BC08EB3551}";
// The Photo Viewer's image preview.
constexpr wchar_t kImagePreview[] = L"{FFE2A43C-56B9-4bf5-9A79-CC6D4285608A}";
// The photo property handler (size and other properties through WIC).
constexpr wchar_t kPhotoPropertyHandler[] = L"{a38b883c-1682-497e-97b0-0a3a9e801682}";

const BYTE kSignature[5] = {'V', 'O', 'R', 'N', 0};
const BYTE kSignatureMask[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct Value {
  const wchar_t* key;   // under HKEY_LOCAL_MACHINE
  const wchar_t* name;  // null: the key's default value; the key alone when type is REG_NONE
  DWORD type;           // REG_SZ, REG_DWORD, REG_BINARY, or REG_NONE for a key without values
  const wchar_t* text;  // REG_SZ
  DWORD number;         // REG_DWORD
  const BYTE* bytes;    // REG_BINARY, 5 bytes
  // Shared values only: the shallowest key unregistering may delete once
  // it is empty; null for none.
  const wchar_t* removable_from;
};

constexpr Value Text(const wchar_t* key, const wchar_t* name, const wchar_t* text,
                     const wchar_t* removable_from = nullptr) {
  return Value{key, name, REG_SZ, text, 0, nullptr, removable_from};
}
constexpr Value Number(const wchar_t* key, const wchar_t* name, DWORD number) {
  return Value{key, name, REG_DWORD, nullptr, number, nullptr, nullptr};
}
constexpr Value Binary(const wchar_t* key, const wchar_t* name, const BYTE* bytes) {
  return Value{key, name, REG_BINARY, nullptr, 0, bytes, nullptr};
}
constexpr Value Key(const wchar_t* key, const wchar_t* removable_from = nullptr) {
  return Value{key, nullptr, REG_NONE, nullptr, 0, nullptr, removable_from};
}

#define VORN_WIC_PATTERN_KEY VORN_WIC_CLSID_KEY L"\\Patterns\\0"

// The decoder's own keys (the server's path is added when written).
const Value kDecoderValues[] = {
    Text(kDecoderKey, nullptr, kFriendlyName),
    Text(kDecoderKey, L"FriendlyName", kFriendlyName),
    Text(kDecoderKey, L"Author", L"the VORN plug-in authors"),
    Text(kDecoderKey, L"Description",
         L"Decodes VORN images (*.vrn), layered pictures of 256 colours"),
    Text(kDecoderKey, L"Vendor", VORN_WIC_VENDOR),
    Text(kDecoderKey, L"ContainerFormat", VORN_WIC_CONTAINER_FORMAT),
    Text(kDecoderKey, L"Version", L"" VORN_VERSION),
    Text(kDecoderKey, L"MimeTypes", L"image/x-vorn"),
    Text(kDecoderKey, L"FileExtensions", L".vrn"),
    Number(kDecoderKey, L"SupportAnimation", 0),
    Number(kDecoderKey, L"SupportChromakey", 0),
    Number(kDecoderKey, L"SupportLossless", 1),
    Number(kDecoderKey, L"SupportMultiframe", 0),
    // GUID_WICPixelFormat8bppIndexed
    Key(VORN_WIC_CLSID_KEY L"\\Formats\\{6FDDC324-4E03-4BFE-B185-3D77768DC904}"),
    Text(kServerKey, L"ThreadingModel", L"Both"),
    // WIC picks the decoder by the signature, "VORN" and a zero byte.
    Number(VORN_WIC_PATTERN_KEY, L"Position", 0),
    Number(VORN_WIC_PATTERN_KEY, L"Length", sizeof kSignature),
    Binary(VORN_WIC_PATTERN_KEY, L"Pattern", kSignature),
    Binary(VORN_WIC_PATTERN_KEY, L"Mask", kSignatureMask),
    Text(kInstanceKey, L"CLSID", VORN_WIC_DECODER_CLSID),
    Text(kInstanceKey, L"FriendlyName", kFriendlyName),
};

#define VORN_WIC_EXTENSION_KEY L"Software\\Classes\\.vrn"
#define VORN_WIC_ASSOCIATIONS_KEY L"Software\\Classes\\SystemFileAssociations\\.vrn"

// The shell's keys, shared with whatever else knows .vrn files.
const Value kSharedValues[] = {
    Text(kExtensionKey, L"Content Type", L"image/x-vorn", kExtensionKey),
    Text(kExtensionKey, L"PerceivedType", L"image", kExtensionKey),
    Text(VORN_WIC_EXTENSION_KEY VORN_WIC_THUMBNAIL_HANDLER, nullptr, kPhotoThumbnailProvider,
         kExtensionKey),
    Text(VORN_WIC_ASSOCIATIONS_KEY VORN_WIC_THUMBNAIL_HANDLER, nullptr, kPhotoThumbnailProvider,
         kSystemAssociationsKey),
    Text(VORN_WIC_ASSOCIATIONS_KEY L"\\ShellEx\\ContextMenuHandlers\\ShellImagePreview", nullptr,
         kImagePreview, kSystemAssociationsKey),
    Key(VORN_WIC_ASSOCIATIONS_KEY L"\\OpenWithList\\PhotoViewer.dll", kSystemAssociationsKey),
    Text(L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\KindMap", L".vrn", L"picture"),
    Text(kPropertyHandlerKey, nullptr, kPhotoPropertyHandler, kPropertyHandlerKey),
};

DWORD DataSize(const Value& v) {
  switch (v.type) {
    case REG_SZ:
      return static_cast<DWORD>((std::wcslen(v.text) + 1) * sizeof(wchar_t));
    case REG_DWORD:
      return sizeof v.number;
    case REG_BINARY:
      return sizeof kSignature;
    default:
      return 0;
  }
}

const BYTE* Data(const Value& v) {
  switch (v.type) {
    case REG_SZ:
      return reinterpret_cast<const BYTE*>(v.text);
    case REG_DWORD:
      return reinterpret_cast<const BYTE*>(&v.number);
    default:
      return v.bytes;
  }
}

LONG Write(const Value& v) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, v.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  if (v.type != REG_NONE) status = RegSetValueExW(key, v.name, 0, v.type, Data(v), DataSize(v));
  RegCloseKey(key);
  return status;
}

// The DLL's own path, for InprocServer32.
LONG WriteServerPath() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&WriteServerPath), &module)) {
    return static_cast<LONG>(GetLastError());
  }
  // The longest path Windows has.
  wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(module, path, sizeof path / sizeof path[0]);
  if (length == 0 || length >= sizeof path / sizeof path[0]) return ERROR_FILENAME_EXCED_RANGE;
  return Write(Text(kServerKey, nullptr, path));
}

// True when the value is there and holds exactly what Write puts there.
bool HoldsOurs(HKEY key, const Value& v) {
  BYTE held[256];
  DWORD type = 0;
  DWORD size = sizeof held;
  return RegQueryValueExW(key, v.name, nullptr, &type, held, &size) == ERROR_SUCCESS &&
         type == v.type && size == DataSize(v) && std::memcmp(held, Data(v), size) == 0;
}

LONG RemoveValue(const Value& v) {
  if (v.type == REG_NONE) return ERROR_SUCCESS;
  HKEY key = nullptr;
  LONG status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, v.key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  if (HoldsOurs(key, v)) status = RegDeleteValueW(key, v.name);
  RegCloseKey(key);
  return status;
}

bool IsEmptyKey(const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD subkeys = 1, values = 1;
  const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                       &values, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return status == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// Deletes v's key and the keys above it, up to removable_from, while they
// are empty.
void PruneKeys(const Value& v) {
  if (v.removable_from == nullptr) return;
  const std::size_t shallowest = std::wcslen(v.removable_from);
  wchar_t path[512];
  std::size_t length = std::wcslen(v.key);
  if (length >= sizeof path / sizeof path[0]) return;
  std::memcpy(path, v.key, (length + 1) * sizeof(wchar_t));
  while (length >= shallowest && IsEmptyKey(path)) {
    if (RegDeleteKeyW(HKEY_LOCAL_MACHINE, path) != ERROR_SUCCESS) return;
    while (length > 0 && path[length - 1] != L'\\') --length;
    if (length == 0) return;
    path[--length] = L'\0';
  }
}

LONG DeleteTree(const wchar_t* path) {
  const LONG status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
  return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

// The decoder of the other word size, registered in the other view of the
// registry (on 32-bit Windows there is one view, where ours is gone).
bool OtherWordSizeRegistered() {
#ifdef _WIN64
  const REGSAM other_view = KEY_WOW64_32KEY;
#else
  const REGSAM other_view = KEY_WOW64_64KEY;
#endif
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, KEY_QUERY_VALUE | other_view, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Tells the shell that associations changed, so that it forgets the
// thumbnails it made without the decoder. shell32 is loaded only here, not
// into every program that decodes pictures.
void TellShell() {
  HMODULE shell = LoadLibraryW(L"shell32.dll");
  if (shell == nullptr) return;
  using Notify = void(WINAPI*)(LONG, UINT, const void*, const void*);
  const auto notify = reinterpret_cast<Notify>(
      reinterpret_cast<void (*)()>(GetProcAddress(shell, "SHChangeNotify")));
  constexpr LONG kAssociationsChanged = 0x08000000;  // SHCNE_ASSOCCHANGED
  if (notify != nullptr) notify(kAssociationsChanged, 0 /* SHCNF_IDLIST */, nullptr, nullptr);
  FreeLibrary(shell);
}

LONG RemoveAll() {
  LONG first_failure = ERROR_SUCCESS;
  auto keep = [&first_failure](LONG status) {
    if (first_failure == ERROR_SUCCESS) first_failure = status;
  };
  keep(DeleteTree(kDecoderKey));
  keep(DeleteTree(kInstanceKey));
  if (!OtherWordSizeRegistered()) {
    for (const Value& v : kSharedValues) keep(RemoveValue(v));
    for (const Value& v : kSharedValues) PruneKeys(v);
  }
  return first_failure;
}

}  // namespace

HRESULT Register() {
  LONG status = WriteServerPath();
  for (const Value& v : kDecoderValues) {
    if (status == ERROR_SUCCESS) status = Write(v);
  }
  for (const Value& v : kSharedValues) {
    if (status == ERROR_SUCCESS) status = Write(v);
  }
  if (status != ERROR_SUCCESS) RemoveAll();
  TellShell();
  return HRESULT_FROM_WIN32(status);
}

HRESULT Unregister() {
  const LONG status = RemoveAll();
  TellShell();
  return HRESULT_FROM_WIN32(status);
}

}  // namespace vorn_wic
