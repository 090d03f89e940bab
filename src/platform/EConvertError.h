#pragma once

#include "Exception.h"

namespace iqo {

// A text that should hold a number or a date and does not.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace iqo
