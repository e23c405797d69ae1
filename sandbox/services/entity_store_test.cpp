/*
 * Checks the keyed store's contract on small records: unique names, lookups, all-or-nothing
 * deletion, listing order and both ways of paging. Most tests build a fresh store through one
 * helper that keys records by id and keeps their names unique, then compare status codes, exact
 * messages and the names left in the listing. The exact texts matter, because the store's callers
 * pass these statuses on as answers. Offset paging is a free function and is tested on plain
 * integers, without a store.
 */
#include "sandbox/services/entity_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sandbox {
namespace {

// The number n takes no part in key or name, so it shows which of two records with the same name
// was kept.
struct Rec {
  robotlibs::Uuid id;
  std::string name;
  int n = 0;
};

using Store = EntityStore<Rec, robotlibs::Uuid>;

robotlibs::Uuid U(unsigned char last) {
  // The braces zero all the bytes, so these ids differ in the last byte only.
  robotlibs::Uuid u{};
  u.bytes[15] = last;
  return u;
}

// With a name function given, only the name is checked for uniqueness on Create; the id serves for
// lookups and deletion.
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
  // The id is new here, so only the name can be the cause of the refusal.
  auto st = s.Create({U(2), "a", 2});
  EXPECT_EQ(st.error_code(), grpc::StatusCode::ALREADY_EXISTS);
  EXPECT_EQ(st.error_message(), "thing a already exists");
  ASSERT_EQ(s.List().size(), 1u);
  EXPECT_EQ(s.List()[0].n, 1);
  // A record may keep its own name; another's is taken.
  EXPECT_TRUE(s.Unused("a", &stored->id).ok());
  // Adding a record may move the stored ones in memory, so the pointer in stored is not used from
  // here on.
  EXPECT_TRUE(s.Create({U(2), "b", 2}).ok());
  // The exception is for b's own id, which does not excuse a name borne by another record.
  EXPECT_EQ(s.Unused("a", &s.List()[1].id).error_code(), grpc::StatusCode::ALREADY_EXISTS);
}

TEST(EntityStore, WithoutANameTheKeyIsUniqueAndMessagesCanBeOwn) {
  // With no name function the text of the key has to be unique, so the two records called "x" can
  // live side by side.
  Store by_id("robot value of", [](const Rec& r) { return r.id; });
  ASSERT_TRUE(by_id.Create({U(1), "x"}).ok());
  EXPECT_TRUE(by_id.Create({U(2), "x"}).ok());
  EXPECT_EQ(by_id.Create({U(1), "y"}).error_message(),
            "robot value of " + U(1).String() + " already exists");

  // The key is a plain string here. Passing nullptr for the name keeps the default check on the
  // key while the message is replaced.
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
  // Shows that Update does not run the change at all when the key is unknown.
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
    // Update changes the stored record in place and undoes nothing, so n stays 7 although the
    // change answers with an error.
    x.n = 7;
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "no");
  });
  EXPECT_EQ(changed.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(s.List()[0].n, 7);
}

