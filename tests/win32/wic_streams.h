// Streams the WIC test hands to CreateDecoderFromStream: bytes in memory
// given out the way awkward streams give them (a few at a time, failing
// part way, claiming more than was asked, without end), and counted.
#pragma once

#include <objidl.h>

#include <cstdint>
#include <vector>

struct StreamBehaviour {
  ULONG most_a_read = 0xFFFFFFFFu;   // hands over at most this many bytes a Read
  ULONGLONG fail_from = ~0ull;       // a Read that reaches this position fails
  ULONGLONG overstate_from = ~0ull;  // a Read from here on claims a byte more than asked
  bool endless = false;              // past the bytes, zeros without end
};

// Creates a stream over a copy of bytes; the caller releases it.
IStream* NewTestStream(const std::vector<unsigned char>& bytes, const StreamBehaviour& behaviour);

// What the stream has handed over so far: the furthest position read.
ULONGLONG FurthestRead(IStream* stream);
