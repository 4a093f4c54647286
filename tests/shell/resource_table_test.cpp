#include "shell/resource_table.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace ivz {
namespace {

struct Request : Resource {
  explicit Request(int n = 0, int* closes = nullptr) : n(n), closes(closes) {}
  void close() override {
    if (closes) ++*closes;
  }
  int n;
  int* closes;
};
struct Body : Resource {};

TEST(ResourceTable, AddGetTakeClose) {
  ResourceTable table;
  int closes = 0;
  const auto a = table.add(std::make_shared<Request>(1, &closes));
  const auto b = table.add(std::make_shared<Request>(2, &closes));
  EXPECT_NE(a, b);
  EXPECT_GT(a, 0u);
  EXPECT_EQ(table.get<Request>(a).value()->n, 1);
  // A resource id naming another kind of object is as invalid as an unknown one.
  EXPECT_EQ(table.get<Body>(a).error(), "resource id " + std::to_string(a) + " is invalid");
  EXPECT_EQ(table.take<Body>(a).error(), "resource id " + std::to_string(a) + " is invalid");
  EXPECT_EQ(table.size(), 2u);

  auto taken = table.take<Request>(b);
  ASSERT_TRUE(taken.ok());
  EXPECT_EQ(taken.value()->n, 2);
  EXPECT_FALSE(table.get<Request>(b).ok());
  EXPECT_EQ(closes, 0);  // taking hands the object over, it is not closed

  ASSERT_TRUE(table.close(a).ok());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(table.close(a).error(), "resource id " + std::to_string(a) + " is invalid");
  EXPECT_EQ(table.size(), 0u);
}

TEST(ResourceTable, NeverReusesAResourceId) {
  ResourceTable table;
  const auto first = table.add(std::make_shared<Request>());
  ASSERT_TRUE(table.close(first).ok());
  const auto second = table.add(std::make_shared<Request>());
  EXPECT_NE(first, second);
  EXPECT_FALSE(table.get<Request>(first).ok());
}

TEST(ResourceTable, ClearClosesEverything) {
  int closes = 0;
  {
    ResourceTable table;
    for (int i = 0; i < 3; ++i) table.add(std::make_shared<Request>(i, &closes));
    auto kept = table.get<Request>(1).value();
    table.clear();
    EXPECT_EQ(closes, 3);
    EXPECT_EQ(kept->n, 0);  // a command still holding its copy keeps a valid object
    table.add(std::make_shared<Request>(9, &closes));
  }
  EXPECT_EQ(closes, 4);  // the table's end closes what is left
}

TEST(ResourceTable, HandsOutDistinctResourceIdsAcrossThreads) {
  ResourceTable table;
  std::vector<std::vector<ResourceId>> ids(4);
  std::vector<std::thread> threads;
  for (auto& mine : ids) {
    threads.emplace_back([&table, &mine] {
      for (int i = 0; i < 500; ++i) mine.push_back(table.add(std::make_shared<Request>()));
    });
  }
  for (auto& t : threads) t.join();
  std::set<ResourceId> all;
  for (const auto& mine : ids) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 2000u);
  EXPECT_EQ(table.size(), 2000u);
}

}  // namespace
}  // namespace ivz
