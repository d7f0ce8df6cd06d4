#pragma once
// An operating-system error in its display form: the system's message, then "(os error N)".
#include <string>
#include <system_error>

namespace orvandel {

inline std::string os_error_text(int error_number) {
  return std::generic_category().message(error_number) + " (os error " +
         std::to_string(error_number) + ")";
}

}  // namespace orvandel
