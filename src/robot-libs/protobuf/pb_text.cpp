/*
 * Writes a protobuf message as one line of name:value pairs, using reflection so that it works for
 * whatever message type it is given. Append walks the fields and asks Value for the text of each
 * element; for a nested message Value calls Append again, so the recursion goes as deep as the
 * message does.
 */
#include "robot-libs/protobuf/pb_text.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/reflection.h>

#include <cmath>

#include "base/gofmt.h"
#include "base/strconv.h"

namespace robotlibs {

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// A float field arrives here widened to double, so bits passes its real size on to FormatFloat.
std::string FloatText(double v, int bits) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return base::FormatFloat(v, bits);
}

void Append(std::string& out, const Message& msg);

// index counts only for repeated fields. The getter must match both the field's type and its
// repeatedness, since protobuf treats a mismatch as a fatal error.
std::string Value(const Message& msg, const FieldDescriptor* f, int index) {
  const Reflection* r = msg.GetReflection();
  bool rep = f->is_repeated();
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return std::to_string(rep ? r->GetRepeatedInt32(msg, f, index) : r->GetInt32(msg, f));
    case FieldDescriptor::CPPTYPE_INT64:
      return std::to_string(rep ? r->GetRepeatedInt64(msg, f, index) : r->GetInt64(msg, f));
    case FieldDescriptor::CPPTYPE_UINT32:
      return std::to_string(rep ? r->GetRepeatedUInt32(msg, f, index) : r->GetUInt32(msg, f));
    case FieldDescriptor::CPPTYPE_UINT64:
      return std::to_string(rep ? r->GetRepeatedUInt64(msg, f, index) : r->GetUInt64(msg, f));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return FloatText(rep ? r->GetRepeatedDouble(msg, f, index) : r->GetDouble(msg, f), 64);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return FloatText(rep ? r->GetRepeatedFloat(msg, f, index) : r->GetFloat(msg, f), 32);
    case FieldDescriptor::CPPTYPE_BOOL:
      return (rep ? r->GetRepeatedBool(msg, f, index) : r->GetBool(msg, f)) ? "true" : "false";
    case FieldDescriptor::CPPTYPE_ENUM: {
      // Read as a number, so a value that the enum does not define is still printed, as its
      // digits.
      int v = rep ? r->GetRepeatedEnumValue(msg, f, index) : r->GetEnumValue(msg, f);
      const auto* ev = f->enum_type()->FindValueByNumber(v);
      return ev ? ev->name() : std::to_string(v);
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      // Fields of type bytes also have this C++ type, so they are quoted the same way.
      std::string s = rep ? r->GetRepeatedString(msg, f, index) : r->GetString(msg, f);
      return base::Quote(s);
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      const Message& sub = rep ? r->GetRepeatedMessage(msg, f, index) : r->GetMessage(msg, f);
      // Starts empty because Append puts a space before a field whenever its string has content.
      // An empty nested message gives "{}".
      std::string inner;
      Append(inner, sub);
      return "{" + inner + "}";
    }
  }
  return "";
}

// Walks the declared fields only, so extensions and unknown fields do not appear. A repeated field
// repeats its name, as in "id:1 id:2", and an empty one prints nothing.
void Append(std::string& out, const Message& msg) {
  const auto* d = msg.GetDescriptor();
  const Reflection* r = msg.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    int count = 1;
    if (f->is_repeated()) {
      count = r->FieldSize(msg, f);
    } else if (!r->HasField(msg, f)) {
      // A field without presence tracking counts as unset at its default, so a plain proto3 zero
      // is left out.
      continue;
    }
    for (int k = 0; k < count; ++k) {
      if (!out.empty()) out += ' ';
      out += f->name();
      out += ':';
      out += Value(msg, f, k);
    }
  }
}

}  // namespace

std::string SingleLineText(const Message& msg) {
  std::string out;
  Append(out, msg);
  return out;
}

}  // namespace robotlibs
