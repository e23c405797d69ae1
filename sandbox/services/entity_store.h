// A keyed store of one kind of record for the sandbox's services: create
// (a taken name is ALREADY_EXISTS), get (an unknown key is NOT_FOUND), list
// in creation order with the services' paging, select, update in place and
// delete.
//
// It holds no lock of its own: a service keeps several stores that one call
// may touch together, so the caller holds the service's lock around every use.
#pragma once

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "robot-libs/protobuf/uuid.h"
#include "sandbox/services/wire.h"

namespace sandbox {

// How a key appears in messages.
inline std::string KeyText(const std::string& key) { return key; }
inline std::string KeyText(const robotlibs::Uuid& key) { return key.String(); }

// Applies offset/limit, else page (from 1) and page_size; all zero is all.
template <typename T>
std::vector<T> Page(const std::vector<T>& all, int page, int page_size, int offset, int limit) {
  size_t from = 0, count = all.size();
  if (limit > 0) {
    from = static_cast<size_t>(std::max(offset, 0));
    count = static_cast<size_t>(limit);
  } else if (page_size > 0) {
    from = static_cast<size_t>(std::max(page, 1) - 1) * static_cast<size_t>(page_size);
    count = static_cast<size_t>(page_size);
  }
  std::vector<T> out;
  for (size_t i = from; i < all.size() && out.size() < count; ++i) out.push_back(all[i]);
  return out;
}

// Paging by offset alone, as the customer API pages: the items from offset
// (a negative one is 0), at most limit of them (0 or less: all the rest).
// next is the offset of the first item left after them, when one is left.
template <typename T>
struct OffsetWindow {
  std::vector<T> items;
  std::optional<size_t> next;
};

template <typename T>
OffsetWindow<T> OffsetPage(const std::vector<T>& all, int offset, int limit) {
  size_t begin = std::min(all.size(), static_cast<size_t>(std::max(offset, 0)));
  size_t end = limit > 0 ? std::min(all.size(), begin + static_cast<size_t>(limit)) : all.size();
  OffsetWindow<T> out;
  out.items.assign(all.begin() + static_cast<std::ptrdiff_t>(begin),
                   all.begin() + static_cast<std::ptrdiff_t>(end));
  if (end < all.size()) out.next = end;
  return out;
}

template <typename Record, typename Key>
class EntityStore {
 public:
  using KeyOf = std::function<Key(const Record&)>;
  using NameOf = std::function<std::string(const Record&)>;
  using Message = std::function<std::string(const std::string& name)>;

  // what: the kind as messages name it ("config file"). key: a record's key.
  // name: the text that must be unique among the records (the key's own
  // text when omitted). exists: the message for a taken name, by default
  // "<what> <name> already exists".
  EntityStore(std::string what, KeyOf key, NameOf name = nullptr, Message exists = nullptr)
      : what_(std::move(what)),
        key_(std::move(key)),
        name_(std::move(name)),
        exists_(std::move(exists)) {
    if (!name_) name_ = [k = key_](const Record& r) { return KeyText(k(r)); };
    if (!exists_)
      exists_ = [w = what_](const std::string& n) { return w + " " + n + " already exists"; };
  }

  const std::string& what() const { return what_; }

  Record* Find(const Key& key) {
    for (auto& r : records_) {
      if (key_(r) == key) return &r;
    }
    return nullptr;
  }
  const Record* Find(const Key& key) const { return const_cast<EntityStore*>(this)->Find(key); }

  // ALREADY_EXISTS when another record than the one keyed except bears name.
  grpc::Status Unused(const std::string& name, const Key* except = nullptr) const {
    for (const auto& r : records_) {
      if (name_(r) == name && !(except && key_(r) == *except)) {
        return grpc::Status(grpc::StatusCode::ALREADY_EXISTS, exists_(name));
      }
    }
    return grpc::Status::OK;
  }

  // Adds the record, last in the listing; out points at the stored copy.
  grpc::Status Create(Record r, Record** out = nullptr) {
    if (auto st = Unused(name_(r)); !st.ok()) return st;
    records_.push_back(std::move(r));
    if (out) *out = &records_.back();
    return grpc::Status::OK;
  }

  // NOT_FOUND "<what> <key> not found" for an unknown key.
  grpc::Status Get(const Key& key, Record*& out) {
    out = Find(key);
    if (!out) {
      return grpc::Status(grpc::StatusCode::NOT_FOUND, what_ + " " + KeyText(key) + " not found");
    }
    return grpc::Status::OK;
  }

  // Runs change on the stored record; its status is the answer.
  template <typename Change>
  grpc::Status Update(const Key& key, Change&& change) {
    Record* r = nullptr;
    if (auto st = Get(key, r); !st.ok()) return st;
    return change(*r);
  }

  // Removes every keyed record, or none when one of them is unknown.
  grpc::Status Delete(const std::vector<Key>& keys) {
    for (const auto& k : keys) {
      Record* r = nullptr;
      if (auto st = Get(k, r); !st.ok()) return st;
    }
    records_.erase(std::remove_if(records_.begin(), records_.end(),
                                  [&](const Record& r) {
                                    return std::find(keys.begin(), keys.end(), key_(r)) !=
                                           keys.end();
                                  }),
                   records_.end());
    return grpc::Status::OK;
  }

  // Every record, in creation order.
  const std::vector<Record>& List() const { return records_; }
  std::vector<Record> List(int page, int page_size, int offset, int limit) const {
    return Page(records_, page, page_size, offset, limit);
  }
  bool empty() const { return records_.empty(); }

  // The records keep accepts, in creation order.
  template <typename Keep>
  std::vector<const Record*> Select(Keep&& keep) const {
    std::vector<const Record*> out;
    for (const auto& r : records_) {
      if (keep(r)) out.push_back(&r);
    }
    return out;
  }

  // The records of the keys, in the order of the keys (a key given twice
  // gives its record twice); unknown keys are left out.
  std::vector<const Record*> ByKeys(const std::vector<Key>& keys) const {
    std::vector<const Record*> out;
    for (const auto& k : keys) {
      if (const Record* r = Find(k)) out.push_back(r);
    }
    return out;
  }

  void Clear() { records_.clear(); }

 private:
  std::string what_;
  KeyOf key_;
  NameOf name_;
  Message exists_;
  std::vector<Record> records_;
};

inline grpc::Status Invalid(const std::string& msg) {
  return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, msg);
}

// The record of a request's id: a malformed id is INVALID_ARGUMENT
// "invalid <what> id" before the store is asked.
template <typename Record>
grpc::Status GetById(EntityStore<Record, robotlibs::Uuid>& store, const utils::UUID& pb,
                     Record*& out) {
  auto id = IdOf(pb);
  if (!id) {
    return grpc::Status(grpc::StatusCode::INVALID_ARGUMENT, "invalid " + store.what() + " id");
  }
  return store.Get(*id, out);
}

}  // namespace sandbox
