#include "shell/resource_table.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>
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

// A request whose signal has a resource id of its own, as a fetch's has.
struct Paired : Request {
  using Request::Request;
  ResourceId companion() const override { return signal; }
  ResourceId signal = 0;
};

TEST(ResourceTable, ClosingAResourceClosesItsCompanionAndOnlyIt) {
  ResourceTable table;
  int closes = 0;
  auto request = std::make_shared<Paired>(1, &closes);
  request->signal = table.add(std::make_shared<Request>(2, &closes));
  const auto rid = table.add(request);
  const auto other = table.add(std::make_shared<Request>(3, &closes));
  ASSERT_TRUE(table.close(rid).ok());
  EXPECT_EQ(closes, 2);
  EXPECT_FALSE(table.get<Request>(request->signal).ok());
  EXPECT_TRUE(table.get<Request>(other).ok());
  EXPECT_EQ(table.size(), 1u);
  // A companion already gone (taken by its own command) is no error.
  auto again = std::make_shared<Paired>(4, &closes);
  again->signal = table.add(std::make_shared<Request>(5, &closes));
  const auto second = table.add(again);
  ASSERT_TRUE(table.take<Request>(again->signal).ok());
  EXPECT_TRUE(table.close(second).ok());
}

const ResourceBound kThree{3, "three at most"};

TEST(ResourceTable, ABoundClosesTheLeastRecentlyUsedAndSaysSoAtItsNextUse) {
  ResourceTable table;
  int closes = 0;
  const auto unbounded = table.add(std::make_shared<Request>(0, &closes));
  std::vector<ResourceId> ids;
  for (int i = 1; i <= 3; ++i) ids.push_back(table.add(std::make_shared<Body>(), kThree));
  ASSERT_TRUE(table.get<Body>(ids[0]).ok());  // used: ids[1] is now the oldest
  const auto fourth = table.add(std::make_shared<Body>(), kThree);
  EXPECT_EQ(table.get<Body>(ids[1]).error(),
            "resource id " + std::to_string(ids[1]) + " was closed: three at most");
  EXPECT_EQ(table.close(ids[1]).error(), table.get<Body>(ids[1]).error());
  for (const auto rid : {ids[0], ids[2], fourth, unbounded}) {
    EXPECT_TRUE(table.get<Resource>(rid).ok()) << rid;
  }
  // Taking or closing one makes room without closing another.
  ASSERT_TRUE(table.take<Body>(ids[2]).ok());
  const auto fifth = table.add(std::make_shared<Body>(), kThree);
  for (const auto rid : {ids[0], fourth, fifth}) EXPECT_TRUE(table.get<Body>(rid).ok()) << rid;
  EXPECT_EQ(closes, 0);  // the unbounded one is never counted
  EXPECT_EQ(table.size(), 4u);
}

TEST(ResourceTable, ABoundClosesWhatItDropsAndForgetsOldDropsInTheEnd) {
  struct Counted : Resource {
    explicit Counted(int* closes) : closes(closes) {}
    void close() override { ++*closes; }
    int* closes;
  };
  ResourceTable table;
  int closes = 0;
  const auto first = table.add(std::make_shared<Counted>(&closes), kThree);
  for (int i = 0; i < 5000; ++i) table.add(std::make_shared<Counted>(&closes), kThree);
  EXPECT_EQ(closes, 5001 - 3);
  EXPECT_EQ(table.size(), 3u);
  // Only the latest drops are remembered for their text.
  EXPECT_EQ(table.get<Resource>(first).error(), ResourceTable::invalid_rid_error(first));
}

}  // namespace
}  // namespace ivz
