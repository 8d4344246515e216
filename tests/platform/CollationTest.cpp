// Ordering texts under the user's locale, ignoring case, by direct comparison and by sort keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Collation.h"
#include "platform/Text.h"

namespace {

int Sign(int value) {
  return (value > 0) - (value < 0);
}

struct Environment {
  const char* lcAll;
  const char* lcCollate;
  const char* lang;
};

// Sets an environment variable (or removes it, for null) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

// Each thread opens its collator once, from the environment of that moment: the work runs on a
// fresh thread under the given variables.
template <typename Work>
void UnderLocale(const Environment& env, Work work) {
  const ScopedVariable all("LC_ALL", env.lcAll);
  const ScopedVariable collate("LC_COLLATE", env.lcCollate);
  const ScopedVariable lang("LANG", env.lang);
  std::thread(work).join();
}

struct Ordered {
  const char* a;
  const char* b;
  int order;  // -1: a first, 0: the same, 1: b first
};

struct LocaleCase {
  const char* name;
  Environment env;
  std::vector<Ordered> pairs;
};

}  // namespace

TEST(Collation, OrdersIgnoringCaseAsTheUsersLocaleDoes) {
  const LocaleCase cases[] = {
      {"C locale: case-folded code units",
       {nullptr, nullptr, "C.UTF-8"},
       {{"a.dat", "B.dat", -1},
        {"DATA\\x", "data\\X", 0},
        {"_x", "a", -1},  // '_' comes before the letters, folded to lower case
        {"Z", "\xC3\xA4", -1},
        {"\xC3\x84pfel", "\xC3\xA4PFEL", 0},
        {"file10", "file2", -1}}},
      {"POSIX locale", {nullptr, nullptr, "POSIX"}, {{"b", "A", 1}, {"_x", "a", -1}}},
      {"German: umlauts among their letters, accents count",
       {nullptr, nullptr, "de_DE.UTF-8"},
       {{"\xC3\x84pfel", "Birne", -1},
        {"\xC3\x96L", "\xC3\xB6l", 0},
        {"\xC3\x96l", "Ol", 1},
        {"a.dat", "B.dat", -1},
        {"DATA\\x", "data\\X", 0},
        {"e", "\xC3\xA9", -1}}},
      {"Swedish: a-umlaut after z",
       {nullptr, nullptr, "sv_SE.UTF-8"},
       {{"zebra", "\xC3\xA4pple", -1}}},
      {"LC_COLLATE before LANG",
       {nullptr, "sv_SE.UTF-8", "de_DE.UTF-8"},
       {{"zebra", "\xC3\xA4pple", -1}}},
      {"LC_ALL before both", {"de_DE.UTF-8", "sv_SE.UTF-8", "C"}, {{"zebra", "\xC3\xA4pple", 1}}},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    UnderLocale(c.env, [&c] {
      for (const Ordered& p : c.pairs) {
        SCOPED_TRACE(std::string(p.a) + " / " + p.b);
        const platform::String a = platform::ValidUtf8(p.a);
        const platform::String b = platform::ValidUtf8(p.b);
        EXPECT_EQ(Sign(platform::CompareUserLocaleIgnoreCase(a, b)), p.order);
        EXPECT_EQ(Sign(platform::CompareUserLocaleIgnoreCase(b, a)), -p.order);
        const std::string ka = platform::UserLocaleSortKey(a), kb = platform::UserLocaleSortKey(b);
        EXPECT_EQ(Sign(ka.compare(kb)), p.order);
      }
    });
  }
}

// Sets order by keys: every pair of a varied word list must compare by key as by the collator,
// and the empty text must come before every other, even one the collator ignores entirely.
TEST(Collation, SortKeysOrderAsTheComparisonDoes) {
  const char* words[] = {"",
                         "\x01",
                         "a",
                         "A",
                         "a b",
                         "a-b",
                         "ab",
                         "a_b",
                         "a\\b",
                         "a.b",
                         "b",
                         "B.dat",
                         "b.DAT\xC3\xA4",  // an ASCII start, then more: keyed unlike ASCII text
                         "b.datz",
                         "\xC3\xA4",
                         "ae",
                         "\xC3\x9F",
                         "ss",
                         "\xC3\xA9",
                         "e",
                         "E",
                         "z",
                         "1",
                         "10",
                         "2",
                         "~",
                         "\xF0\x9F\x98\x80",
                         "\xEF\xBC\xA1",
                         "k",
                         "\xE2\x84\xAA",
                         "\xC4\xB1",
                         "i",
                         "I"};
  for (const char* lang : {"C.UTF-8", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    SCOPED_TRACE(lang);
    UnderLocale({nullptr, nullptr, lang}, [&words] {
      for (const char* x : words) {
        for (const char* y : words) {
          const platform::String a = platform::ValidUtf8(x);
          const platform::String b = platform::ValidUtf8(y);
          const std::string ka = platform::UserLocaleSortKey(a),
                            kb = platform::UserLocaleSortKey(b);
          const int byKey = Sign(ka.compare(kb));
          if (a.empty() || b.empty()) {
            EXPECT_EQ(byKey, Sign(int(b.empty()) - int(a.empty()))) << x << " / " << y;
          } else {
            EXPECT_EQ(byKey, Sign(platform::CompareUserLocaleIgnoreCase(a, b))) << x << " / " << y;
          }
        }
      }
    });
  }
}
