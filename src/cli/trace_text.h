// The request trace's text of a Protocol Buffers message, read from its wire
// bytes field by field: the single-line text form ("name: \"x\" inner { n: 1
// }"), with what must not reach a terminal or a log left out. Values under
// secret-looking names show as "[redacted]" (and so does the value of a
// wrapper message under such a name); a field this build does not know shows as its
// number and size only ("7: [12 bytes]"), since a newer server may put a
// credential there; a text that holds a JSON or YAML document shows with the
// values of its secret-looking keys redacted; every text is quoted with its
// control bytes escaped. Reading stops once the text has reached its bound,
// so a large answer costs no more than its first few kilobytes.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/zero_copy_stream.h>
#include <google/protobuf/message.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "robot-libs/trace/trace.h"

namespace cli {

// "{...}" of a message of type d read from in (to its end).
std::string TraceWire(const google::protobuf::Descriptor* d,
                      google::protobuf::io::ZeroCopyInputStream* in,
                      size_t max = robotlibs::trace::kMaxShown);
std::string TraceWire(const google::protobuf::Descriptor* d, std::string_view bytes,
                      size_t max = robotlibs::trace::kMaxShown);

// The same for a message in memory (its unknown fields included).
std::string TraceText(const google::protobuf::Message& m, size_t max = robotlibs::trace::kMaxShown);

// A text value as the trace shows it: quoted, a document's secrets
// redacted, a text that names a secret but is no document as its size only.
std::string TraceString(std::string_view value, size_t max = robotlibs::trace::kMaxShown);

}  // namespace cli
