// The main of every test program: runs the tests as gtest_main does, and
// ends with exit code 77, which ctest reports as "Skipped", when a test was
// skipped and none failed. Each skip's reason is printed again at the end,
// one line each.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

struct SkipReasons : testing::EmptyTestEventListener {
  std::set<std::string> Lines;
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (result.skipped()) Lines.insert(result.message());
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  auto* reasons = new SkipReasons;  // owned by the listener list
  testing::UnitTest::GetInstance()->listeners().Append(reasons);
  int result = RUN_ALL_TESTS();
  const testing::UnitTest& tests = *testing::UnitTest::GetInstance();
  for (const std::string& line : reasons->Lines) std::printf("skipped: %s\n", line.c_str());
  if (result == 0 && tests.skipped_test_count() > 0 && tests.failed_test_count() == 0) return 77;
  return result;
}
