#include "engine/PendingDisplay.h"

#include "platform/Controls.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace engine {

void ApplyDisplay(PendingDisplay& display, const DownloadSettings& settings,
                  TaskbarProgress* taskbar) {
  int tag;
  bool visible;
  if (display.StatusTag.Take(tag)) settings.StatusLabel->SetTag(tag);
  if (display.SizeVisible.Take(visible)) settings.SizeLabel->SetVisible(visible);
  if (display.SpeedVisible.Take(visible)) settings.SpeedLabel->SetVisible(visible);

  int64_t value;
  if (display.FilePosition.Take(value)) settings.FileBar->SetPosition(value);
  if (display.FileMax.Take(value)) settings.FileBar->SetMax(value);
  if (display.TotalPosition.Take(value)) {
    settings.TotalBar->SetPosition(value);
    if (taskbar) taskbar->SetProgressValue(settings.TotalBar->Position(), settings.TotalBar->Max());
  }
  if (display.TotalMax.Take(value)) settings.TotalBar->SetMax(value);
  String text;
  if (display.StatusText.Take(text)) settings.StatusLabel->SetCaption(text);
  if (display.SizeText.Take(text)) settings.SizeLabel->SetCaption(text);
  if (display.SpeedText.Take(text)) settings.SpeedLabel->SetCaption(text);
}

void ApplyButtons(const DownloadSettings& settings, bool enabled) {
  settings.StartButton->SetEnabled(enabled);
  settings.FullCheckButton->SetEnabled(enabled);
}

}  // namespace engine
