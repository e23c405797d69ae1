// The single-line text form of a message that the robot commands print:
// fields in declaration order as name:value, nested messages as name:{...},
// one space between fields, an empty message as nothing.
#pragma once

#include <google/protobuf/message.h>

#include <string>

namespace robotlibs {

std::string SingleLineText(const google::protobuf::Message& msg);

}  // namespace robotlibs
