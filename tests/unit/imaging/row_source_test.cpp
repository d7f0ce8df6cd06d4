#include "imaging/resize/row_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "imaging/resize/resize.h"

namespace orvandel::imaging {
namespace {

// Rows of one byte per pixel whose every sample is the row's number (mod 256); fails from row
// `fail_at` on, as a damaged file would.
class NumberedRows final : public RowReader {
 public:
  NumberedRows(std::uint32_t width, std::uint32_t height,
               std::optional<std::uint32_t> fail_at = std::nullopt)
      : width_(width), height_(height), fail_at_(fail_at) {}
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  PixelFormat format() const override { return {SampleType::U8, 1}; }
  Outcome<Done> read(std::byte* out, std::size_t stride, std::uint32_t count) override {
    EXPECT_LE(next_ + count, height_) << "read past the last row";
    for (std::uint32_t i = 0; i < count; ++i, ++next_) {
      if (fail_at_ && next_ >= *fail_at_) return fail("the data ends early");
      for (std::uint32_t x = 0; x < width_; ++x)
        out[i * stride + x] = static_cast<std::byte>(next_ & 0xFF);
    }
    return Done{};
  }
  std::uint32_t rows_read() const { return next_; }

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  std::optional<std::uint32_t> fail_at_;
  std::uint32_t next_ = 0;
};

// Every call's rows are the rows asked for, whether the window grows, slides, or skips rows
// no call covers; finish reads the rest.
TEST(StreamedRows, GivesTheRowsAskedForAsTheWindowSlides) {
  struct Call {
    std::uint32_t first;
    std::uint32_t count;
  };
  const std::vector<std::vector<Call>> sequences = {
      {{0, 5}, {0, 7}, {2, 7}, {4, 7}, {30, 20}, {31, 20}, {60, 40}, {99, 1}},  // grows twice
      {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {40, 3}, {97, 3}},                       // skips rows
      {{0, 100}},                                                               // all at once
      {{10, 1}},                                                                // first from 10
  };
  for (const auto& calls : sequences) {
    NumberedRows reader(7, 100);
    StreamedRows rows(reader);
    for (const Call& call : calls) {
      auto block = rows.rows(call.first, call.count);
      ASSERT_TRUE(block) << block.error();
      for (std::uint32_t i = 0; i < call.count; ++i) {
        for (std::uint32_t x = 0; x < 7; ++x)
          ASSERT_EQ(std::to_integer<unsigned>(block.value()[i * 7 + x]), call.first + i)
              << "call at " << call.first << " row " << i;
      }
    }
    ASSERT_TRUE(rows.finish());
    EXPECT_EQ(reader.rows_read(), 100u);
    EXPECT_LE(rows.window_rows(), 100u);
  }
}

// A reader that fails part way fails the call that needed its rows, or finish, and a resize
// over it fails with the reader's text.
TEST(StreamedRows, ReaderFailuresReachTheCaller) {
  NumberedRows cut(7, 100, 50);
  StreamedRows rows(cut);
  EXPECT_TRUE(rows.rows(0, 10));
  auto late = rows.rows(45, 10);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), "the data ends early");

  NumberedRows cut_at_end(7, 100, 99);
  StreamedRows unfinished(cut_at_end);
  EXPECT_TRUE(unfinished.rows(0, 20));
  EXPECT_FALSE(unfinished.finish());

  NumberedRows cut_for_resize(64, 64, 40);
  StreamedRows source(cut_for_resize);
  auto resized = resize_lanczos3(source, 16, 16);
  ASSERT_FALSE(resized);
  EXPECT_EQ(resized.error(), "the data ends early");
}

}  // namespace
}  // namespace orvandel::imaging
