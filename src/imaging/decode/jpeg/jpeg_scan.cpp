#include "imaging/decode/jpeg/jpeg_scan.h"

#include <cstring>

namespace orvandel::imaging {
namespace {

constexpr int kLookupBits = JpegHuffmanTable::kLookupBits;

// The natural position of each coefficient in the order the file stores them. A run can take the
// index up to 78: those past 63 fail the block, after a write into it that is never used.
constexpr std::uint8_t kNaturalOrder[DCTSIZE2 + 15] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int extend(std::uint32_t extra, unsigned size) {
  const int value = static_cast<int>(extra);
  return extra < 1u << (size - 1) ? value - static_cast<int>((1u << size) - 1) : value;
}

// The symbol of a code whose lookup entry did not hold it with its extra bits; false for bits
// that start no code. The bits for a code of 16 and 15 extra bits are filled in first; those
// the lookup saw stay as they are.
[[gnu::always_inline]] inline bool decode_symbol(JpegBitReader& bits, const JpegHuffmanTable& table,
                                                 std::uint32_t entry, unsigned& symbol) {
  bits.fill(31);
  if (const int length = static_cast<int>(entry >> 16 & 31); length != 0) {
    symbol = entry >> 8 & 255;
    bits.skip(length);
    return true;
  }
  const std::uint32_t next = bits.peek(16);
  for (int length = kLookupBits + 1; length <= 16; ++length) {
    const auto code = static_cast<std::int32_t>(next >> (16 - length));
    if (code > table.max_code[length]) continue;
    const int index = table.symbol_offset[length] + code;
    if (index < 0 || index >= table.symbol_count) return false;
    symbol = table.symbols[index];
    bits.skip(length);
    return true;
  }
  return false;
}

// One block's coefficients over zeros, the DC one from the component's previous DC value.
[[gnu::always_inline]] inline bool decode_block(JpegBitReader& bits,
                                                const JpegHuffmanTable& dc_table,
                                                const JpegHuffmanTable& ac_table, int& dc,
                                                std::int16_t* block) {
  // Eight vector stores written out: as a loop or a memset the compiler makes this a string
  // store, whose start-up cost is that of decoding a few coefficients.
  using Row = std::int16_t __attribute__((vector_size(16)));
  const Row zero{};
  std::memcpy(block, &zero, sizeof zero);
  std::memcpy(block + 8, &zero, sizeof zero);
  std::memcpy(block + 16, &zero, sizeof zero);
  std::memcpy(block + 24, &zero, sizeof zero);
  std::memcpy(block + 32, &zero, sizeof zero);
  std::memcpy(block + 40, &zero, sizeof zero);
  std::memcpy(block + 48, &zero, sizeof zero);
  std::memcpy(block + 56, &zero, sizeof zero);
  bits.fill(kLookupBits);
  std::uint32_t entry = dc_table.lookup[bits.peek(kLookupBits)];
  if ((entry & JpegHuffmanTable::kLengthBits) != 0) [[likely]] {
    bits.skip(static_cast<int>(entry & JpegHuffmanTable::kLengthBits));
    dc += static_cast<std::int32_t>(entry) >> 16;
  } else {
    unsigned size;
    if (!decode_symbol(bits, dc_table, entry, size)) return false;
    if (size != 0) dc += extend(bits.take(static_cast<int>(size)), size);
  }
  // libjpeg keeps only 16 bits of a DC value; no valid file comes near them.
  if (dc < INT16_MIN || dc > INT16_MAX) return false;
  block[0] = static_cast<std::int16_t>(dc);
  // Any index past 63 sets a bit of this from 64 up; one test at the end of the block stands for
  // a test at every coefficient.
  unsigned past_end = 0;
  for (unsigned k = 1; k < DCTSIZE2;) {
    bits.fill(kLookupBits);
    entry = ac_table.lookup[bits.peek(kLookupBits)];
    if ((entry & JpegHuffmanTable::kLengthBits) != 0) [[likely]] {
      bits.skip(static_cast<int>(entry & JpegHuffmanTable::kLengthBits));
      if ((entry & JpegHuffmanTable::kEndOfBlock) != 0) break;
      const unsigned at = k + (entry >> 6 & 15);
      past_end |= at;
      block[kNaturalOrder[at]] = static_cast<std::int16_t>(static_cast<std::int32_t>(entry) >> 16);
      k = at + 1;
      continue;
    }
    unsigned symbol;
    if (!decode_symbol(bits, ac_table, entry, symbol)) return false;
    const unsigned run = symbol >> 4, size = symbol & 15;
    if (size == 0) {
      if (run != 15) break;
      past_end |= k + 15;
      k += 16;
      continue;
    }
    const unsigned at = k + run;
    past_end |= at;
    block[kNaturalOrder[at]] =
        static_cast<std::int16_t>(extend(bits.take(static_cast<int>(size)), size));
    k = at + 1;
  }
  return past_end < DCTSIZE2;
}

// The file's layout this decoder takes: one sequential Huffman scan of 8-bit samples holding
// every one of three components, each of them in at most two blocks across and down.
bool takes_scan(const jpeg_decompress_struct& cinfo) {
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
      cinfo.num_components != 3 || cinfo.comps_in_scan != cinfo.num_components ||
      jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) {
    return false;
  }
  // libjpeg decodes other values here as a full scan, with a warning; no valid file has them.
  if (cinfo.Ss != 0 || cinfo.Se != DCTSIZE2 - 1 || cinfo.Ah != 0 || cinfo.Al != 0) return false;
  int blocks = 0;
  unsigned seen = 0;
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info* component = cinfo.cur_comp_info[i];
    if (component == nullptr || component->component_index < 0 ||
        component->component_index >= cinfo.num_components ||
        (seen >> component->component_index & 1u) != 0) {
      return false;
    }
    seen |= 1u << component->component_index;
    if (component->h_samp_factor < 1 || component->h_samp_factor > 2 ||
        component->v_samp_factor < 1 || component->v_samp_factor > 2) {
      return false;
    }
    blocks += component->h_samp_factor * component->v_samp_factor;
  }
  return blocks <= 6;
}

}  // namespace

