// The version of every program of the project: one number set in CMake, plus the commit it was
// built from.
#pragma once

#include <string>

namespace version {

// The release number, e.g. "1.4.0".
const char* Number();
// The commit the build came from (short hash, "+changes" when the tree differed from it), or
// "unknown commit" when the build was made outside a git checkout.
const char* Commit();
// "PROGRAM NUMBER (COMMIT)", what every program's --version prints.
std::string Line(const std::string& program);

}  // namespace version
