// The form's language: the catalog of a language applied to the labels and to the two large
// buttons, whose pictures carry the language's text.
#pragma once

#include <string>

#include "platform/StringList.h"
#include "skin/PngPack.h"

namespace platform {
class TLabel;
}
namespace skin {
class TImgBtn;
}

namespace form {

// The controls that carry a language.
struct LanguageControls {
  platform::TLabel* status = nullptr;
  platform::TLabel* size = nullptr;
  platform::TLabel* speed = nullptr;
  platform::TLabel* totalCaption = nullptr;
  platform::TLabel* fileCaption = nullptr;
  skin::TImgBtn* fullCheck = nullptr;
  skin::TImgBtn* start = nullptr;
};

// Fills `catalog` for the language at string-table `base` and applies it: the status text (its
// label's Tag is its catalog id, negative when it carries `parameter`), the labels' font face,
// the two captions, and the state pictures of the full-check and start buttons.
void ApplyLanguage(int base, platform::TStringList& catalog, skin::TPngPack& pack,
                   const LanguageControls& controls, const std::string& parameter);

// Whether a language reads from right to left (the second one, Arabic).
bool ReadsRightToLeft(int base);

}  // namespace form