std::unique_ptr<JpegScan> JpegScan::open(const jpeg_decompress_struct& cinfo,
                                         std::span<const std::uint8_t> data) {
  if (!takes_scan(cinfo)) return nullptr;
  std::unique_ptr<JpegScan> scan(new JpegScan(cinfo, data));
  if (!scan->tables_ready(cinfo)) return nullptr;
  return scan;
}

JpegScan::JpegScan(const jpeg_decompress_struct& cinfo, std::span<const std::uint8_t> data)
    : bits_(data.data(), data.data() + data.size()),
      restart_interval_(cinfo.restart_interval),
      restarts_left_(cinfo.restart_interval) {
  const auto mcu_width = static_cast<std::uint32_t>(cinfo.max_h_samp_factor * DCTSIZE);
  mcus_per_row_ = (cinfo.image_width + mcu_width - 1) / mcu_width;
  std::size_t total = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    row_size_[c] = std::size_t{mcus_per_row_} * component.h_samp_factor * DCTSIZE2;
    component_rows_[c] = total;
    total += row_size_[c] * component.v_samp_factor;
  }
  coefficients_.resize(total);
}

bool JpegScan::tables_ready(const jpeg_decompress_struct& cinfo) {
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info& component = *cinfo.cur_comp_info[i];
    const int c = component.component_index;
    if (component.quant_tbl_no < 0 || component.quant_tbl_no >= NUM_QUANT_TBLS ||
        component.dc_tbl_no < 0 || component.dc_tbl_no >= NUM_HUFF_TBLS ||
        component.ac_tbl_no < 0 || component.ac_tbl_no >= NUM_HUFF_TBLS) {
      return false;
    }
    const JQUANT_TBL* quant = cinfo.quant_tbl_ptrs[component.quant_tbl_no];
    const JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[component.dc_tbl_no];
    const JHUFF_TBL* ac = cinfo.ac_huff_tbl_ptrs[component.ac_tbl_no];
    if (quant == nullptr || dc == nullptr || ac == nullptr) return false;
    for (int k = 0; k < DCTSIZE2; ++k) {
      // Above this libjpeg's vector code would read the step as negative.
      if (quant->quantval[k] > INT16_MAX) return false;
      quant_[c][k] = quant->quantval[k];
    }
    JpegHuffmanTable& dc_table = tables_[component.dc_tbl_no];
    JpegHuffmanTable& ac_table = tables_[NUM_HUFF_TBLS + component.ac_tbl_no];
    if (!build_jpeg_huffman_table(*dc, true, dc_table) ||
        !build_jpeg_huffman_table(*ac, false, ac_table)) {
      return false;
    }
    const std::size_t h = static_cast<std::size_t>(component.h_samp_factor);
    for (int y = 0; y < component.v_samp_factor; ++y) {
      for (std::size_t x = 0; x < h; ++x) {
        mcu_[blocks_in_mcu_++] = {component_rows_[c] + y * row_size_[c] + x * DCTSIZE2,
                                  h * DCTSIZE2, i, &dc_table, &ac_table};
      }
    }
  }
  return true;
}

bool JpegScan::restart() {
  if (!bits_.pass_restart_marker(next_restart_)) return false;
  next_restart_ = (next_restart_ + 1) & 7;
  restarts_left_ = restart_interval_;
  dc_.fill(0);
  return true;
}

bool JpegScan::decode_mcu_row() {
  std::int16_t* coefficients = coefficients_.data();
  for (std::uint32_t x = 0; x < mcus_per_row_; ++x) {
    if (restart_interval_ != 0) {
      if (restarts_left_ == 0 && !restart()) return false;
      --restarts_left_;
    }
    // A local reader, whose state the compiler keeps in registers across the blocks.
    JpegBitReader bits = bits_;
    for (int b = 0; b < blocks_in_mcu_; ++b) {
      const McuBlock& block = mcu_[b];
      if (!decode_block(bits, *block.dc, *block.ac, dc_[block.scan_component],
                        coefficients + block.offset + x * block.step)) {
        return false;
      }
    }
    bits_ = bits;
  }
  return bits_.data_bits_held() >= 0;
}

}  // namespace orvandel::imaging
