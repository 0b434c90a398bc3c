// The codec's identities, each as WIC takes it and as the registry spells
// it. They never change: a changed CLSID would leave the old registration
// behind on every machine that has one.
#pragma once

#include <windows.h>

#define VORN_WIC_DECODER_CLSID L"{BFF1C961-400B-4BCE-B83F-C1EAF1311270}"
#define VORN_WIC_CONTAINER_FORMAT L"{69DF3E3F-C677-4610-BB7E-F7C6514410F3}"
#define VORN_WIC_VENDOR L"{631EEFDC-B6A7-453C-8027-E31A5065F976}"

namespace vorn_wic {

// The decoder's class.
constexpr GUID kDecoderClsid = {
    0xBFF1C961, 0x400B, 0x4BCE, {0xB8, 0x3F, 0xC1, 0xEA, 0xF1, 0x31, 0x12, 0x70}};
// What GetContainerFormat answers for a VORN image.
constexpr GUID kContainerFormat = {
    0x69DF3E3F, 0xC677, 0x4610, {0xBB, 0x7E, 0xF7, 0xC6, 0x51, 0x44, 0x10, 0xF3}};
// The vendor WIC lists the decoder under.
constexpr GUID kVendor = {
    0x631EEFDC, 0xB6A7, 0x453C, {0x80, 0x27, 0xE3, 0x1A, 0x50, 0x65, 0xF9, 0x76}};

}  // namespace vorn_wic
