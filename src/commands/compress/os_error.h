#pragma once
// An operating-system error as the command reports it: "<message> (os error <number>)".
#include <string>

namespace orvandel {

std::string os_error_text(int error_number);

}  // namespace orvandel
