/*
 * Keeps the sessions in one process-wide map under one mutex, handing out shared pointers so that
 * a session found here stays usable after another thread removes it. Lookups match on both id and
 * robot. Removal only unlinks a session; closing it happens after the mutex is released, because
 * Close waits for the shell process.
 */
#include "sandbox/services/pty_registry.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "sandbox/services/services.h"

namespace sandbox {

namespace {

struct Registry {
  std::mutex mu;
  std::map<robotlibs::Uuid, std::shared_ptr<Session>> sessions;
};

Registry& Sessions() {
  static Registry r;
  return r;
}

}  // namespace

void AddSession(std::shared_ptr<Session> session) {
  auto& reg = Sessions();
  std::lock_guard<std::mutex> lock(reg.mu);
  reg.sessions[session->id()] = std::move(session);
}

std::shared_ptr<Session> FindSession(const robotlibs::Uuid& id, const robotlibs::Uuid& robot) {
  auto& reg = Sessions();
  std::lock_guard<std::mutex> lock(reg.mu);
  auto it = reg.sessions.find(id);
  // Another robot's session gets the same null as an unknown id.
  if (it == reg.sessions.end() || it->second->robot() != robot) return nullptr;
  return it->second;
}

std::shared_ptr<Session> RemoveSession(const robotlibs::Uuid& id, const robotlibs::Uuid& robot) {
  auto& reg = Sessions();
  std::lock_guard<std::mutex> lock(reg.mu);
  auto it = reg.sessions.find(id);
  if (it == reg.sessions.end() || it->second->robot() != robot) return nullptr;
  std::shared_ptr<Session> s = std::move(it->second);
  reg.sessions.erase(it);
  return s;
}

std::vector<std::shared_ptr<Session>> SessionsOf(const robotlibs::Uuid& robot) {
  std::vector<std::shared_ptr<Session>> mine;
  {
    auto& reg = Sessions();
    std::lock_guard<std::mutex> lock(reg.mu);
    for (const auto& [id, s] : reg.sessions) {
      if (s->robot() == robot) mine.push_back(s);
    }
  }
  // The map iterates in id order, so age order has to be made here.
  std::sort(mine.begin(), mine.end(),
            [](const auto& a, const auto& b) { return a->created() < b->created(); });
  return mine;
}

// The ended sessions are closed outside the registry's lock.
void PruneEndedSessions() {
  std::vector<std::shared_ptr<Session>> gone;
  {
    auto& reg = Sessions();
    std::lock_guard<std::mutex> lock(reg.mu);
    for (auto it = reg.sessions.begin(); it != reg.sessions.end();) {
      // ended() takes the session's lock inside the registry's, so code holding a session's lock
      // must not call in here.
      if (it->second->ended()) {
        // This reference keeps the destructor, which joins the reader thread, from running under
        // the lock.
        gone.push_back(it->second);
        it = reg.sessions.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& s : gone) s->Close();
}

void StopAllShells() {
  std::map<robotlibs::Uuid, std::shared_ptr<Session>> all;
  {
    auto& reg = Sessions();
    std::lock_guard<std::mutex> lock(reg.mu);
    // The swap leaves the registry empty, so no later lookup finds a session being closed.
    all.swap(reg.sessions);
  }
  for (auto& [id, s] : all) s->Close();
}

}  // namespace sandbox
