// The skinned button: an image control whose picture follows its state.
#pragma once

#include "platform/Image.h"

namespace skin {

class TImgBtn : public platform::TImage {
 public:
  void SetEnabled(bool value) override;
};

}  // namespace skin