TEST(EntityStore, ARequestIdMustBeSixteenBytesBeforeItIsLookedUp) {
  Store s = Named();
  ASSERT_TRUE(s.Create({U(1), "a"}).ok());
  Rec* r = nullptr;
  // Lengths 0, 15 and 17: empty, one byte short and one too long.
  for (std::string bytes : {std::string(), std::string(15, 'x'), std::string(17, 'x')}) {
    utils::UUID pb;
    pb.set_uuid(bytes);
    auto st = GetById(s, pb, r);
    EXPECT_EQ(st.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << bytes.size();
    EXPECT_EQ(st.error_message(), "invalid thing id");
  }
  // Sixteen bytes pass the form check, so this time the answer comes from the store's own lookup.
  EXPECT_EQ(GetById(s, ToPb(U(2)), r).error_code(), grpc::StatusCode::NOT_FOUND);
  ASSERT_TRUE(GetById(s, ToPb(U(1)), r).ok());
  EXPECT_EQ(r->name, "a");
}

TEST(EntityStore, DeleteRemovesAllOrNone) {
  Store s = Named();
  for (unsigned char i = 1; i <= 3; ++i)
    ASSERT_TRUE(s.Create({U(i), std::string(1, 'a' + i - 1)}).ok());
  // The unknown key stands between two known ones. Delete looks up all the keys before it erases,
  // so U(1) survives although it comes first.
  auto st = s.Delete({U(1), U(9), U(3)});
  EXPECT_EQ(st.error_code(), grpc::StatusCode::NOT_FOUND);
  EXPECT_EQ(st.error_message(), "thing " + U(9).String() + " not found");
  EXPECT_EQ(Names(s.List()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(s.Delete({U(1), U(3)}).ok());
  EXPECT_EQ(Names(s.List()), (std::vector<std::string>{"b"}));
}

TEST(EntityStore, ListsInCreationOrderByPageOrByOffset) {
  Store s = Named();
  // Names run from "e" down to "a" while the ids go up, so a listing sorted by name would fail the
  // checks below.
  for (unsigned char i = 1; i <= 5; ++i)
    ASSERT_TRUE(s.Create({U(i), std::string(1, 'f' - i)}).ok());
  using V = std::vector<std::string>;
  EXPECT_EQ(Names(s.List(0, 0, 0, 0)), (V{"e", "d", "c", "b", "a"}));
  // Page 2 of size 2 starts at index (2 - 1) * 2 = 2, which holds "c".
  EXPECT_EQ(Names(s.List(2, 2, 0, 0)), (V{"c", "b"}));
  EXPECT_EQ(Names(s.List(3, 2, 0, 0)), (V{"a"}));
  EXPECT_EQ(Names(s.List(0, 2, 0, 0)), (V{"e", "d"}));  // page 0 is the first
  EXPECT_EQ(Names(s.List(9, 9, 3, 1)), (V{"b"}));       // a limit wins over pages
  EXPECT_EQ(Names(s.List(0, 0, 4, 5)), (V{"a"}));
  // An offset past the end gives an empty list, not an error.
  EXPECT_EQ(Names(s.List(0, 0, 7, 2)), V{});
}

// The customer API's paging: by offset alone, and the offset of what is
// left when something is.
TEST(EntityStore, OffsetPagingTellsWhereTheNextPageStarts) {
  const std::vector<int> all = {10, 11, 12, 13, 14};
  struct Case {
    int offset, limit;
    std::vector<int> items;
    std::optional<size_t> next;
  };
  // For offset 2 and limit 2 the window ends at 4, which is below 5, so 4 is the next offset. For
  // offset 3 and limit 2 it ends at 5, the size of the list, and next stays empty.
  const Case cases[] = {
      {0, 0, {10, 11, 12, 13, 14}, std::nullopt},  // no limit: all
      {0, 2, {10, 11}, 2},
      {2, 2, {12, 13}, 4},
      {3, 2, {13, 14}, std::nullopt},  // the last page has nothing after it
      {4, 9, {14}, std::nullopt},
      {2, 0, {12, 13, 14}, std::nullopt},  // an offset counts without a limit too
      {3, -1, {13, 14}, std::nullopt},     // a negative limit is none
      {-3, 1, {10}, 1},                    // a negative offset is 0
      {5, 1, {}, std::nullopt},
      {9, 0, {}, std::nullopt},  // past the end: nothing, and nothing left
  };
  for (const auto& c : cases) {
    // Adds the offset and limit to a failure's message, as all cases share the same two checks.
    SCOPED_TRACE("offset " + std::to_string(c.offset) + " limit " + std::to_string(c.limit));
    auto page = OffsetPage(all, c.offset, c.limit);
    EXPECT_EQ(page.items, c.items);
    EXPECT_EQ(page.next, c.next);
  }
  EXPECT_EQ(OffsetPage(std::vector<int>{}, 0, 3).items, std::vector<int>{});
}

TEST(EntityStore, SelectsByConditionInCreationOrderAndByKeysInTheirOrder) {
  Store s = Named();
  // i % 2 gives n the values 1, 0, 1, 0, so the condition n == 1 below picks "a" and "c".
  for (unsigned char i = 1; i <= 4; ++i)
    ASSERT_TRUE(s.Create({U(i), std::string(1, 'a' + i - 1), i % 2}).ok());
  auto names = [](const std::vector<const Rec*>& list) {
    std::vector<std::string> out;
    for (const Rec* r : list) out.push_back(r->name);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(names(s.Select([](const Rec& r) { return r.n == 1; })), (V{"a", "c"}));
  EXPECT_EQ(names(s.Select([](const Rec&) { return false; })), V{});
  // A key given twice gives its record twice; an unknown one nothing.
  EXPECT_EQ(names(s.ByKeys({U(3), U(9), U(1), U(3)})), (V{"c", "a", "c"}));

  s.Clear();
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(s.Create({U(1), "a"}).ok());  // a cleared store takes the names again
}

}  // namespace
}  // namespace sandbox
