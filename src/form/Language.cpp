/*
 * Switches the controls to one language. The string table at the language's base refills the
 * catalog, and the picture pack, read at the same base, supplies the button states. The catalog
 * comes first because entry 0 gives the font face and the later entries the captions. With base
 * 100, the full-check pictures are 150 to 152 and the start pictures 153 to 155.
 */
#include "form/Language.h"

#include "config/Catalog.h"
#include "engine/StatusText.h"
#include "form/FontEntry.h"
#include "platform/Controls.h"
#include "skin/ImgBtn.h"

namespace form {

namespace {

// The pack's pictures of a language's buttons, at the language's base plus these ids.
constexpr int kFullCheckDisabled = 50;
constexpr int kFullCheckUp = 51;
constexpr int kFullCheckOver = 52;
constexpr int kStartDisabled = 53;
constexpr int kStartUp = 54;
constexpr int kStartOver = 55;

// The button's pictures for its disabled, up (and down) and over states; the shown picture
// follows the button's state.
void SetButtonPictures(skin::TImgBtn& button, skin::TPngPack& pack, int base, int disabled, int up,
                       int over) {
  platform::TPngImage image;
  platform::TPicture picture;
  auto take = [&](int id) {
    pack.GetImage(base + id, &image);
    picture.Assign(image);
  };
  take(disabled);
  button.SetDisPict(&picture);
  // Only the picture matching the current state is shown, so an enabled button waits for the up
  // picture below.
  if (!button.Enabled()) button.Picture()->Assign(&picture);
  take(up);
  button.SetUpPict(&picture);
  button.SetDownPict(&picture);
  if (button.Enabled()) button.Picture()->Assign(&picture);
  take(over);
  button.SetOverPict(&picture);
}

}  // namespace

void ApplyLanguage(int base, platform::TStringList& catalog, skin::TPngPack& pack,
                   const LanguageControls& c, const std::string& parameter) {
  config::LoadCatalog(base, catalog);
  const std::string face = FontFaceName(catalog[0]);
  // Tag 0 leaves the status text and the face of all five labels unchanged; tag -7 combines entry
  // 7 with the parameter.
  if (const int tag = c.status->Tag(); tag != 0) {
    c.status->SetCaption(tag > 0 ? catalog[tag] : engine::WithParameter(catalog[-tag], parameter));
    for (platform::TLabel* label : {c.status, c.size, c.speed, c.totalCaption, c.fileCaption}) {
      label->Font().Name = face;
      label->Invalidate();
    }
  }
  c.fileCaption->SetCaption(catalog[11]);
  c.totalCaption->SetCaption(catalog[12]);
  SetButtonPictures(*c.fullCheck, pack, base, kFullCheckDisabled, kFullCheckUp, kFullCheckOver);
  SetButtonPictures(*c.start, pack, base, kStartDisabled, kStartUp, kStartOver);
}

bool ReadsRightToLeft(int base) {
  return base == config::kSecondLanguageBase;
}

}  // namespace form
