// Service handlers of the object commands: records on the metadata service,
// the robot asked to upload, and the bytes to and from the object store.
#pragma once

#include <functional>

#include "cli/s3/meta_client.h"
#include "cli/s3/robot_upload.h"
#include "cmd/s3/s3.h"
#include "framework/command.h"

namespace cmd::s3 {

void AddHandlers(fw::HandlerMap& map);

// The handlers with their services given, so that a test can run one
// against substitutes; AddHandlers connects first, as the commands always
// have.
using cli::s3::MetaClient;
using cli::s3::RobotUploadClient;

void Head(const HeadOptions& o, const fw::IO& io, MetaClient& meta);
void List(const ListOptions& o, const fw::IO& io, MetaClient& meta);
void ListS3(const fw::IO& io, MetaClient& meta);
// The robot is connected to only when it must be asked for the file.
void Get(const GetOptions& o, const fw::IO& io, MetaClient& meta,
         const std::function<RobotUploadClient()>& robot);
// robot: this machine's id, which the record names as the source.
void Put(const PutOptions& o, const fw::IO& io, MetaClient& meta, const robotlibs::Uuid& robot);

// This machine's id: the first of the two usual files that can be read.
robotlibs::Uuid MachineId();

}  // namespace cmd::s3
