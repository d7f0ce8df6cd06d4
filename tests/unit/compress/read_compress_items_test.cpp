/*
 * Table-driven test of read_compress_items. Each case gives the items argument as JSON and either
 * the items it must yield or the exact refusal text. Accepted items are flattened by as_arrays
 * into seven-element arrays so one JSON comparison checks every field. The cases cover the object
 * and array forms, the range and type of each field, missing fields, which error wins when several
 * apply, and arguments that are not lists of items.
 */
#include "commands/compress/read_compress_items.h"

#include <gtest/gtest.h>

namespace orvandel {
namespace {

using nlohmann::json;

struct ReaderCase {
  const char* name;
  const char* items;     // the argument as the page sends it
  const char* accepted;  // the items read back as an array of seven-element arrays, or null
  const char* error;     // the message, when refused
};

// The order input, format, quality, width, height, keep_aspect, target_kb matches the
// seven-element array form, so an accepted array reads back as itself.
json as_arrays(const std::vector<CompressItem>& items) {
  json out = json::array();
  // An empty optional becomes JSON null, so an absent field and an explicit null compare the same.
  auto opt = [](const auto& v) { return v ? json(*v) : json(nullptr); };
  for (const auto& i : items)
    out.push_back({i.input, i.format, i.quality, opt(i.width), opt(i.height), i.keep_aspect,
                   opt(i.target_kb)});
  return out;
}

// Quality, width and target_kb accept 255, 4294967295 and 18446744073709551615, while quality 300
// and width 4294967296 are refused. Unknown keys are skipped. nlohmann::json keeps object keys
// sorted, so fields are read alphabetically and the first bad value in that order is reported, as
// with format before quality. Missing fields are reported only when no value is bad, in the order
// input, format, quality, keep_aspect. The array form is read element by element, so a wrong type
// comes before a short length.
const ReaderCase kCases[] = {
    {"empty list", "[]", "[]", nullptr},
    {"object with required fields only",
     R"([{"input":"a.jpg","format":"png","quality":80,"keep_aspect":true}])",
     R"([["a.jpg","png",80,null,null,true,null]])", nullptr},
    {"object with every field and unknown keys of any type",
     R"([{"zzz":{},"input":"a","format":"","quality":255,"width":4294967295,"height":0,
          "keep_aspect":false,"target_kb":18446744073709551615,"aaa":[1,2]}])",
     R"([["a","",255,4294967295,0,false,18446744073709551615]])", nullptr},
    {"null optional fields", R"([{"input":"a","format":"x","quality":0,"width":null,
                                  "height":null,"keep_aspect":true,"target_kb":null}])",
     R"([["a","x",0,null,null,true,null]])", nullptr},
    {"seven-element array", R"([["b.png","PNG",90,640,null,false,50]])",
     R"([["b.png","PNG",90,640,null,false,50]])", nullptr},
    {"quality 300", R"([{"input":"a","format":"jpg","quality":300,"keep_aspect":true}])", nullptr,
     "invalid value: integer `300`, expected u8"},
    {"quality as a fraction", R"([{"input":"a","format":"jpg","quality":80.0,"keep_aspect":true}])",
     nullptr, "invalid type: floating point `80.0`, expected u8"},
    {"quality as a string", R"([{"input":"a","format":"jpg","quality":"80","keep_aspect":true}])",
     nullptr, "invalid type: string \"80\", expected u8"},
    {"target_kb -1",
     R"([{"input":"a","format":"jpg","quality":8,"keep_aspect":true,"target_kb":-1}])", nullptr,
     "invalid value: integer `-1`, expected u64"},
    {"width above 32 bits",
     R"([{"input":"a","format":"jpg","quality":8,"keep_aspect":true,"width":4294967296}])", nullptr,
     "invalid value: integer `4294967296`, expected u32"},
    {"keep_aspect as a number", R"([{"input":"a","format":"jpg","quality":8,"keep_aspect":1}])",
     nullptr, "invalid type: integer `1`, expected a boolean"},
    {"input as a number", R"([{"input":5,"format":"jpg","quality":8,"keep_aspect":true}])", nullptr,
     "invalid type: integer `5`, expected a string"},
    {"input null", R"([{"input":null,"format":"jpg","quality":8,"keep_aspect":true}])", nullptr,
     "invalid type: null, expected a string"},
    {"missing keep_aspect", R"([{"input":"a","format":"jpg","quality":8}])", nullptr,
     "missing field `keep_aspect`"},
    {"required fields are missed in order input, format, quality, keep_aspect",
     R"([{"keep_aspect":true,"format":"jpg"}])", nullptr, "missing field `input`"},
    {"a bad value wins over a missing field", R"([{"width":"wide"}])", nullptr,
     "invalid type: string \"wide\", expected u32"},
    {"entries are read in key order: format before quality",
     R"([{"quality":-3,"format":7,"input":"a","keep_aspect":true}])", nullptr,
     "invalid type: integer `7`, expected a string"},
    {"entries are read in key order: height before width",
     R"([{"width":-1,"height":true,"input":"a","format":"jpg","quality":1,"keep_aspect":true}])",
     nullptr, "invalid type: boolean `true`, expected u32"},
    {"short array", R"([["a","jpg",80]])", nullptr,
     "invalid length 3, expected struct CompressItem with 7 elements"},
    {"long array", R"([["a","jpg",80,null,null,true,null,"extra"]])", nullptr,
     "invalid length 8, expected fewer elements in array"},
    {"array element of the wrong type before the missing ones", R"([["a",1]])", nullptr,
     "invalid type: integer `1`, expected a string"},
    {"item that is a string", R"(["a.jpg"])", nullptr,
     "invalid type: string \"a.jpg\", expected struct CompressItem"},
    {"item that is null", "[null]", nullptr, "invalid type: null, expected struct CompressItem"},
    {"a later bad item rejects the whole list",
     R"([{"input":"a","format":"jpg","quality":8,"keep_aspect":true},{"input":"b"}])", nullptr,
     "missing field `format`"},
    {"items not a list", R"({"input":"a"})", nullptr, "invalid type: map, expected a sequence"},
};

TEST(ReadCompressItems, AcceptsOrRefusesEachInput) {
  for (const auto& c : kCases) {
    auto read = read_compress_items(json::parse(c.items));
    // ASSERT rather than EXPECT on the outcome, because the next line reads value() or error(),
    // which only the matching outcome holds; a mismatch stops the loop at that case.
    if (c.accepted) {
      ASSERT_TRUE(read) << c.name << ": " << read.error();
      EXPECT_EQ(as_arrays(read.value()), json::parse(c.accepted)) << c.name;
    } else {
      ASSERT_FALSE(read) << c.name;
      // Error texts are compared whole, not by fragment as the dispatch test does.
      EXPECT_EQ(read.error(), c.error) << c.name;
    }
  }
}

}  // namespace
}  // namespace orvandel
