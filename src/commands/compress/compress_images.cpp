#include "commands/compress/compress_images.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "commands/compress/buffered_file.h"
#include "commands/compress/output_files.h"
#include "commands/compress/target_dimensions.h"
#include "common/text.h"
#include "imaging/decode/decode.h"
#include "imaging/encode/encode_jpeg.h"
#include "imaging/encode/encode_png.h"
#include "imaging/memory/buffer_pool.h"
#include "imaging/resize/filter_bank.h"
#include "imaging/resize/resize.h"

namespace orvandel {
namespace {

using imaging::Image;

std::uint64_t file_length(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The encoder's refusal of the target's dimensions, which the encoder would give at its start.
Outcome<Done> dimensions_accepted(const std::string& extension, Dimensions target) {
  return extension == "png" ? imaging::png_dimensions_accepted(target.width, target.height)
                            : imaging::jpeg_dimensions_accepted(target.width, target.height);
}

// The memory bound on the target, for the resize and the PNG encoder's buffers: checked before
// any work on the pixels, and before a file is made for an item that cannot succeed.
Outcome<Done> target_fits_budget(const imaging::SourceShape& shape, const std::string& extension,
                                 Dimensions target) {
  if (target != Dimensions{shape.width, shape.height}) {
    if (auto fits = imaging::resize_fits_budget(shape, target.width, target.height); !fits) {
      return fits;
    }
  }
  if (extension == "png") return imaging::png_fits_budget(target.width, target.height);
  return Done{};
}

// The image to encode: the source's rows resampled as they are decoded, or the source itself.
// The source's buffers go when this returns, before the encoder takes its own.
Outcome<Image> image_at_target(imaging::OpenedImage opened, Dimensions source, Dimensions target) {
  if (target == source) return opened.whole();
  return imaging::resize_lanczos3(opened.rows(), target.width, target.height);
}

void run_item(const CompressItem& item, const std::string& folder, CompressResult& result) {
  if (holds_nul(item.input)) {
    result.error = kNulInPathText;
    return;
  }
  Outcome<imaging::OpenedImage> opened = imaging::open_file(item.input);
  if (!opened) {
    result.error = opened.error();
    return;
  }
  const Dimensions source{opened.value().width(), opened.value().height()};
  const Dimensions target = target_dimensions(source, item.width, item.height, item.keep_aspect);
  const std::string extension = output_extension(item.format);
  // A failed item leaves no file behind unless its write failed: an empty file would also push
  // the next item of the same name to the next number.
  Outcome<Done> acceptable =
      target_fits_budget({source.width, source.height, opened.value().format()}, extension, target);
  if (acceptable) acceptable = dimensions_accepted(extension, target);
  if (!acceptable) {
    // Damage in the source is what the item reports first, as when it was decoded whole.
    auto decoded = opened.value().whole();
    result.error = decoded ? acceptable.error() : decoded.error();
    return;
  }
  Outcome<Image> pixels = image_at_target(std::move(opened.value()), source, target);
  if (!pixels) {
    result.error = pixels.error();
    return;
  }
  Image image = std::move(pixels.value());
  Outcome<CreatedFile> created = create_output_file(folder, output_stem(item.input), extension);
  if (!created) {
    result.error = created.error();
    return;
  }
  BufferedFile file(created.value().fd);
  const Outcome<Done> encoded =
      extension == "png" ? imaging::encode_png(image, file)
                         : imaging::encode_jpeg(image, std::max<int>(item.quality, 1), file);
  image = Image{};
  // An encoder failure leaves the created file behind with what was written. A failed final
  // flush or close also fails the item: the file on disk would be short.
  const Outcome<Done> finished = file.finish();
  if (!encoded) {
    result.error = encoded.error();
    return;
  }
  if (!finished) {
    result.error = finished.error();
    return;
  }
  result.output = created.value().path;
  result.size_kb = file_length(result.output) >> 10;
  result.width = target.width;
  result.height = target.height;
  result.ok = true;
}

}  // namespace

CompressResult compress_one(const CompressItem& item, const std::string& folder) {
  CompressResult result;
  result.input = item.input;
  // Our code reports failures as values; this keeps any allocation a library makes on the way
  // from ending the process on one bad item.
  try {
    run_item(item, folder, result);
  } catch (const std::bad_alloc&) {
    result = CompressResult{item.input, "", false, 0, 0, 0, "out of memory while compressing"};
  } catch (const std::exception& error) {
    result = CompressResult{item.input, "", false, 0, 0, 0, error.what()};
  }
  // A library's message may quote bytes of the file (an OpenEXR attribute name, say); the answer
  // must stay writable as JSON, or the whole batch's results would be lost with it.
  if (result.error) result.error = utf8_lossy(*result.error);
  return result;
}

nlohmann::ordered_json compress_images(const std::vector<CompressItem>& items,
                                       const std::optional<std::string>& output_dir) {
  const std::string folder = resolve_output_dir(output_dir);
  ensure_output_dir(folder);
  // Each item's buffers go back to the batch when it ends and are taken again by the next one,
  // and so do the resize's filter banks.
  imaging::BufferPool reuse;
  imaging::FilterBankCache banks;
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const CompressItem& item : items) answer.push_back(to_json(compress_one(item, folder)));
  return answer;
}

}  // namespace orvandel
