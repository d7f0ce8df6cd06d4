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
#include "imaging/buffer_pool.h"
#include "imaging/decode/decode.h"
#include "imaging/encode_jpeg.h"
#include "imaging/encode_png.h"
#include "imaging/resize.h"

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
Outcome<Done> target_fits_budget(const Image& image, const std::string& extension,
                                 Dimensions source, Dimensions target) {
  if (target != source) {
    if (auto fits = imaging::resize_fits_budget(image, target.width, target.height); !fits) {
      return fits;
    }
  }
  if (extension == "png") return imaging::png_fits_budget(target.width, target.height);
  return Done{};
}

void run_item(const CompressItem& item, const std::string& folder, CompressResult& result) {
  if (holds_nul(item.input)) {
    result.error = kNulInPathText;
    return;
  }
  Outcome<Image> decoded = imaging::decode_file(item.input);
  if (!decoded) {
    result.error = decoded.error();
    return;
  }
  Image image = std::move(decoded.value());
  const Dimensions source{image.width, image.height};
  const Dimensions target = target_dimensions(source, item.width, item.height, item.keep_aspect);
  const std::string extension = output_extension(item.format);
  if (auto fits = target_fits_budget(image, extension, source, target); !fits) {
    result.error = fits.error();
    return;
  }
  // A failed item leaves no file behind unless its write failed: an empty file would also push
  // the next item of the same name to the next number.
  if (auto accepted = dimensions_accepted(extension, target); !accepted) {
    result.error = accepted.error();
    return;
  }
  if (target != source) {
    Outcome<Image> resized = imaging::resize_lanczos3(image, target.width, target.height);
    if (!resized) {
      result.error = resized.error();
      return;
    }
    image = std::move(resized.value());  // the source goes here, before the encoder's buffers
  }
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
  // Each item's buffers go back to the batch when it ends and are taken again by the next one.
  imaging::BufferPool reuse;
  nlohmann::ordered_json answer = nlohmann::ordered_json::array();
  for (const CompressItem& item : items) answer.push_back(to_json(compress_one(item, folder)));
  return answer;
}

}  // namespace orvandel
