/*
 * Turns the JSON `items` argument into a list of CompressItem. Each entry is either an object read
 * by key or an array read by position, and both forms go through one table of seven fields whose
 * readers check the JSON kind and range and store into the item. The first failure anywhere ends
 * the whole read with one message naming what was found and what was expected, without the index
 * of the entry.
 */
#include "commands/compress/read_compress_items.h"

#include <array>
#include <limits>
#include <string>
#include <string_view>

namespace orvandel {
namespace {

using nlohmann::json;

// What the reader found, in the words of its messages.
std::string unexpected(const json& value) {
  // Scalars also show their text, so a quality of 300 is reported as "integer `300`".
  switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      // Replacing bad UTF-8 keeps the message writable whatever the string holds.
      return "string " + value.dump(-1, ' ', false, json::error_handler_t::replace);
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
  }
  // Reached only when the type is none of the kinds listed above.
  return "value";
}

Failure invalid_type(const json& value, std::string_view expected) {
  return fail("invalid type: " + unexpected(value) + ", expected " + std::string(expected));
}

Failure invalid_value(const json& value, std::string_view expected) {
  return fail("invalid value: " + unexpected(value) + ", expected " + std::string(expected));
}

Failure invalid_length(std::size_t length, std::string_view expected) {
  return fail("invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Outcome<std::string> read_string(const json& value) {
  if (!value.is_string()) return invalid_type(value, "a string");
  return value.get<std::string>();
}

Outcome<bool> read_bool(const json& value) {
  if (!value.is_boolean()) return invalid_type(value, "a boolean");
  return value.get<bool>();
}

// Only JSON integers inside the range count: 80.0 is a float and "80" a string, both refused.
template <class T>
Outcome<T> read_unsigned(const json& value, std::string_view name) {
  // For uint8_t this is 255: 256 is refused as an invalid value, while -1 takes the signed branch
  // below and is refused there.
  constexpr auto top = std::numeric_limits<T>::max();
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > top) return invalid_value(value, name);
    return static_cast<T>(n);
  }
  // is_number_integer also holds for unsigned numbers, so only signed ones get here; the negative
  // check comes before the cast, so the cast never wraps.
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > top) return invalid_value(value, name);
    return static_cast<T>(n);
  }
  return invalid_type(value, name);
}

template <class T>
Outcome<std::optional<T>> read_optional_unsigned(const json& value, std::string_view name) {
  // null counts as absent, so in the array form it fills an optional position, and in the object
  // form it reads the same as a missing key.
  if (value.is_null()) return std::optional<T>{};
  auto n = read_unsigned<T>(value, name);
  if (!n) return fail(n.error());
  return std::optional<T>(n.value());
}

// A failed read leaves the field untouched and passes its message on unchanged.
template <class T>
Outcome<Done> assign(Outcome<T> read, T& field) {
  if (!read) return fail(read.error());
  field = std::move(read.value());
  return Done{};
}

// `required` is checked only in the object form; the array form needs every position, the optional
// ones included.
struct Field {
  std::string_view name;
  bool required;
  Outcome<Done> (*read)(const json& value, CompressItem& item);
};

// In the order of the array form.
const std::array<Field, 7> kFields = {{
    {"input", true,
     [](const json& v, CompressItem& item) { return assign(read_string(v), item.input); }},
    {"format", true,
     [](const json& v, CompressItem& item) { return assign(read_string(v), item.format); }},
    {"quality", true,
     [](const json& v, CompressItem& item) {
       // Quality must be a JSON integer from 0 to 255.
       return assign(read_unsigned<std::uint8_t>(v, "u8"), item.quality);
     }},
    {"width", false,
     [](const json& v, CompressItem& item) {
       return assign(read_optional_unsigned<std::uint32_t>(v, "u32"), item.width);
     }},
    {"height", false,
     [](const json& v, CompressItem& item) {
       return assign(read_optional_unsigned<std::uint32_t>(v, "u32"), item.height);
     }},
    {"keep_aspect", true,
     [](const json& v, CompressItem& item) { return assign(read_bool(v), item.keep_aspect); }},
    {"target_kb", false,
     [](const json& v, CompressItem& item) {
       return assign(read_optional_unsigned<std::uint64_t>(v, "u64"), item.target_kb);
     }},
}};

// Entries come in ascending key order (the JSON value keeps objects sorted); unknown keys are
// skipped unexamined. Only then are the required fields checked, in field order.
Outcome<CompressItem> read_from_object(const json& object) {
  CompressItem item;
  std::array<bool, kFields.size()> seen{};
  for (const auto& [key, value] : object.items()) {
    for (std::size_t f = 0; f < kFields.size(); ++f) {
      if (kFields[f].name != key) continue;
      // A failure stops at once, so errors surface in key order: {"quality": 300, "format": 1}
      // reports `format` because it sorts first.
      if (auto read = kFields[f].read(value, item); !read) return fail(read.error());
      seen[f] = true;
    }
  }
  // Present fields are read before any is found missing, so a bad value is reported ahead of an
  // absent required field.
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    if (kFields[f].required && !seen[f])
      return fail("missing field `" + std::string(kFields[f].name) + "`");
  }
  return item;
}

Outcome<CompressItem> read_from_array(const json& array) {
  CompressItem item;
  for (std::size_t f = 0; f < kFields.size(); ++f) {
    // Here f equals the array's length: a five-element array gives "invalid length 5, expected
    // struct CompressItem with 7 elements".
    if (f >= array.size()) return invalid_length(f, "struct CompressItem with 7 elements");
    if (auto read = kFields[f].read(array[f], item); !read) return fail(read.error());
  }
  // All seven fields are read first, so a bad element is reported before an over-long array.
  if (array.size() > kFields.size()) return invalid_length(array.size(), "fewer elements in array");
  return item;
}

}  // namespace

Outcome<std::vector<CompressItem>> read_compress_items(const nlohmann::json& items) {
  if (!items.is_array()) return invalid_type(items, "a sequence");
  std::vector<CompressItem> out;
  // The vector is built only when every entry reads, so the caller gets either all items or none.
  out.reserve(items.size());
  for (const auto& entry : items) {
    // Strings, numbers, booleans and null are refused as entries.
    Outcome<CompressItem> item =
        entry.is_object()  ? read_from_object(entry)
        : entry.is_array() ? read_from_array(entry)
                           : Outcome<CompressItem>(invalid_type(entry, "struct CompressItem"));
    if (!item) return fail(item.error());
    out.push_back(std::move(item.value()));
  }
  return out;
}

}  // namespace orvandel
