// The size, speed and order figures every transfer shows.
#include <gtest/gtest.h>

#include "Printers.h"
#include "platform/Text.h"

#include "engine/DownloaderThread.h"
#include "engine/StatusText.h"
#include "engine/Transfer.h"

using engine::DownloadSizeText;
using engine::ListSizeText;
using engine::SpeedText;

// Pins the exact wording of the figures shown during a transfer, along with the order in which
// files are fetched. The functions are called directly with fixed values, without a server or a
// run, so the cases concentrate on the points where a unit, a rounding or an order changes.
TEST(TransferTexts, SpeedText) {
  struct Case {
    double speed;
    // The unit changes at 1,000, not 1,024. Bytes and kilobytes are shown whole, megabytes with
    // one decimal: 123,456,789 gives 123.5 MB/s.
    const char* text;
  } cases[] = {{0, "0 B/s"},          {999.4, "999 B/s"},      {1000, "1 KB/s"},
               {999'499, "999 KB/s"}, {2'500'000, "2.5 MB/s"}, {123'456'789, "123.5 MB/s"}};
  for (const auto& c : cases) EXPECT_EQ(SpeedText(c.speed), std::string(c.text));
}

TEST(TransferTexts, DownloadSizeText) {
  struct Case {
    uint64_t received, expected;
    // The percentage is cut, not rounded: 12,345,678 of 345,000,000 is 3.58%, shown as 3%.
    // Gigabytes begin just above 1,000,000,000, so that exact value still reads "1000 MB". An
    // expected size of 0 counts as complete, which avoids a division by zero.
    const char* text;
  } cases[] = {
      {12'345'678, 345'000'000, "12 MB of 345 MB (3%)"},
      {1'500'000'000, 2'000'000'000, "1.5 GB of 2.0 GB (75%)"},
      {1'000'000'000, 3'000'000'000, "1000 MB of 3.0 GB (33%)"},
      {1'000'000'001, 3'000'000'000, "1.0 GB of 3.0 GB (33%)"},
      {5, 0, "0 MB of 0 MB (100%)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadSizeText(c.received, c.expected), std::string(c.text));
  }
}

TEST(TransferTexts, ListSizeText) {
  EXPECT_EQ(ListSizeText(1'234'567, 1'234'567), std::string("1.2 MB of 1.2 MB"));
  // 60,000 bytes round up to 0.1 MB and 100 down to 0.0. More may be received than was expected.
  EXPECT_EQ(ListSizeText(60'000, 100), std::string("0.1 MB of 0.0 MB"));
}

TEST(DownloadOrder, BigEntriesMoveFirstKeepingTheirOrder) {
  auto list_of = [](std::initializer_list<int64_t> sizes) {
    engine::FileList list;
    for (auto s : sizes) {
      engine::File f;
      f.Size = s;
      // The entry of size 0 has an empty path and has to stay last in both lists.
      f.Path = s ? std::to_string(s) : std::string();
      list.push_back(f);
    }
    return list;
  };
  auto sizes = [](const engine::FileList& list) {
    std::vector<int64_t> out;
    for (const auto& f : list) out.push_back(f.Size);
    return out;
  };
  // The big entries keep their order, 10 then 20 million, but the small ones need not: 1 and 2
  // million end up reversed, as they do when each big entry swaps places with the next slot at the
  // front.
  auto list = list_of({1'000'000, 10'000'000, 2'000'000, 20'000'000, 0});
  engine::MoveBigEntriesFirst(list);
  EXPECT_EQ(sizes(list), (std::vector<int64_t>{10'000'000, 20'000'000, 2'000'000, 1'000'000, 0}));

  // 9,437,184 is 9 × 1,024 × 1,024. An entry of exactly that size is not big; one byte more is.
  list = list_of({9'437'184, 9'437'185, 0});
  engine::MoveBigEntriesFirst(list);
  EXPECT_EQ(sizes(list), (std::vector<int64_t>{9'437'185, 9'437'184, 0}));
}

TEST(DownloadOrder, NewestTimestampIsTheFirstGreatest) {
  engine::FileList list(4);
  list[0].Timestamp = 2;
  list[1].Timestamp = 5;
  list[2].Timestamp = 3;
  EXPECT_EQ(engine::NewestTimestamp(list), 5);
  // An empty list gives 0.
  EXPECT_EQ(engine::NewestTimestamp({}), 0);
}

TEST(StatusTexts, ParameterFollowsTheTextOrTakesItsPlaceholder) {
  struct Case {
    const char* text;
    const char* caption;
  } cases[] = {
      {"Downloading ", "Downloading Data\\a.dat"},
      {"تحميل %s", "تحميل Data\\a.dat"},
      {"%s wird geladen", "Data\\a.dat wird geladen"},
  };
  for (const auto& c : cases) {
    const std::string text = platform::ValidUtf8(c.text);
    // A text without %s gets the parameter appended; otherwise it replaces the %s, wherever that
    // stands. ParameterOf undoes either form when given the same text.
    const std::string caption = engine::WithParameter(text, std::string("Data\\a.dat"));
    EXPECT_EQ(caption, platform::ValidUtf8(c.caption));
    EXPECT_EQ(engine::ParameterOf(caption, text), std::string("Data\\a.dat"));
  }
  // A caption the text did not make is taken whole.
  EXPECT_EQ(engine::ParameterOf(std::string("Loading..."), std::string("Downloading ")),
            std::string("Loading..."));
}
