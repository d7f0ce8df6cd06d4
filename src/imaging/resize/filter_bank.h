#pragma once
// Precomputed Lanczos3 weights for one axis: for every output index the first source index and
// the normalised weights of the source samples it draws on.
#include <cstdint>
#include <memory>
#include <vector>

namespace orvandel::imaging {

struct FilterBank {
  std::uint32_t taps = 0;            // stride of `weights`: the widest window on this axis
  std::vector<std::uint32_t> first;  // per output index
  std::vector<std::uint32_t> count;  // per output index, at most `taps`
  std::vector<float> weights;        // output index * taps + k
};

// Widest window a bank from `source` to `target` samples can have; sizes the tables up front.
std::uint32_t max_filter_taps(std::uint32_t source, std::uint32_t target);

// Both sizes at least 1.
FilterBank make_filter_bank(std::uint32_t source, std::uint32_t target);

// The banks a batch has made, kept while it lasts and used by the thread that made it: items of
// one batch mostly share their sizes, and a bank costs a sine per weight to make.
class FilterBankCache {
 public:
  FilterBankCache();
  ~FilterBankCache();
  FilterBankCache(const FilterBankCache&) = delete;
  FilterBankCache& operator=(const FilterBankCache&) = delete;

 private:
  friend std::shared_ptr<const FilterBank> shared_filter_bank(std::uint32_t, std::uint32_t);
  struct Kept {
    std::uint32_t source;
    std::uint32_t target;
    std::shared_ptr<const FilterBank> bank;
  };
  FilterBankCache* outer_;
  std::vector<Kept> kept_;
};

// make_filter_bank's bank, from this thread's cache when one is installed.
std::shared_ptr<const FilterBank> shared_filter_bank(std::uint32_t source, std::uint32_t target);

}  // namespace orvandel::imaging
