#include "imaging/resize/filter_bank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvandel::imaging {
namespace {

constexpr double kLobes = 3.0;

// The last banks made are kept: a batch's items of one size need two, one per axis.
constexpr std::size_t kKeptBanks = 4;

thread_local FilterBankCache* installed = nullptr;

// Exactly zero at the nonzero integers, where sin(pi x) in floating point is only nearly zero: an
// axis that keeps its size then gets one-tap windows. One sine serves both factors:
// sin(pi x) = sin(3 t) = 3 sin t - 4 sin^3 t with t = pi x / 3.
double lanczos3(double x) {
  if (x == 0.0) return 1.0;
  if (std::abs(x) >= kLobes || x == std::floor(x)) return 0.0;
  const double t = std::numbers::pi * x / kLobes;
  const double s = std::sin(t);
  const double sin_pi_x = s * (3.0 - 4.0 * s * s);
  return sin_pi_x * s / (std::numbers::pi * x * t);
}

// When shrinking, the kernel is stretched by the scale factor so every source sample counts.
double kernel_scale(std::uint32_t source, std::uint32_t target) {
  return std::max(static_cast<double>(source) / target, 1.0);
}

}  // namespace

std::uint32_t max_filter_taps(std::uint32_t source, std::uint32_t target) {
  const double support = kLobes * kernel_scale(source, target);
  const double window = std::ceil(2.0 * support) + 1.0;
  const auto taps = static_cast<std::uint32_t>(std::min(window, static_cast<double>(source)));
  return (taps + 3) / 4 * 4;
}

FilterBank make_filter_bank(std::uint32_t source, std::uint32_t target) {
  const double ratio = static_cast<double>(source) / target;
  const double scale = kernel_scale(source, target);
  const double support = kLobes * scale;
  FilterBank bank;
  bank.taps = max_filter_taps(source, target);
  bank.first.resize(target);
  bank.count.resize(target);
  bank.weights.assign(std::size_t{target} * bank.taps, 0.0f);
  std::vector<double> w(bank.taps);
  for (std::uint32_t j = 0; j < target; ++j) {
    const double center = (j + 0.5) * ratio;
    const double lo = std::max(0.0, std::floor(center - support));
    const double hi = std::min(static_cast<double>(source), std::ceil(center + support));
    auto left = static_cast<std::uint32_t>(lo);
    auto n = std::min(static_cast<std::uint32_t>(hi) - left, bank.taps);
    double sum = 0.0;
    for (std::uint32_t k = 0; k < n; ++k) {
      w[k] = lanczos3((left + k + 0.5 - center) / scale);
      sum += w[k];
    }
    // Drop zero-weight samples at the edges: they cost time and change nothing.
    while (n > 1 && w[n - 1] == 0.0) --n;
    std::uint32_t skip = 0;
    while (skip + 1 < n && w[skip] == 0.0) ++skip;
    bank.first[j] = left + skip;
    bank.count[j] = n - skip;
    float* out = &bank.weights[std::size_t{j} * bank.taps];
    for (std::uint32_t k = skip; k < n; ++k) out[k - skip] = static_cast<float>(w[k] / sum);
  }
  // Trimming may have left every window shorter than the bound (an axis that keeps its size has
  // one tap each): narrow the stride, so that loops over the whole stride do no needless work.
  std::uint32_t widest = 1;
  for (std::uint32_t n : bank.count) widest = std::max(widest, n);
  const std::uint32_t stride = (widest + 3) / 4 * 4;
  if (stride < bank.taps) {
    for (std::uint32_t j = 0; j < target; ++j) {
      std::copy_n(&bank.weights[std::size_t{j} * bank.taps], stride,
                  &bank.weights[std::size_t{j} * stride]);
    }
    bank.weights.resize(std::size_t{target} * stride);
    bank.taps = stride;
  }
  return bank;
}

FilterBankCache::FilterBankCache() : outer_(installed) { installed = this; }

FilterBankCache::~FilterBankCache() { installed = outer_; }

std::shared_ptr<const FilterBank> shared_filter_bank(std::uint32_t source, std::uint32_t target) {
  if (installed == nullptr) {
    return std::make_shared<const FilterBank>(make_filter_bank(source, target));
  }
  auto& kept = installed->kept_;
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->source == source && it->target == target) {
      // The most recent use goes last, so that the oldest is the one that makes room.
      std::rotate(it, it + 1, kept.end());
      return kept.back().bank;
    }
  }
  auto bank = std::make_shared<const FilterBank>(make_filter_bank(source, target));
  if (kept.size() == kKeptBanks) kept.erase(kept.begin());
  kept.push_back({source, target, bank});
  return bank;
}

}  // namespace orvandel::imaging
