// The launcher form's data on the Qt form: the form's own properties, the controls of the shared
// form data (form/FormData.h) and the news panel.
#pragma once

#include "form/FormData.h"

namespace window {

class TMainForm;

using form::FormPicture;
using form::kFormHeight;
using form::kFormWidth;

// Creates the published parts of `form` and binds their handlers.
void BuildFormData(TMainForm& form);

}  // namespace window
