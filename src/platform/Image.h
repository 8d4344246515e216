// The framework's image control: a graphic control that shows a picture.
#pragma once

#include "platform/Controls.h"

namespace platform {

class TImage : public TGraphicControl {};

}  // namespace platform
