#include "skin/ImgBtn.h"

namespace skin {

void TImgBtn::SetEnabled(bool value) {
  TImage::SetEnabled(value);
}

}  // namespace skin
