// The four exports of an in-process COM server.
#include <windows.h>

#include "integrations/wic/codec.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  return vorn_wic::GetClassObject(clsid, iid, out);
}

STDAPI DllCanUnloadNow() { return vorn_wic::CanUnload() ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() { return vorn_wic::Register(); }

STDAPI DllUnregisterServer() { return vorn_wic::Unregister(); }
