// The console display: names from the server's list reach the terminal with their control
// characters shown, never obeyed, in the status area, in plain lines and in printed boxes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "console/ConsoleDisplay.h"

namespace {

// A name that sets the terminal's title, rings its bell and clears its screen when printed raw.
const std::string kHostileName = "a\x1b]0;owned\x07\x1b[2Jb.txt";
const std::string kShownName = "a\\x1B]0;owned\\x07\\x1B[2Jb.txt";

// Everything the display printed, in terminal mode or as plain lines.
std::string Printed(bool terminal, const std::function<void(console::ConsoleDisplay&)>& use) {
  FILE* out = std::tmpfile();
  {
    console::ConsoleDisplay display(out, terminal);
    use(display);
    display.Finish();
  }
  std::string text(static_cast<size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  text.resize(std::fread(text.data(), 1, text.size(), out));
  std::fclose(out);
  return text;
}

}  // namespace

TEST(ConsoleDisplay, ControlCharactersFromTheListAreShownEscapedEverywhere) {
  const auto show = [](console::ConsoleDisplay& display) {
    engine::DisplayUpdate update;
    update.statusText = "Downloading " + kHostileName;
    update.sizeText = "1 KB\x1b[1A";
    display.ShowDisplay(update);
    display.ShowMessage(kHostileName + "\nsecond line", "Caption\x1b[31m",
                        platform::MessageIcon::Error);
    display.ShowLine("Transfer failed: " + kHostileName);
  };
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "plain lines");
    const std::string printed = Printed(terminal, show);
    // The display's own cursor movements are the only escape sequences it prints.
    std::string withoutOwn = printed;
    for (size_t at; (at = withoutOwn.find("\x1b[1F\x1b[2K")) != std::string::npos;)
      withoutOwn.erase(at, 8);
    EXPECT_EQ(withoutOwn.find('\x1b'), std::string::npos) << printed;
    EXPECT_EQ(withoutOwn.find('\x07'), std::string::npos) << printed;
    EXPECT_NE(printed.find("Downloading " + kShownName), std::string::npos) << printed;
    EXPECT_NE(printed.find("*** error: Caption\\x1B[31m ***\n" + kShownName + "\nsecond line\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Transfer failed: " + kShownName), std::string::npos) << printed;
    EXPECT_NE(printed.find("1 KB\\x1B[1A"), std::string::npos) << printed;
  }
}
