// In-memory picture geometry for the image subsystem: stretching a decoded
// picture to an exact size, flattening transparency, white padding and row or
// column cuts. Every function works on its own buffers only, so any number of
// threads may stretch pictures at once.
#pragma once

#include "runtime/image.h"

namespace rt {

// The whole picture stretched to exactly width x height (aspect ratio not
// kept). Shrinking averages every source pixel under a target pixel with a
// triangle filter; enlarging interpolates linearly. False (and `out` empty)
// when either picture size is not allowed.
bool resample_picture(const Picture& in, int width, int height, Picture& out);

// Every pixel laid over white and made opaque, as an encoder without alpha
// would show it.
void flatten_onto_white(Picture& picture);

// White bands of the given sizes around the picture (all sizes >= 0).
// False when the result would be too large.
bool pad_picture_white(const Picture& in, int left, int top, int right, int bottom, Picture& out);

// The rectangle of `width` x `height` pixels whose top-left pixel is (x, y),
// rows counted from the top. False when it does not lie inside the picture.
bool crop_picture(const Picture& in, int x, int y, int width, int height, Picture& out);

}  // namespace rt
