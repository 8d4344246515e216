// The launcher form's data: every control with its place, size, font, colour, tag, state and
// handler, created in the order that is also their painting order, and the form's own pictures.
// Each window's form builds from it: a form type gives AddControl<T>(name), the published parts
// and the handlers named below.
#pragma once

#include <string>
#include <type_traits>

#include "platform/Controls.h"
#include "platform/Graphics.h"
#include "skin/ALProgressBar.h"
#include "skin/ImgBtn.h"

namespace form {

constexpr int kFormWidth = 849;
constexpr int kFormHeight = 645;
// Where the news panel lies on the form.
constexpr platform::TRect kNewsPanelPlace{772, 8, 772 + 752, 8 + 21};

// The form picture "<Control>.<Property>" carried as the data resource "FORM:<Control>.<Property>".
// Raises platform::Exception when the launcher does not carry it.
platform::TPngImage FormPicture(const platform::String& name);

namespace formdata {

constexpr unsigned kStatusColour = 0x887E68;   // RGB(136, 126, 104)
constexpr unsigned kCaptionColour = 0xCCC3A8;  // RGB(204, 195, 168)
constexpr char kFace[] = "Cambria";

inline void SetState(platform::TControl* control, bool enabled, bool visible) {
  control->SetEnabled(enabled);
  control->SetVisible(visible);
}

// A handler of the form (or of a base it inherits the handler from); never deduced from.
template <typename Form>
using Handler = std::type_identity_t<void (Form::*)(platform::TControl*)>;

template <typename Form>
skin::TImgBtn* AddButton(Form& form, const char* name, int left, int top, int width, int height,
                         Handler<Form> handler) {
  auto* button = form.template AddControl<skin::TImgBtn>(std::string(name));
  button->SetBounds(left, top, width, height);
  button->SetAutoSize(true);
  button->OnClick = [&form, handler](platform::TControl* sender) { (form.*handler)(sender); };
  return button;
}

// A button whose four state pictures are form pictures; it shows the up picture.
template <typename Form>
skin::TImgBtn* AddPictureButton(Form& form, const char* name, int left, int top, int width,
                                int height, Handler<Form> handler) {
  skin::TImgBtn* button = AddButton(form, name, left, top, width, height, handler);
  const std::string prefix = std::string(name) + '.';
  platform::TPicture picture;
  picture.Assign(FormPicture(prefix + "UpPict"));
  button->SetUpPict(&picture);
  picture.Assign(FormPicture(prefix + "OverPict"));
  button->SetOverPict(&picture);
  picture.Assign(FormPicture(prefix + "DownPict"));
  button->SetDownPict(&picture);
  picture.Assign(FormPicture(prefix + "DisPict"));
  button->SetDisPict(&picture);
  button->SetEnabled(true);
  return button;
}

template <typename Form>
skin::TALProgressBar* AddProgressBar(Form& form, const char* name, int left, int top) {
  auto* bar = form.template AddControl<skin::TALProgressBar>(std::string(name));
  bar->SetBounds(left, top, 661, 18);
  bar->SetTag(1);
  bar->SetMax(100);
  bar->SetPeakX(-1);
  const std::string prefix = std::string(name) + '.';
  const platform::TPngImage background = FormPicture(prefix + "Background");
  const platform::TPngImage fill = FormPicture(prefix + "Bar");
  const platform::TPngImage peak = FormPicture(prefix + "Peak");
  bar->SetBackground(&background);
  bar->SetBar(&fill);
  bar->SetPeak(&peak);
  return bar;
}

template <typename Form>
platform::TLabel* AddLabel(Form& form, const char* name, int left, int top, int width, int height,
                           int fontHeight, unsigned colour, platform::TAlignment alignment) {
  auto* label = form.template AddControl<platform::TLabel>(std::string(name));
  label->SetBounds(left, top, width, height);
  label->SetTag(1);
  label->Font() = {kFace, fontHeight, colour};
  label->SetAlignment(alignment);
  return label;
}

}  // namespace formdata

// Creates the graphic controls of the form data on `f`, in their order, and binds their handlers.
// The form's own properties and the news panel are each window's.
template <typename Form>
void BuildControls(Form& f) {
  using namespace formdata;
  using platform::TAlignment;
  f.background = f.template AddControl<platform::TImage>(std::string("background"));
  f.background->SetBounds(0, 0, kFormWidth, kFormHeight);
  f.background->SetAutoSize(true);

  f.file_progress = AddProgressBar(f, "file_progress", 94, 468);
  f.CloseBtn = AddPictureButton(f, "CloseBtn", 778, 150, 9, 9, &Form::CloseBtnClick);
  f.total_progress = AddProgressBar(f, "total_progress", 94, 500);
  f.MinBtn = AddPictureButton(f, "MinBtn", 760, 149, 9, 9, &Form::MinBtnClick);
  f.ForumBtn = AddButton(f, "ForumBtn", 719, 8, 47, 33, &Form::ForumBtnClick);
  SetState(f.ForumBtn, false, false);
  f.FbBtn = AddPictureButton(f, "FbBtn", 703, 545, 15, 16, &Form::FbBtnClick);
  f.downloadStatus = AddLabel(f, "downloadStatus", 601, 487, 155, 12, -11, kStatusColour,
                              TAlignment::RightJustify);

  // The start button keeps its size: its pictures are strips of 48 frames, which it shows one
  // frame at a time.
  f.StartBtn = AddButton(f, "StartBtn", 346, 549, 158, 36, &Form::StartBtnClick);
  f.StartBtn->SetAutoSize(false);
  f.StartBtn->SetFramesCount(48);
  f.StartBtn->SetInterval(30);
  f.StartBtn->SetEnabled(false);
  f.FullCheckBtn = AddButton(f, "FullCheckBtn", 634, 518, 121, 16, &Form::FullCheckBtnClick);
  f.FullCheckBtn->SetEnabled(false);

  f.lblStatus =
      AddLabel(f, "lblStatus", 94, 515, 542, 17, -15, kStatusColour, TAlignment::LeftJustify);
  f.lblStatus->SetCaption(std::string("Loading..."));
  f.engBtn = AddButton(f, "engBtn", 772, 53, 19, 12, &Form::engBtnClick);
  f.engBtn->SetTag(0);
  SetState(f.engBtn, false, false);
  f.secondlangBtn = AddButton(f, "secondlangBtn", 772, 35, 19, 12, &Form::secondlangBtnClick);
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
  f.WebsiteBtn = AddPictureButton(f, "WebsiteBtn", 665, 543, 19, 18, &Form::WebsiteBtnClick);
  f.AccountBtn = AddButton(f, "AccountBtn", 674, 588, 18, 18, &Form::AccountBtnClick);
  SetState(f.AccountBtn, false, false);
  f.DiscordBtn = AddPictureButton(f, "DiscordBtn", 737, 543, 18, 18, &Form::DiscordBtnClick);
}

}  // namespace form
