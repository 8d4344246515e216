/*
 * Runs from the TMainForm constructor: window properties come first, then the shared controls,
 * then the news panel.
 */
#include "window/FormData.h"

#include "window/MainForm.h"

namespace window {

void BuildFormData(TMainForm& f) {
  f.setWindowTitle(QStringLiteral("Duskhollow Games"));
  f.setFixedSize(kFormWidth, kFormHeight);
  f.SetColor(QColor(240, 240, 240));  // clBtnFace
  f.SetTransparentColor(false, QColor(240, 240, 240));
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  f.setFont(font);

  form::BuildControls(f);

  const platform::TRect& place = form::kNewsPanelPlace;
  f.Panel1 = new TPanel(&f);
  f.Panel1->setObjectName(QStringLiteral("Panel1"));
  f.Panel1->setGeometry(place.Left, place.Top, place.Width(), place.Height());
  f.Panel1->SetCaption(QStringLiteral("Panel1"));
  // Even hidden, Panel1 supplies the geometry that CreateNewsPanel gives the browser and
  // ShowNewsPanel adds to the mask.
  f.Panel1->hide();
}

}  // namespace window
