// What the DLL's exports ask of the COM objects (codec.cpp).
#pragma once

#include <windows.h>

namespace vorn_wic {

// The class factory of the decoder's CLSID, or CLASS_E_CLASSNOTAVAILABLE.
HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
// True when no object and no server lock is alive.
bool CanUnload();

// Writes the registry keys WIC and the shell need (registration.cpp); on a
// failure nothing of them is left.
HRESULT Register();
// Removes every key and value Register wrote, and nothing else.
HRESULT Unregister();

}  // namespace vorn_wic
