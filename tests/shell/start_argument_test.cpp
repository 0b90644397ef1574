// The start-up argument rule over a table of arguments: what part of each is the picture path.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "start_argument.h"

namespace {

struct ArgumentCase {
  const char *argument;
  const char *path;
};

void PrintTo(const ArgumentCase &c, std::ostream *os) {
  *os << '[' << c.argument << ']';
}

class StartArgumentTest : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(StartArgumentTest, GivesThePicturePath) {
  const ArgumentCase &c = GetParam();
  const char *start = nullptr;
  const size_t length = StartArgumentPath(c.argument, &start);
  ASSERT_NE(start, nullptr);
  EXPECT_GE(start, c.argument) << "the path lies within the argument";
  EXPECT_LE(start + length, c.argument + strlen(c.argument));
  EXPECT_EQ(std::string(start, length), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Startup, StartArgumentTest,
    ::testing::Values(
        // One quoted path loses its quotes; several give the first.
        ArgumentCase{"\"C:\\pics\\a b.bmp\"", "C:\\pics\\a b.bmp"}, ArgumentCase{"\"\"", ""},
        ArgumentCase{"\"a b.bmp\" \"c d.bmp\"", "a b.bmp"},
        ArgumentCase{"\"a b.bmp\"\t\"c d.bmp\"   \"e.bmp\"", "a b.bmp"},
        ArgumentCase{"\"a.bmp\" \"\"", "a.bmp"},
        // A quoted first path followed by unquoted ones, or by blanks, is the first path too.
        ArgumentCase{"\"a b.bmp\" c.bmp", "a b.bmp"},
        ArgumentCase{"\"a b.bmp\" c.bmp \"e f.bmp\"", "a b.bmp"},
        ArgumentCase{"\"a.bmp\" ", "a.bmp"}, ArgumentCase{"\"a.bmp\" \"b.bmp", "a.bmp"},
        // Everything else stands as it is.
        ArgumentCase{"", ""}, ArgumentCase{"a.bmp", "a.bmp"},
        ArgumentCase{"C:\\my pics\\a.bmp", "C:\\my pics\\a.bmp"}, ArgumentCase{"\"", "\""},
        ArgumentCase{"\"a.bmp", "\"a.bmp"}, ArgumentCase{"a.bmp\"", "a.bmp\""},
        ArgumentCase{" \"a.bmp\"", " \"a.bmp\""},
        ArgumentCase{"\"a.bmp\"\"b.bmp\"", "\"a.bmp\"\"b.bmp\""},
        ArgumentCase{"a.bmp \"c d.bmp\"", "a.bmp \"c d.bmp\""},
        ArgumentCase{"\"a\"b\"", "\"a\"b\""}));

TEST(StartArgument, NoArgumentTextIsAnEmptyPath) {
  const char *start = nullptr;
  EXPECT_EQ(StartArgumentPath(nullptr, &start), 0u);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(*start, '\0');
}

} // namespace
