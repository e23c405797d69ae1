// Every shell session of every environment, by id: the pseudo-terminal
// services of all environments share it, so that shutdown can end them all.
#pragma once

#include <memory>
#include <vector>

#include "robot-libs/protobuf/uuid.h"
#include "sandbox/services/pty_session.h"

namespace sandbox {

void AddSession(std::shared_ptr<Session> session);

// The session of that id when it belongs to robot, else null.
std::shared_ptr<Session> FindSession(const robotlibs::Uuid& id, const robotlibs::Uuid& robot);

// Takes the session of that id out when it belongs to robot; null when none does.
std::shared_ptr<Session> RemoveSession(const robotlibs::Uuid& id, const robotlibs::Uuid& robot);

// The robot's sessions, oldest first.
std::vector<std::shared_ptr<Session>> SessionsOf(const robotlibs::Uuid& robot);

// Forgets the sessions whose shell has exited, reaping it.
void PruneEndedSessions();

}  // namespace sandbox
