/*
 * Finds a form picture among the raw-data resources under "FORM:" plus its name and decodes it; a
 * missing one raises before anything is decoded.
 */
#include "form/FormData.h"

#include "platform/Exception.h"
#include "platform/Resources.h"

namespace form {

platform::TPngImage FormPicture(const std::string& name) {
  const platform::ResourceEntry* entry = platform::FindResource(
      platform::ResourceId::Name(std::string("FORM:") + name), platform::RT_RCDATA);
  if (!entry) throw platform::Exception(std::string("No form picture ") + name);
  platform::TPngImage picture;
  picture.LoadFromBytes(platform::LoadResource(entry));
  return picture;
}

}  // namespace form
