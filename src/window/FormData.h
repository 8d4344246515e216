// The launcher form's data: every control with its place, size, font, colour, tag, state and
// handler, created in the order that is also their painting order, and the form's own pictures.
#pragma once

#include <string>
#include "platform/Graphics.h"

namespace window {

class TMainForm;

constexpr int kFormWidth = 849;
constexpr int kFormHeight = 645;

// Creates the published parts of `form` and binds their handlers.
void BuildFormData(TMainForm& form);

// The form picture "<Control>.<Property>" carried as the data resource "FORM:<Control>.<Property>".
// Raises platform::Exception when the launcher does not carry it.
platform::TPngImage FormPicture(const platform::String& name);

}  // namespace window
