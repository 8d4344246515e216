#include "window/FormData.h"

#include "platform/Exception.h"
#include "platform/Resources.h"
#include "window/MainForm.h"

namespace window {

using platform::String;
using platform::TAlignment;
using platform::TLabel;
using skin::TALProgressBar;
using skin::TImgBtn;

namespace {

constexpr unsigned kStatusColour = 0x887E68;   // RGB(136, 126, 104)
constexpr unsigned kCaptionColour = 0xCCC3A8;  // RGB(204, 195, 168)
const std::string kFace = std::string("Cambria");

using Handler = void (TMainForm::*)(platform::TControl*);

void SetState(platform::TControl* control, bool enabled, bool visible) {
  control->SetEnabled(enabled);
  control->SetVisible(visible);
}

TImgBtn* AddButton(TMainForm& form, const char* name, int left, int top, int width, int height,
                   Handler handler) {
  auto* button = form.AddControl<TImgBtn>(std::string(name));
  button->SetBounds(left, top, width, height);
  button->SetAutoSize(true);
  button->OnClick = [&form, handler](platform::TControl* sender) { (form.*handler)(sender); };
  return button;
}

// A button whose four state pictures are form pictures; it shows the up picture.
TImgBtn* AddPictureButton(TMainForm& form, const char* name, int left, int top, int width,
                          int height, Handler handler) {
  TImgBtn* button = AddButton(form, name, left, top, width, height, handler);
  const std::string prefix = std::string(name) + '.';
  platform::TPicture picture;
  picture.Assign(FormPicture(prefix + std::string("UpPict")));
  button->SetUpPict(&picture);
  picture.Assign(FormPicture(prefix + std::string("OverPict")));
  button->SetOverPict(&picture);
  picture.Assign(FormPicture(prefix + std::string("DownPict")));
  button->SetDownPict(&picture);
  picture.Assign(FormPicture(prefix + std::string("DisPict")));
  button->SetDisPict(&picture);
  button->SetEnabled(true);
  return button;
}

TALProgressBar* AddProgressBar(TMainForm& form, const char* name, int left, int top) {
  auto* bar = form.AddControl<TALProgressBar>(std::string(name));
  bar->SetBounds(left, top, 661, 18);
  bar->SetTag(1);
  bar->SetMax(100);
  bar->SetPeakX(-1);
  const std::string prefix = std::string(name) + '.';
  const platform::TPngImage background = FormPicture(prefix + std::string("Background"));
  const platform::TPngImage fill = FormPicture(prefix + std::string("Bar"));
  const platform::TPngImage peak = FormPicture(prefix + std::string("Peak"));
  bar->SetBackground(&background);
  bar->SetBar(&fill);
  bar->SetPeak(&peak);
  return bar;
}

TLabel* AddLabel(TMainForm& form, const char* name, int left, int top, int width, int height,
                 int fontHeight, unsigned colour, TAlignment alignment) {
  auto* label = form.AddControl<TLabel>(std::string(name));
  label->SetBounds(left, top, width, height);
  label->SetTag(1);
  label->Font() = {kFace, fontHeight, colour};
  label->SetAlignment(alignment);
  return label;
}

}  // namespace

platform::TPngImage FormPicture(const std::string& name) {
  const platform::ResourceEntry* entry = platform::FindResource(
      platform::ResourceId::Name(std::string("FORM:") + name), platform::RT_RCDATA);
  if (!entry) throw platform::Exception(std::string("No form picture ") + name);
  platform::TPngImage picture;
  picture.LoadFromBytes(platform::LoadResource(entry));
  return picture;
}

void BuildFormData(TMainForm& f) {
  f.setWindowTitle(QStringLiteral("Duskhollow Games"));
  f.setFixedSize(kFormWidth, kFormHeight);
  f.SetColor(QColor(240, 240, 240));  // clBtnFace
  f.SetTransparentColor(false, QColor(240, 240, 240));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  f.setFont(font);

  f.background = f.AddControl<platform::TImage>(std::string("background"));
  f.background->SetBounds(0, 0, kFormWidth, kFormHeight);
  f.background->SetAutoSize(true);

  f.file_progress = AddProgressBar(f, "file_progress", 94, 468);
  f.CloseBtn = AddPictureButton(f, "CloseBtn", 778, 150, 9, 9, &TMainForm::CloseBtnClick);
  f.total_progress = AddProgressBar(f, "total_progress", 94, 500);
  f.MinBtn = AddPictureButton(f, "MinBtn", 760, 149, 9, 9, &TMainForm::MinBtnClick);
  f.ForumBtn = AddButton(f, "ForumBtn", 719, 8, 47, 33, &TMainForm::ForumBtnClick);
  SetState(f.ForumBtn, false, false);
  f.FbBtn = AddPictureButton(f, "FbBtn", 703, 545, 15, 16, &TMainForm::FbBtnClick);
  f.downloadStatus = AddLabel(f, "downloadStatus", 601, 487, 155, 12, -11, kStatusColour,
                              TAlignment::RightJustify);

  // The start button keeps its size: its pictures are strips of 48 frames, which it shows one
  // frame at a time.
  f.StartBtn = AddButton(f, "StartBtn", 346, 549, 158, 36, &TMainForm::StartBtnClick);
  f.StartBtn->SetAutoSize(false);
  f.StartBtn->SetFramesCount(48);
  f.StartBtn->SetInterval(30);
  f.StartBtn->SetEnabled(false);
  f.FullCheckBtn = AddButton(f, "FullCheckBtn", 634, 518, 121, 16, &TMainForm::FullCheckBtnClick);
  f.FullCheckBtn->SetEnabled(false);

  f.lblStatus =
      AddLabel(f, "lblStatus", 94, 515, 542, 17, -15, kStatusColour, TAlignment::LeftJustify);
  f.lblStatus->SetCaption(std::string("Loading..."));
  f.engBtn = AddButton(f, "engBtn", 772, 53, 19, 12, &TMainForm::engBtnClick);
  f.engBtn->SetTag(0);
  SetState(f.engBtn, false, false);
  f.secondlangBtn = AddButton(f, "secondlangBtn", 772, 35, 19, 12, &TMainForm::secondlangBtnClick);
  f.secondlangBtn->SetTag(100);
  SetState(f.secondlangBtn, false, false);
  f.speedStatus =
      AddLabel(f, "speedStatus", 631, 455, 125, 12, -11, kStatusColour, TAlignment::RightJustify);
  f.fileProgress =
      AddLabel(f, "fileProgress", 94, 451, 120, 17, -15, kCaptionColour, TAlignment::LeftJustify);
  f.fileProgress->SetCaption(std::string("File Progress"));
  f.totalProgress =
      AddLabel(f, "totalProgress", 94, 483, 120, 17, -15, kCaptionColour, TAlignment::LeftJustify);
  f.totalProgress->SetCaption(std::string("Total Progress"));
  f.WebsiteBtn = AddPictureButton(f, "WebsiteBtn", 665, 543, 19, 18, &TMainForm::WebsiteBtnClick);
  f.AccountBtn = AddButton(f, "AccountBtn", 674, 588, 18, 18, &TMainForm::AccountBtnClick);
  SetState(f.AccountBtn, false, false);
  f.DiscordBtn = AddPictureButton(f, "DiscordBtn", 737, 543, 18, 18, &TMainForm::DiscordBtnClick);

  f.Panel1 = new TPanel(&f);
  f.Panel1->setObjectName(QStringLiteral("Panel1"));
  f.Panel1->setGeometry(772, 8, 752, 21);
  f.Panel1->SetCaption(QStringLiteral("Panel1"));
  f.Panel1->hide();
}

}  // namespace window
