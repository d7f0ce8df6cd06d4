#pragma once
// Native file drops as the shell reports them, free of any platform type.
#include <functional>
#include <string>
#include <vector>

namespace orvandel {

struct DropPosition {
  double x = 0;  // logical pixels from the top-left corner of the page
  double y = 0;
};

struct DropEvent {
  enum class Kind { Enter, Over, Leave, Drop };
  Kind kind = Kind::Over;
  std::vector<std::string> paths;  // Enter and Drop: the dragged files' paths
  DropPosition position;           // all but Leave
};

// Called on the main thread; empty when nobody listens.
using DropHandler = std::function<void(const DropEvent&)>;

}  // namespace orvandel
