// The string list and the memory stream.
#include <gtest/gtest.h>

#include "Printers.h"
#include "platform/Text.h"

#include "platform/Exception.h"
#include "platform/MemoryStream.h"
#include "platform/StringList.h"

// With one element in the list, 0 is the only valid index: -1 lies below the range, 1 is the first
// past the end.
TEST(StringList, IndexOutsideTheListRaisesTheIndexError) {
  platform::TStringList list;
  list.Add(std::string("a"));
  EXPECT_EQ(list[0], std::string("a"));
  for (int index : {-1, 1, 18}) {
    try {
      (void)list[index];
      ADD_FAILURE() << "no error for " << index;
    } catch (const platform::EStringListError& e) {
      EXPECT_EQ(e.Message(), platform::Format("List index out of bounds (%1)", index));
    }
  }
}

TEST(MemoryStream, WritesGrowAndReadsStopAtTheEnd) {
  platform::TMemoryStream s;
  s.Write("hello", 5);
  s.SetPosition(3);
  // Writing at 3 overwrites the last two bytes of "hello", so the size stays 5.
  s.Write("p!", 2);
  EXPECT_EQ(s.ToString(), "help!");
  s.SetPosition(2);
  char buf[8] = {};
  // From position 2 only 3 of the 5 bytes remain, fewer than the 8 asked for; the zeroed buffer
  // ends the text.
  EXPECT_EQ(s.Read(buf, sizeof buf), 3u);
  EXPECT_STREQ(buf, "lp!");
  EXPECT_EQ(s.Read(buf, sizeof buf), 0u);
  // The reads left the position at 5; cutting the size to 2 must pull it back to the new end.
  s.SetSize(2);
  EXPECT_EQ(s.ToString(), "he");
  EXPECT_EQ(s.Position(), 2);
}
