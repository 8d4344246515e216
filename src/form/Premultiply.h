// The background window's picture as a layered window expects it: colour bytes premultiplied by
// alpha.
#pragma once

#include "platform/Pixels.h"

namespace form {

// number * numerator / denominator rounded to the nearest integer, halves away from zero; -1 for
// a zero denominator (as the system's MulDiv).
int MulDiv(int number, int numerator, int denominator);

// Every pixel (B, G, R, a) of the straight-alpha `picture` becomes (B·a/255, G·a/255, R·a/255, a),
// each quotient rounded by MulDiv. The result is Premultiplied and carries alpha.
platform::Pixels PremultiplyPicture(const platform::Pixels& picture);

}  // namespace form
