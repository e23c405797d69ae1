#include "sandbox/services/entity_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sandbox {
namespace {

struct Rec {
  robotlibs::Uuid id;
  std::string name;
  int n = 0;
};

using Store = EntityStore<Rec, robotlibs::Uuid>;

robotlibs::Uuid U(unsigned char last) {
  robotlibs::Uuid u{};
  u.bytes[15] = last;
  return u;
}

Store Named() {
  return Store(
      "thing", [](const Rec& r) { return r.id; }, [](const Rec& r) { return r.name; });
}

std::vector<std::string> Names(const std::vector<Rec>& list) {
  std::vector<std::string> out;
  for (const auto& r : list) out.push_back(r.name);
  return out;
}

TEST(EntityStore, ATakenNameIsAlreadyExistsAndTheStoreKeepsTheFirst) {
  Store s = Named();
  Rec* stored = nullptr;
  ASSERT_TRUE(s.Create({U(1), "a", 1}, &stored).ok());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->n, 1);
  auto st = s.Create({U(2), "a", 2});
  EXPECT_EQ(st.error_code(), grpc::StatusCode::ALREADY_EXISTS);
  EXPECT_EQ(st.error_message(), "thing a already exists");
  ASSERT_EQ(s.List().size(), 1u);
  EXPECT_EQ(s.List()[0].n, 1);
  // A record may keep its own name; another's is taken.
  EXPECT_TRUE(s.Unused("a", &stored->id).ok());
  EXPECT_TRUE(s.Create({U(2), "b", 2}).ok());
  EXPECT_EQ(s.Unused("a", &s.List()[1].id).error_code(), grpc::StatusCode::ALREADY_EXISTS);
}

TEST(EntityStore, WithoutANameTheKeyIsUniqueAndMessagesCanBeOwn) {
  Store by_id("robot value of", [](const Rec& r) { return r.id; });
  ASSERT_TRUE(by_id.Create({U(1), "x"}).ok());
  EXPECT_TRUE(by_id.Create({U(2), "x"}).ok());
  EXPECT_EQ(by_id.Create({U(1), "y"}).error_message(),
            "robot value of " + U(1).String() + " already exists");

  EntityStore<Rec, std::string> own(
      "release", [](const Rec& r) { return r.name; }, nullptr,
      [](const std::string& v) { return "channel c already has release " + v; });
  ASSERT_TRUE(own.Create({U(1), "v1"}).ok());
  EXPECT_EQ(own.Create({U(2), "v1"}).error_message(), "channel c already has release v1");
}

TEST(EntityStore, GetAndUpdateOfAnUnknownKeyAreNotFound) {
  Store s = Named();
  ASSERT_TRUE(s.Create({U(1), "a", 1}).ok());
  Rec* r = nullptr;
  auto st = s.Get(U(9), r);
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "thing " + U(9).String() + " not found");
  EXPECT_EQ(r, nullptr);
  bool ran = false;
  EXPECT_EQ(s.Update(U(9),
                     [&](Rec&) {
                       ran = true;
                       return grpc::Status::OK;
                     })
                .error_code(),
            grpc::StatusCode::NOT_FOUND);
  EXPECT_FALSE(ran);

  ASSERT_TRUE(s.Get(U(1), r).ok());
  EXPECT_EQ(r->name, "a");
  // The change's own answer comes back, and its edits stay.
  auto changed = s.Update(U(1), [](Rec& x) {
    x.n = 7;
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no");
  });
  EXPECT_EQ(changed.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.List()[0].n, 7);
}

TEST(EntityStore, DeleteRemovesAllOrNone) {
  Store s = Named();
  for (unsigned char i = 1; i <= 3; ++i)
    ASSERT_TRUE(s.Create({U(i), std::string(1, 'a' + i - 1)}).ok());
  auto st = s.Delete({U(1), U(9), U(3)});
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "thing " + U(9).String() + " not found");
  EXPECT_EQ(Names(s.List()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(s.Delete({U(1), U(3)}).ok());
  EXPECT_EQ(Names(s.List()), (std::vector<std::string>{"b"}));
}

TEST(EntityStore, ListsInCreationOrderByPageOrByOffset) {
  Store s = Named();
  for (unsigned char i = 1; i <= 5; ++i)
    ASSERT_TRUE(s.Create({U(i), std::string(1, 'f' - i)}).ok());
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(s.List(0, 0, 0, 0)), (V{"e", "d", "c", "b", "a"}));
  EXPECT_EQ(Names(s.List(2, 2, 0, 0)), (V{"c", "b"}));
  EXPECT_EQ(Names(s.List(3, 2, 0, 0)), (V{"a"}));
  EXPECT_EQ(Names(s.List(0, 2, 0, 0)), (V{"e", "d"}));  // page 0 is the first
  EXPECT_EQ(Names(s.List(9, 9, 3, 1)), (V{"b"}));       // a limit wins over pages
  EXPECT_EQ(Names(s.List(0, 0, 4, 5)), (V{"a"}));
  EXPECT_EQ(Names(s.List(0, 0, 7, 2)), V{});
}

}  // namespace
}  // namespace sandbox
