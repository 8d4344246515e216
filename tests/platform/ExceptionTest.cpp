// The application's standard exception display.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Printers.h"
#include "platform/Exception.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

struct DisplayCase {
  const char* message;
  const char* shown;
};

// The last character decides. In ASCII '!' (0x21), ')' (0x29) and ',' (0x2C) lie below '.' (0x2E),
// so those messages stay as they are, while the 'f' of "0f" and the digit '7' lie above it and
// gain a full stop. An empty message has no last character and stays empty.
TEST(ExceptionDisplay, AddsAFullStopOnlyAfterACharacterThatSortsAfterIt) {
  const DisplayCase cases[] = {
      {"Invalid hash: 0f", "Invalid hash: 0f."},   {"No resource!", "No resource!"},
      {"No such image!", "No such image!"},        {"Already a sentence.", "Already a sentence."},
      {"Bad value (12)", "Bad value (12)"},        {"Trailing comma,", "Trailing comma,"},
      {"Ends in a digit 7", "Ends in a digit 7."}, {"", ""},
  };
  platform::SetApplicationTitle(std::string("Duskhollow Games"));
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(c.message);
    // A recorder made anew for each case keeps the boxes of earlier cases out of the comparison.
    platform::MessageBoxRecorder boxes;
    platform::ShowException(platform::Exception(platform::ValidUtf8(c.message)));
    platform::ShowException(std::runtime_error(c.message));
    const platform::MessageRecord expected{platform::ValidUtf8(c.shown),
                                           std::string("Duskhollow Games"),
                                           platform::MessageIcon::Error};
    // The platform's own exception and a standard one must give identical boxes, hence the same
    // record twice.
    EXPECT_EQ(boxes.Records(), (std::vector<platform::MessageRecord>{expected, expected}));
  }
}

}  // namespace
