// Laying the layers onto the picture. Layer 0 is drawn straight into the
// host's pixel block; a later layer shows only through pixels that are still
// transparent, and the transparency map says where those are, so a later
// layer costs what it can still change, not what it claims to cover.
#pragma once

#include "decode/layer_walk.h"
#include "decode/transparency_map.h"

// Draws layer 0 onto the bottom-up picture, every pixel of it: what the layer
// does not reach is zero, and so is the row padding. With a map (when later
// layers follow), records which positions are left transparent.
void DrawFirstLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                    unsigned char transparent, TransparencyMap* map);

// Merges a later layer onto the bottom-up picture: a pixel takes the layer's
// value only where it is still the transparent index.
void MergeLayer(const RunTables& layer, const PictureSize& size, unsigned char* pixels,
                unsigned char transparent, TransparencyMap* map);
